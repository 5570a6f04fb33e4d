// MD5 (RFC 1321).

#include "crypto/md5.h"

#include <cstring>

#include "crypto/byte_order.h"
#include "crypto/hex_digits.h"
#include "crypto/md_common.h"

namespace {

using dvcrypto::Load32LE;
using dvcrypto::Rotl32;

// F and G in forms that need no NOT and let the additions start early.
#define DV_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// G written as y ^ (z & (x ^ y)) takes x's bit where z's bit is set and y's bit where it is clear,
// the same value as (x & z) | (y & ~z); F above does the same with x choosing between y and z.
#define DV_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define DV_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define DV_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// One step adds the round function of b, c and d, the message word and the constant to a, rotates
// a left by s and adds b; the callers rotate which variable plays a, so each group of four steps
// updates every word once, and do/while(0) makes the macro a single statement.
#define DV_MD5_STEP(f, a, b, c, d, x, s, t) \
  do {                                      \
    a += f(b, c, d) + (x) + (t);            \
    a = Rotl32(a, s) + (b);                 \
  } while (0)

// Runs the block function over `blocks` consecutive 64-byte blocks, keeping
// the chaining values in registers between blocks.
inline void TransformBlocks(uint32_t state[4], const unsigned char* p, size_t blocks) {
  // The chaining words are loaded once and written back only after the last block, so state is
  // stale during the loop; p must hold 64 * blocks bytes, and blocks 0 leaves state unchanged.
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, p += 64) {
    // All sixteen words are read up front, low byte first, because rounds two to four use them out
    // of order.
    const uint32_t x0 = Load32LE(p), x1 = Load32LE(p + 4), x2 = Load32LE(p + 8),
                   x3 = Load32LE(p + 12), x4 = Load32LE(p + 16), x5 = Load32LE(p + 20),
                   x6 = Load32LE(p + 24), x7 = Load32LE(p + 28), x8 = Load32LE(p + 32),
                   x9 = Load32LE(p + 36), x10 = Load32LE(p + 40), x11 = Load32LE(p + 44),
                   x12 = Load32LE(p + 48), x13 = Load32LE(p + 52), x14 = Load32LE(p + 56),
                   x15 = Load32LE(p + 60);
    // Kept so that the block's result can be added to the values it started from.
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    // Round one takes the words in order, x0 to x15, with the shifts 7, 12, 17 and 22 repeated
    // four times.
    DV_MD5_STEP(DV_MD5_F, a, b, c, d, x0, 7, 0xd76aa478u);
    DV_MD5_STEP(DV_MD5_F, d, a, b, c, x1, 12, 0xe8c7b756u);
    DV_MD5_STEP(DV_MD5_F, c, d, a, b, x2, 17, 0x242070dbu);
    DV_MD5_STEP(DV_MD5_F, b, c, d, a, x3, 22, 0xc1bdceeeu);
    DV_MD5_STEP(DV_MD5_F, a, b, c, d, x4, 7, 0xf57c0fafu);
    DV_MD5_STEP(DV_MD5_F, d, a, b, c, x5, 12, 0x4787c62au);
    DV_MD5_STEP(DV_MD5_F, c, d, a, b, x6, 17, 0xa8304613u);
    DV_MD5_STEP(DV_MD5_F, b, c, d, a, x7, 22, 0xfd469501u);
    DV_MD5_STEP(DV_MD5_F, a, b, c, d, x8, 7, 0x698098d8u);
    DV_MD5_STEP(DV_MD5_F, d, a, b, c, x9, 12, 0x8b44f7afu);
    DV_MD5_STEP(DV_MD5_F, c, d, a, b, x10, 17, 0xffff5bb1u);
    DV_MD5_STEP(DV_MD5_F, b, c, d, a, x11, 22, 0x895cd7beu);
    DV_MD5_STEP(DV_MD5_F, a, b, c, d, x12, 7, 0x6b901122u);
    DV_MD5_STEP(DV_MD5_F, d, a, b, c, x13, 12, 0xfd987193u);
    DV_MD5_STEP(DV_MD5_F, c, d, a, b, x14, 17, 0xa679438eu);
    DV_MD5_STEP(DV_MD5_F, b, c, d, a, x15, 22, 0x49b40821u);

    // Round two takes word (1 + 5i) mod 16 at step i: x1, x6, x11, then 16 mod 16 gives x0.
    DV_MD5_STEP(DV_MD5_G, a, b, c, d, x1, 5, 0xf61e2562u);
    DV_MD5_STEP(DV_MD5_G, d, a, b, c, x6, 9, 0xc040b340u);
    DV_MD5_STEP(DV_MD5_G, c, d, a, b, x11, 14, 0x265e5a51u);
    DV_MD5_STEP(DV_MD5_G, b, c, d, a, x0, 20, 0xe9b6c7aau);
    DV_MD5_STEP(DV_MD5_G, a, b, c, d, x5, 5, 0xd62f105du);
    DV_MD5_STEP(DV_MD5_G, d, a, b, c, x10, 9, 0x02441453u);
    DV_MD5_STEP(DV_MD5_G, c, d, a, b, x15, 14, 0xd8a1e681u);
    DV_MD5_STEP(DV_MD5_G, b, c, d, a, x4, 20, 0xe7d3fbc8u);
    DV_MD5_STEP(DV_MD5_G, a, b, c, d, x9, 5, 0x21e1cde6u);
    DV_MD5_STEP(DV_MD5_G, d, a, b, c, x14, 9, 0xc33707d6u);
    DV_MD5_STEP(DV_MD5_G, c, d, a, b, x3, 14, 0xf4d50d87u);
    DV_MD5_STEP(DV_MD5_G, b, c, d, a, x8, 20, 0x455a14edu);
    DV_MD5_STEP(DV_MD5_G, a, b, c, d, x13, 5, 0xa9e3e905u);
    DV_MD5_STEP(DV_MD5_G, d, a, b, c, x2, 9, 0xfcefa3f8u);
    DV_MD5_STEP(DV_MD5_G, c, d, a, b, x7, 14, 0x676f02d9u);
    DV_MD5_STEP(DV_MD5_G, b, c, d, a, x12, 20, 0x8d2a4c8au);

    // Round three takes word (5 + 3i) mod 16: x5, x8, x11, x14, then 17 mod 16 gives x1.
    DV_MD5_STEP(DV_MD5_H, a, b, c, d, x5, 4, 0xfffa3942u);
    DV_MD5_STEP(DV_MD5_H, d, a, b, c, x8, 11, 0x8771f681u);
    DV_MD5_STEP(DV_MD5_H, c, d, a, b, x11, 16, 0x6d9d6122u);
    DV_MD5_STEP(DV_MD5_H, b, c, d, a, x14, 23, 0xfde5380cu);
    DV_MD5_STEP(DV_MD5_H, a, b, c, d, x1, 4, 0xa4beea44u);
    DV_MD5_STEP(DV_MD5_H, d, a, b, c, x4, 11, 0x4bdecfa9u);
    DV_MD5_STEP(DV_MD5_H, c, d, a, b, x7, 16, 0xf6bb4b60u);
    DV_MD5_STEP(DV_MD5_H, b, c, d, a, x10, 23, 0xbebfbc70u);
    DV_MD5_STEP(DV_MD5_H, a, b, c, d, x13, 4, 0x289b7ec6u);
    DV_MD5_STEP(DV_MD5_H, d, a, b, c, x0, 11, 0xeaa127fau);
    DV_MD5_STEP(DV_MD5_H, c, d, a, b, x3, 16, 0xd4ef3085u);
    DV_MD5_STEP(DV_MD5_H, b, c, d, a, x6, 23, 0x04881d05u);
    DV_MD5_STEP(DV_MD5_H, a, b, c, d, x9, 4, 0xd9d4d039u);
    DV_MD5_STEP(DV_MD5_H, d, a, b, c, x12, 11, 0xe6db99e5u);
    DV_MD5_STEP(DV_MD5_H, c, d, a, b, x15, 16, 0x1fa27cf8u);
    DV_MD5_STEP(DV_MD5_H, b, c, d, a, x2, 23, 0xc4ac5665u);

    // Round four takes word 7i mod 16: x0, x7, x14, then 21 mod 16 gives x5.
    DV_MD5_STEP(DV_MD5_I, a, b, c, d, x0, 6, 0xf4292244u);
    DV_MD5_STEP(DV_MD5_I, d, a, b, c, x7, 10, 0x432aff97u);
    DV_MD5_STEP(DV_MD5_I, c, d, a, b, x14, 15, 0xab9423a7u);
    DV_MD5_STEP(DV_MD5_I, b, c, d, a, x5, 21, 0xfc93a039u);
    DV_MD5_STEP(DV_MD5_I, a, b, c, d, x12, 6, 0x655b59c3u);
    DV_MD5_STEP(DV_MD5_I, d, a, b, c, x3, 10, 0x8f0ccc92u);
    DV_MD5_STEP(DV_MD5_I, c, d, a, b, x10, 15, 0xffeff47du);
    DV_MD5_STEP(DV_MD5_I, b, c, d, a, x1, 21, 0x85845dd1u);
    DV_MD5_STEP(DV_MD5_I, a, b, c, d, x8, 6, 0x6fa87e4fu);
    DV_MD5_STEP(DV_MD5_I, d, a, b, c, x15, 10, 0xfe2ce6e0u);
    DV_MD5_STEP(DV_MD5_I, c, d, a, b, x6, 15, 0xa3014314u);
    DV_MD5_STEP(DV_MD5_I, b, c, d, a, x13, 21, 0x4e0811a1u);
    DV_MD5_STEP(DV_MD5_I, a, b, c, d, x4, 6, 0xf7537e82u);
    DV_MD5_STEP(DV_MD5_I, d, a, b, c, x11, 10, 0xbd3af235u);
    DV_MD5_STEP(DV_MD5_I, c, d, a, b, x2, 15, 0x2ad7d2bbu);
    DV_MD5_STEP(DV_MD5_I, b, c, d, a, x9, 21, 0xeb86d391u);

    // The feed-forward additions wrap modulo 2^32, as unsigned arithmetic does.
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  // Written back once, after every block has been folded in.
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

}  // namespace

void Md5Init(Md5Context* context) {
  dvcrypto::MdInit(context);
  // The digest bytes start at zero, so a context read before Md5Final shows zeros there.
  std::memset(context->digest, 0, sizeof context->digest);
}

void Md5Update(Md5Context* context, const unsigned char* input, unsigned int len) {
  // The length is an unsigned int; DigestMD5 splits larger buffers with MdFeedInParts before they
  // reach here.
  dvcrypto::MdUpdate(context, input, len, TransformBlocks);
}

void Md5Final(Md5Context* context) {
  // MdPad stores the bit count before its padding passes through MdUpdate, so the appended length
  // is the message's alone; a 3-byte message gets 53 padding bytes and 8 length bytes, filling one
  // block.
  dvcrypto::MdPad(context, TransformBlocks);
  // State word i goes to bytes 4i to 4i + 3, low byte first.
  for (int i = 0; i < 4; ++i) dvcrypto::Store32LE(&context->digest[4 * i], context->state[i]);
  // Only the digest stays: the rest of the context is wiped.
  std::memset(context->buffer, 0, sizeof context->buffer);
  // With the state zeroed, the context needs Md5Init again before it can digest another message.
  std::memset(context->state, 0, sizeof context->state);
  context->count[0] = context->count[1] = 0;
}

void DigestMD5(const unsigned char* in, size_t len, unsigned char* out) {
  Md5Context context;
  Md5Init(&context);
  // A length of 0 makes no Update call and yields the digest of the empty message.
  dvcrypto::MdFeedInParts(in, len, [&context](const unsigned char* part, unsigned int n) {
    Md5Update(&context, part, n);
  });
  Md5Final(&context);
  // Copied out before the stack context goes away.
  std::memcpy(out, context.digest, 16);
}

void DigestMD5Hex(const unsigned char* in, size_t len, char* out) {
  unsigned char digest[16];
  DigestMD5(in, len, digest);
  // Two lower-case digits per byte give 32 characters, so out needs 33 bytes with the terminator.
  dvcrypto::PutHex(digest, sizeof digest, dvcrypto::HexCase::kLower, out);
  out[32] = '\0';
}
