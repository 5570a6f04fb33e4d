#include "protocol/web_params.h"

#include <cstdlib>
#include <cstring>

WebParams::WebParams() : m_pText(nullptr), m_dwLength(0) {}

WebParams::~WebParams() { std::free(m_pText); }

bool WebParams::LoadParamsFromBuffer(const char* text) {
  std::free(m_pText);
  m_pText = nullptr;
  m_dwLength = 0;
  if (!text) text = "";
  const std::size_t len = std::strlen(text);
  m_pText = static_cast<char*>(std::calloc(len + 4, 1));
  if (!m_pText) return true;
  std::memcpy(m_pText, text, len);
  m_dwLength = static_cast<uint32_t>(len);
  return true;
}

char* WebParams::GetStringValue(const char* name) const {
  if (!m_pText || !name) return nullptr;
  const std::size_t nameLen = std::strlen(name);
  if (nameLen > kMaxNameLength) return nullptr;
  char pattern[kMaxNameLength + 3];
  pattern[0] = '#';
  std::memcpy(pattern + 1, name, nameLen);
  pattern[nameLen + 1] = '=';
  pattern[nameLen + 2] = '\0';

  const char* at = std::strstr(m_pText, pattern);
  if (!at) return nullptr;
  const char* value = at + nameLen + 2;
  const char* cr = std::strchr(value, '\r');
  if (!cr) return nullptr;
  const std::size_t n = static_cast<std::size_t>(cr - value);
  char* out = static_cast<char*>(std::malloc(n + 1));
  if (!out) return nullptr;
  std::memcpy(out, value, n);
  out[n] = '\0';
  return out;
}
