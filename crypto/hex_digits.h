// Hex digits of byte strings, as the digests and the field encryption write
// them: two digits per byte, high half first, lower or upper case, no
// terminator. The output is narrow (char) or wide (char16_t) text; the
// caller's buffer holds 2 x count units.
#pragma once

#include <cstddef>

namespace dvcrypto {

enum class HexCase { kLower, kUpper };

template <typename Char>
inline void PutHex(const unsigned char* bytes, size_t count, HexCase hexCase, Char* out) {
  const char* digits = hexCase == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = static_cast<Char>(digits[bytes[i] >> 4]);
    out[2 * i + 1] = static_cast<Char>(digits[bytes[i] & 15]);
  }
}

}  // namespace dvcrypto
