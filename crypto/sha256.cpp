// Sha256: FIPS 180-4 section 6.2 over 64-byte blocks.
#include "crypto/sha256.h"

#include <cstring>

#include "crypto/byte_order.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// Defined only for x86 builds with GCC or Clang, the only ones that compile BlocksShaNi and
// ProcessorHasSha.
#define DV_SHA256_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {
using dvcrypto::Load32BE;
using dvcrypto::Rotr32;
using dvcrypto::Store32BE;

// One constant per round, shared by both block functions; BlocksShaNi reads them four at a time.
const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The portable block function: `count` 64-byte blocks into the state.
void BlocksPortable(uint32_t state[8], const unsigned char* data, size_t count) {
  for (; count > 0; --count, data += 64) {
    uint32_t w[64];
    // The sixteen message words are read high byte first.
    for (int i = 0; i < 16; ++i) w[i] = Load32BE(data + 4 * i);
    // Each later word mixes four earlier ones: w[16] comes from w[0], w[1], w[9] and w[14].
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = Rotr32(w[i - 15], 7) ^ Rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotr32(w[i - 2], 17) ^ Rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      // t1 uses the choose function, where e picks each bit from f or g.
      uint32_t t1 = h + (Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25)) + ((e & f) ^ (~e & g)) +
                    kRound[i] + w[i];
      // t2 uses the majority of a, b and c bit by bit.
      uint32_t t2 = (Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // Every word moves down one place; only e and a take new values.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#if defined(DV_SHA256_X86)
// The same with the processor's SHA instructions (SHA-NI), four rounds per
// step; the state is kept as the ABEF and CDGH halves that they work on.
__attribute__((target("sha,sse4.1,ssse3"))) void BlocksShaNi(uint32_t state[8],
                                                             const unsigned char* data,
                                                             size_t count) {
  // Shuffles each 16-byte load so that its words come out as Load32BE reads them in the portable
  // code.
  const __m128i kByteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  tmp = _mm_shuffle_epi32(tmp, 0xB1);              // CDAB
  state1 = _mm_shuffle_epi32(state1, 0x1B);        // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);     // CDGH

  for (; count > 0; --count, data += 64) {
    const __m128i abefSave = state0;
    const __m128i cdghSave = state1;
    __m128i w[4];
#pragma GCC unroll 16
    // Sixteen groups of four rounds each; group g uses kRound[4g] to kRound[4g + 3].
    for (int g = 0; g < 16; ++g) {
      __m128i wg;
      if (g < 4) {
        wg = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)),
                              kByteSwap);
      } else {
        // w[g % 4] holds the words of four steps back, w[(g + 3) % 4] the last.
        wg = _mm_sha256msg1_epu32(w[g % 4], w[(g + 1) % 4]);
        // For g = 4: msg1 of words 0–3 and 4–7, plus words 9–12 taken from w[3] and w[2], then
        // msg2 with words 12–15, gives words 16–19.
        wg = _mm_add_epi32(wg, _mm_alignr_epi8(w[(g + 3) % 4], w[(g + 2) % 4], 4));
        wg = _mm_sha256msg2_epu32(wg, w[(g + 3) % 4]);
      }
      // The oldest slot is overwritten, so after g = 4, w[0] holds words 16 to 19.
      w[g % 4] = wg;
      __m128i msg = _mm_add_epi32(wg, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
      // Each rnds2 call runs two rounds from the low two words of msg; the shuffle then brings the
      // other two down for the next call.
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
    }
    // The feed-forward, as at the end of BlocksPortable.
    state0 = _mm_add_epi32(state0, abefSave);
    state1 = _mm_add_epi32(state1, cdghSave);
  }

  tmp = _mm_shuffle_epi32(state0, 0x1B);         // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);      // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);   // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);      // ABEF
  // Stored back in A to H order, the same layout BlocksPortable uses, so Final reads m_state the
  // same way whichever function ran.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

bool ProcessorHasSha() {
  unsigned a, b, c, d;
  // Without CPUID leaf 1 the processor is taken to lack the instructions.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
  if (!ssse3 || !sse41) return false;
  // Leaf 7 is asked only once SSSE3 and SSE4.1 are present, since BlocksShaNi's target needs all
  // three.
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 29)) != 0;
}
#endif

using BlocksFunction = void (*)(uint32_t*, const unsigned char*, size_t);

BlocksFunction ChooseBlocks(bool portable) {
#if defined(DV_SHA256_X86)
  // A fact of the processor, asked once and never changed after.
  static const bool hasSha = ProcessorHasSha();
  if (!portable && hasSha) return BlocksShaNi;
#endif
  (void)portable;
  return BlocksPortable;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Anything else, the terminating zero included, gives -1.
  return -1;
}
}  // namespace

// The block function is fixed here; Reset does not change it.
Sha256::Sha256(Sha256Code code) : m_blocks(ChooseBlocks(code == Sha256Code::kPortable)) {
  Reset();
}

void Sha256::Reset() {
  static const uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(m_state, kInitial, sizeof m_state);
  // Clears the count and the pending bytes, so the object can digest again after Final.
  m_bytes = 0;
  m_pendingLength = 0;
}

void Sha256::Blocks(const unsigned char* data, size_t count) { m_blocks(m_state, data, count); }

bool Sha256::UsesProcessorInstructions() const { return m_blocks != BlocksPortable; }

// ChooseBlocks(false) is the choice a kFastest object makes.
bool Sha256::ProcessorInstructionsAvailable() { return ChooseBlocks(false) != BlocksPortable; }

// With 10 bytes pending and len 100, 54 bytes complete a block and are digested, and the remaining
// 46 are buffered.
void Sha256::Update(const unsigned char* data, size_t len) {
  if (len == 0) return;
  m_bytes += len;
  if (m_pendingLength > 0) {
    size_t take = 64 - m_pendingLength;
    if (take > len) take = len;
    std::memcpy(m_pending + m_pendingLength, data, take);
    m_pendingLength += static_cast<unsigned>(take);
    data += take;
    len -= take;
    if (m_pendingLength < 64) return;
    Blocks(m_pending, 1);
    m_pendingLength = 0;
  }
  if (len >= 64) {
    Blocks(data, len / 64);
    // len & ~63 rounds down to whole blocks: with len 150, data advances 128 and 22 bytes remain.
    data += len & ~size_t{63};
    len &= 63;
  }
  if (len > 0) {
    std::memcpy(m_pending, data, len);
    m_pendingLength = static_cast<unsigned>(len);
  }
}

void Sha256::Final(unsigned char out[kSha256Size]) {
  // Taken before padding, modulo 2^64.
  const uint64_t bits = m_bytes * 8;
  // Update always leaves fewer than 64 bytes pending, so the 0x80 byte fits.
  m_pending[m_pendingLength++] = 0x80;
  // With 60 bytes pending the 0x80 byte makes 61, leaving no room for the 8 length bytes, so this
  // block is zero-filled and digested and a fresh one holds the length; with 55 pending the count
  // reaches exactly 56 and one block suffices.
  if (m_pendingLength > 56) {
    std::memset(m_pending + m_pendingLength, 0, 64 - m_pendingLength);
    Blocks(m_pending, 1);
    m_pendingLength = 0;
  }
  std::memset(m_pending + m_pendingLength, 0, 56 - m_pendingLength);
  // The length is written high word first, each word high byte first.
  Store32BE(m_pending + 56, static_cast<uint32_t>(bits >> 32));
  Store32BE(m_pending + 60, static_cast<uint32_t>(bits));
  Blocks(m_pending, 1);
  // m_bytes is left as it was, so the object must be Reset before another message.
  m_pendingLength = 0;
  for (int i = 0; i < 8; ++i) Store32BE(out + 4 * i, m_state[i]);
}

void Sha256::Digest(const unsigned char* data, size_t len, unsigned char out[kSha256Size],
                     Sha256Code code) {
  Sha256 sha(code);
  sha.Update(data, len);
  sha.Final(out);
}

bool ParseSha256Hex(const char* text, unsigned char out[kSha256Size]) {
  // A null text gives false without touching out.
  if (text == nullptr) return false;
  unsigned char digest[kSha256Size];
  for (unsigned i = 0; i < kSha256Size; ++i) {
    // Each low digit is read only after its high digit proved a hex digit, so a short string stops
    // at its terminator and is never read past.
    int hi = HexValue(text[2 * i]);
    if (hi < 0) return false;
    int lo = HexValue(text[2 * i + 1]);
    if (lo < 0) return false;
    digest[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  // The character after the 64 digits must end the string; longer text gives false.
  if (text[2 * kSha256Size] != '\0') return false;
  // out is written only on success.
  std::memcpy(out, digest, kSha256Size);
  return true;
}

void FormatSha256Hex(const unsigned char digest[kSha256Size], char out[2 * kSha256Size + 1]) {
  static const char kDigits[] = "0123456789abcdef";
  for (unsigned i = 0; i < kSha256Size; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  out[2 * kSha256Size] = '\0';
}
