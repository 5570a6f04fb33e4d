// Byte-order helpers shared by the cryptography classes.
//
// The ciphers and digests read and write 32-bit words in a fixed byte order
// whatever the host: the digests and AES little-endian, DES big-endian. These
// helpers assemble the words byte by byte; compilers turn the patterns into
// single loads and stores (plus a byte swap where needed). No alignment is
// required of the pointers, which must point at 4 readable/writable bytes.
#pragma once

#include <cstdint>

namespace dvcrypto {

inline uint32_t Load32LE(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void Store32LE(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline uint32_t Load32BE(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void Store32BE(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

inline constexpr uint32_t Rotl32(uint32_t v, unsigned n) {
  return (v << (n & 31)) | (v >> ((32 - n) & 31));
}

inline constexpr uint32_t Rotr32(uint32_t v, unsigned n) {
  return (v >> (n & 31)) | (v << ((32 - n) & 31));
}

}  // namespace dvcrypto
