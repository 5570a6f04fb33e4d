// CCryptMD4: the MD4 message digest (RFC 1320).
//
// The class holds no data: MD4_CTX lives on the caller's stack for one
// digest (MD4Init, any number of MD4Update calls, MD4Final), or DigestMD4
// digests a whole buffer at once. Input is read as 32-bit words, low byte
// first, and the digest written the same way, as the RFC defines. The
// caller owns every buffer; `out`/`digest` hold 16 bytes. No allocation,
// no failure cases. A null input pointer is allowed only with length 0.
#pragma once

#include <cstddef>
#include <cstdint>

class CCryptMD4 {
 public:
  struct MD4_CTX {
    uint32_t state[4];
    uint32_t count[2];  // number of bits, modulo 2^64, low word first
    unsigned char buffer[64];
  };

  static void DigestMD4(const unsigned char* in, size_t len, unsigned char* out);

  static void MD4Init(MD4_CTX* context);
  static void MD4Update(MD4_CTX* context, const unsigned char* input, unsigned int len);
  // Writes the digest and wipes the context.
  static void MD4Final(unsigned char* digest, MD4_CTX* context);

  static void MD4Transform(uint32_t state[4], const unsigned char block[64]);
  // Words to bytes and back, low byte first; len is a multiple of 4.
  static void Encode(unsigned char* output, const uint32_t* input, unsigned int len);
  static void Decode(uint32_t* output, const unsigned char* input, unsigned int len);
};
