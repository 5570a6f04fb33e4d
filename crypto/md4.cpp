// MD4 (RFC 1320).

#include "crypto/md4.h"

#include <cstring>

#include "crypto/byte_order.h"
#include "crypto/md_common.h"

namespace {

using dvcrypto::Rotl32;

// Computes MD4 digests. Md4Init prepares a context, Md4Update hands bytes to the shared MdUpdate,
// which calls MD4Blocks on whole 64-byte blocks, and Md4Final pads through MdPad, writes the four
// state words low byte first and wipes the context. DigestMD4 runs all three over one buffer.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// Majority: each bit is set where at least two of x, y and z have it set.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

// Each step adds f of the other three registers, a message word and a constant to a, then rotates
// left by s; callers rotate the register roles a, d, c, b.
#define DV_MD4_STEP(f, a, b, c, d, x, s, k) a = Rotl32(a + f(b, c, d) + (x) + (k), s)

// Words to bytes and back, low byte first; len is a multiple of 4.
void StoreWordsLE(unsigned char* output, const uint32_t* input, unsigned int len) {
  for (unsigned int i = 0, j = 0; j < len; ++i, j += 4) dvcrypto::Store32LE(&output[j], input[i]);
}

void LoadWordsLE(uint32_t* output, const unsigned char* input, unsigned int len) {
  for (unsigned int i = 0, j = 0; j < len; ++i, j += 4) output[i] = dvcrypto::Load32LE(&input[j]);
}

// The block function: one 64-byte block into the state.
void Md4Transform(uint32_t state[4], const unsigned char block[64]);

// The block function over n consecutive blocks, as dvcrypto::MdUpdate calls it.
void MD4Blocks(uint32_t state[4], const unsigned char* p, size_t n) {
  for (; n > 0; --n, p += 64) Md4Transform(state, p);
}

}  // namespace

void Md4Init(Md4Context* context) {
  dvcrypto::MdInit(context);
}

void Md4Update(Md4Context* context, const unsigned char* input, unsigned int len) {
  dvcrypto::MdUpdate(context, input, len, MD4Blocks);
}

void Md4Final(unsigned char* digest, Md4Context* context) {
  dvcrypto::MdPad(context, MD4Blocks);
  StoreWordsLE(digest, context->state, 16);
  // Wipes the state and buffered input, so the context must go through Md4Init again before reuse.
  std::memset(context, 0, sizeof *context);
}

namespace {

void Md4Transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t x[16];
  LoadWordsLE(x, block, 64);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  const uint32_t k1 = 0;
  for (int i = 0; i < 16; i += 4) {
    DV_MD4_STEP(F, a, b, c, d, x[i], 3, k1);
    DV_MD4_STEP(F, d, a, b, c, x[i + 1], 7, k1);
    DV_MD4_STEP(F, c, d, a, b, x[i + 2], 11, k1);
    DV_MD4_STEP(F, b, c, d, a, x[i + 3], 19, k1);
  }
  const uint32_t k2 = 0x5a827999u;
  // Round two reads the words column-wise: 0, 4, 8, 12, 1, 5, and so on.
  for (int i = 0; i < 4; ++i) {
    DV_MD4_STEP(G, a, b, c, d, x[i], 3, k2);
    DV_MD4_STEP(G, d, a, b, c, x[i + 4], 5, k2);
    DV_MD4_STEP(G, c, d, a, b, x[i + 8], 9, k2);
    DV_MD4_STEP(G, b, c, d, a, x[i + 12], 13, k2);
  }
  const uint32_t k3 = 0x6ed9eba1u;
  // With offsets 0, 8, 4, 12 this order reads words 0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11,
  // 7, 15.
  static const int kOrder3[4] = {0, 2, 1, 3};
  for (int j = 0; j < 4; ++j) {
    const int i = kOrder3[j];
    DV_MD4_STEP(H, a, b, c, d, x[i], 3, k3);
    DV_MD4_STEP(H, d, a, b, c, x[i + 8], 9, k3);
    DV_MD4_STEP(H, c, d, a, b, x[i + 4], 11, k3);
    DV_MD4_STEP(H, b, c, d, a, x[i + 12], 15, k3);
  }

  // Adds the block's result onto the chaining state, modulo 2^32.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  std::memset(x, 0, sizeof x);
}

}  // namespace

void DigestMD4(const unsigned char* in, size_t len, unsigned char* out) {
  Md4Context context;
  Md4Init(&context);
  dvcrypto::MdFeedInParts(in, len, [&context](const unsigned char* part, unsigned int n) {
    Md4Update(&context, part, n);
  });
  Md4Final(out, &context);
}
