// Test helper: bytes and 16-bit units as hex, so that failing comparisons of
// binary content show both sides readably.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

inline std::string Hex(const void* data, size_t n) {
  std::string out;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  char two[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(two, sizeof two, "%02x", p[i]);
    out += two;
  }
  return out;
}

inline std::string Hex(const std::string& s) { return Hex(s.data(), s.size()); }

// Units of a zero-terminated wide text (null prints as "(null)").
inline std::string HexUnits(const char16_t* s) {
  if (s == nullptr) return "(null)";
  std::string out;
  char four[8];
  for (; *s != 0; ++s) {
    snprintf(four, sizeof four, "%04x ", static_cast<unsigned>(*s));
    out += four;
  }
  return out;
}
