/*
 * Keeps one zero-filled heap copy of a server answer and finds a value by building the pattern
 * "#NAME=", taking its first occurrence and copying the bytes up to the next CR into a new buffer
 * the caller frees.
 */
#include "protocol/web_params.h"

#include <cstdlib>
#include <cstring>

WebParams::WebParams() : m_text(nullptr), m_length(0) {}

WebParams::~WebParams() { std::free(m_text); }

bool WebParams::LoadParamsFromBuffer(const char* text) {
  std::free(m_text);
  m_text = nullptr;
  m_length = 0;
  if (!text) text = "";
  const std::size_t len = std::strlen(text);
  // calloc zero-fills, so the copy ends in a terminator right after its len bytes, as strstr and
  // strchr need.
  m_text = static_cast<char*>(std::calloc(len + 4, 1));
  if (!m_text) return true;
  std::memcpy(m_text, text, len);
  m_length = static_cast<uint32_t>(len);
  return true;
}

char* WebParams::GetStringValue(const char* name) const {
  if (!m_text || !name) return nullptr;
  const std::size_t nameLen = std::strlen(name);
  if (nameLen > kMaxNameLength) return nullptr;
  // Room for "#", up to 252 name bytes, "=" and the terminator: 255 bytes.
  char pattern[kMaxNameLength + 3];
  pattern[0] = '#';
  std::memcpy(pattern + 1, name, nameLen);
  pattern[nameLen + 1] = '=';
  pattern[nameLen + 2] = '\0';

  const char* at = std::strstr(m_text, pattern);
  if (!at) return nullptr;
  // For "ID" the pattern is "#ID=", so the value starts 4 bytes (nameLen 2 + 2) after the match.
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
