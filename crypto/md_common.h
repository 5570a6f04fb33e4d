// The framing that MD4 and MD5 share (RFC 1320 and RFC 1321, steps 1 to 3):
// the initial state, the bit count and the 64-byte block buffer of a running
// digest, the final padding with the length, and feeding inputs longer than
// an unsigned int in parts.
//
// A context type has `uint32_t state[4]`, `uint32_t count[2]` (number of
// bits, modulo 2^64, low word first) and `unsigned char buffer[64]`. The
// block function is called as blocks(state, data, n) for n >= 1 consecutive
// 64-byte blocks. Everything is fixed-size; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/byte_order.h"

namespace dvcrypto {

// Starts a digest: no bits counted, the initial state words A to D (the same
// for MD4 and MD5) and an empty block buffer.
template <typename Context>
inline void MdInit(Context* context) {
  context->count[0] = context->count[1] = 0;
  context->state[0] = 0x67452301u;
  context->state[1] = 0xefcdab89u;
  context->state[2] = 0x98badcfeu;
  context->state[3] = 0x10325476u;
  std::memset(context->buffer, 0, sizeof context->buffer);
}

// Adds len bytes to the message; whole blocks go through the block function.
template <typename Context, typename Blocks>
inline void MdUpdate(Context* context, const unsigned char* input, unsigned int len,
                     Blocks blocks) {
  if (len == 0) return;
  const unsigned int index = (context->count[0] >> 3) & 0x3f;
  const uint32_t bits = static_cast<uint32_t>(len) << 3;
  context->count[0] += bits;
  if (context->count[0] < bits) context->count[1]++;
  context->count[1] += static_cast<uint32_t>(len >> 29);

  if (index != 0) {
    const unsigned int partLen = 64 - index;
    if (len < partLen) {
      std::memcpy(&context->buffer[index], input, len);
      return;
    }
    std::memcpy(&context->buffer[index], input, partLen);
    blocks(context->state, context->buffer, 1);
    input += partLen;
    len -= partLen;
  }
  const unsigned int whole = len / 64;
  if (whole > 0) {
    blocks(context->state, input, whole);
    input += 64 * static_cast<size_t>(whole);
    len -= 64 * whole;
  }
  if (len > 0) std::memcpy(context->buffer, input, len);
}

// Pads the message (a one bit, zeros up to 56 bytes modulo 64) and appends
// its length in bits, low byte first: the final state is then the digest.
template <typename Context, typename Blocks>
inline void MdPad(Context* context, Blocks blocks) {
  static const unsigned char kPadding[64] = {0x80};
  unsigned char bits[8];
  Store32LE(bits, context->count[0]);
  Store32LE(bits + 4, context->count[1]);
  const unsigned int index = (context->count[0] >> 3) & 0x3f;
  const unsigned int padLen = (index < 56) ? (56 - index) : (120 - index);
  MdUpdate(context, kPadding, padLen, blocks);
  MdUpdate(context, bits, 8, blocks);
}

// Calls update(data, n) over [in, in + len) in parts of at most 1 GiB, as the
// Update functions take an unsigned int length.
template <typename Update>
inline void MdFeedInParts(const unsigned char* in, size_t len, Update update) {
  while (len > 0) {
    const unsigned int part = len > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(len);
    update(in, part);
    in += part;
    len -= part;
  }
}

}  // namespace dvcrypto
