// The MD4 message digest (RFC 1320), as free functions.
//
// No state outside the caller's: an Md4Context lives on the caller's stack
// for one digest (Md4Init, any number of Md4Update calls, Md4Final), or DigestMD4
// digests a whole buffer at once. Input is read as 32-bit words, low byte
// first, and the digest written the same way, as the RFC defines. The
// caller owns every buffer; `out`/`digest` hold 16 bytes. No allocation,
// no failure cases. A null input pointer is allowed only with length 0.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md4Context {
  uint32_t state[4];
  uint32_t count[2];  // number of bits, modulo 2^64, low word first
  unsigned char buffer[64];
};

void DigestMD4(const unsigned char* in, size_t len, unsigned char* out);

void Md4Init(Md4Context* context);
void Md4Update(Md4Context* context, const unsigned char* input, unsigned int len);
// Writes the digest and wipes the context.
void Md4Final(unsigned char* digest, Md4Context* context);
