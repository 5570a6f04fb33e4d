// The MD5 message digest (RFC 1321), as 16 bytes or as 32 lower-case hex
// digits, by free functions.
//
// No state outside the caller's: an Md5Context lives on the caller's stack
// for one digest (Md5Init, Md5Update calls, Md5Final, which leaves the digest in the
// context), or DigestMD5/DigestMD5Hex digest a whole buffer at once. The
// caller owns every buffer: DigestMD5's `out` holds 16 bytes,
// DigestMD5Hex's 33 (32 digits and a terminating zero). No allocation, no
// failure cases. A null input pointer is allowed only with length 0.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
  uint32_t count[2];  // number of bits, modulo 2^64, low word first
  uint32_t state[4];
  unsigned char buffer[64];
  unsigned char digest[16];  // filled by Md5Final
};

void DigestMD5(const unsigned char* in, size_t len, unsigned char* out);
void DigestMD5Hex(const unsigned char* in, size_t len, char* out);

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const unsigned char* input, unsigned int len);
void Md5Final(Md5Context* context);
