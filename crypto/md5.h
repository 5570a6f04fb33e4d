// CCryptMD5: the MD5 message digest (RFC 1321), as 16 bytes or as 32
// lower-case hex digits.
//
// The class holds no data: an MD5_CTX lives on the caller's stack for one
// digest (MD5Init, MD5Update calls, MD5Final, which leaves the digest in the
// context), or DigestMD5/DigestMD5Hex digest a whole buffer at once. The
// caller owns every buffer: DigestMD5's `out` holds 16 bytes,
// DigestMD5Hex's 33 (32 digits and a terminating zero). No allocation, no
// failure cases. A null input pointer is allowed only with length 0.
#pragma once

#include <cstddef>
#include <cstdint>

class CCryptMD5 {
 public:
  struct MD5_CTX {
    uint32_t count[2];  // number of bits, modulo 2^64, low word first
    uint32_t state[4];
    unsigned char buffer[64];
    unsigned char digest[16];  // filled by MD5Final
  };

  static void DigestMD5(const unsigned char* in, size_t len, unsigned char* out);
  static void DigestMD5Hex(const unsigned char* in, size_t len, char* out);

  static void MD5Init(MD5_CTX* context);
  static void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int len);
  static void MD5Final(MD5_CTX* context);

  // The block function: one 64-byte block into the state.
  static void Transform(uint32_t state[4], const unsigned char block[64]);
};
