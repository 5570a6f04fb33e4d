// DES (FIPS 46-3), table-driven.
//
// Block words are the standard halves L and R (bit 1 of the standard is the
// most significant bit of a word). The initial and final permutations are
// done by exchanging bit groups between the two words. The round function
// looks up the eight tables kSP[j], each of which holds P(S_j(x)) for every
// 6-bit input x; the 6-bit groups of E(R) are cut from R rotated right by 3
// (groups 1, 3, 5, 7) and left by 1 (groups 2, 4, 6, 8), and the cooked
// round keys carry their groups in the same places. All tables come from the
// standard's tables at compile time.

#include "crypto/des.h"

#include <cstring>

#include "crypto/byte_order.h"

namespace {

using dvcrypto::Rotl32;
using dvcrypto::Rotr32;

// Standard tables, 1-based bit numbers as printed in FIPS 46-3.
constexpr unsigned char kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr unsigned char kPC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Cumulative left rotations of the key halves before each round.
constexpr unsigned char kTotalRotations[16] = {1,  2,  4,  6,  8,  10, 12, 14,
                                               15, 17, 19, 21, 23, 25, 27, 28};

constexpr unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                  26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                  3,  9, 19, 13, 30, 6,  22, 11, 4,  25};

// S-boxes: row (outer bits b1 b6) by column (inner bits b2..b5).
constexpr unsigned char kS[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Every S-box row is a permutation of 0..15, and PC-1, PC-2 and P pick
// distinct bits: a mistyped entry breaks one of these.
constexpr bool SBoxRowsArePermutations() {
  for (int s = 0; s < 8; ++s) {
    for (int r = 0; r < 4; ++r) {
      unsigned seen = 0;
      for (int c = 0; c < 16; ++c) seen |= 1u << kS[s][r][c];
      if (seen != 0xffffu) return false;
    }
  }
  return true;
}

template <int N>
constexpr bool Distinct(const unsigned char (&t)[N], int lo, int hi) {
  for (int i = 0; i < N; ++i) {
    if (t[i] < lo || t[i] > hi) return false;
    for (int j = i + 1; j < N; ++j) {
      if (t[i] == t[j]) return false;
    }
  }
  return true;
}

constexpr bool PC1SkipsParityBits() {
  for (int i = 0; i < 56; ++i) {
    if (kPC1[i] % 8 == 0) return false;
  }
  return true;
}

static_assert(SBoxRowsArePermutations(), "S-box row is not a permutation");
static_assert(Distinct(kPC1, 1, 64) && PC1SkipsParityBits(), "PC-1");
static_assert(Distinct(kPC2, 1, 56), "PC-2");
static_assert(Distinct(kP, 1, 32), "P");

struct SPTables {
  uint32_t t[8][64];
};

constexpr SPTables MakeSP() {
  SPTables sp{};
  for (int j = 0; j < 8; ++j) {
    for (int x = 0; x < 64; ++x) {
      const int row = ((x >> 4) & 2) | (x & 1);
      const int col = (x >> 1) & 15;
      // S_j's output fills standard bits 4j+1..4j+4 (0-based j).
      const uint32_t s = static_cast<uint32_t>(kS[j][row][col]) << (28 - 4 * j);
      uint32_t v = 0;
      for (int i = 0; i < 32; ++i) {
        if (s & (0x80000000u >> (kP[i] - 1))) v |= 0x80000000u >> i;
      }
      sp.t[j][x] = v;
    }
  }
  return sp;
}

alignas(64) constexpr SPTables kSP = MakeSP();

// Exchanges the bits of `a` shifted right by n with the bits of `b` under
// the mask: an involution, so the same steps in reverse order undo it.
inline void Exchange(uint32_t& a, uint32_t& b, unsigned n, uint32_t mask) {
  const uint32_t t = ((a >> n) ^ b) & mask;
  b ^= t;
  a ^= t << n;
}

inline void InitialPermutation(uint32_t& l, uint32_t& r) {
  Exchange(l, r, 4, 0x0f0f0f0fu);
  Exchange(l, r, 16, 0x0000ffffu);
  Exchange(r, l, 2, 0x33333333u);
  Exchange(r, l, 8, 0x00ff00ffu);
  Exchange(l, r, 1, 0x55555555u);
}

inline void InverseInitialPermutation(uint32_t& l, uint32_t& r) {
  Exchange(l, r, 1, 0x55555555u);
  Exchange(r, l, 8, 0x00ff00ffu);
  Exchange(r, l, 2, 0x33333333u);
  Exchange(l, r, 16, 0x0000ffffu);
  Exchange(l, r, 4, 0x0f0f0f0fu);
}

inline uint32_t RoundFunction(uint32_t r, const uint32_t* k) {
  uint32_t w = Rotr32(r, 3) ^ k[0];
  uint32_t f = kSP.t[6][w & 0x3f] | kSP.t[4][(w >> 8) & 0x3f] |
               kSP.t[2][(w >> 16) & 0x3f] | kSP.t[0][(w >> 24) & 0x3f];
  w = Rotl32(r, 1) ^ k[1];
  f |= kSP.t[7][w & 0x3f] | kSP.t[5][(w >> 8) & 0x3f] | kSP.t[3][(w >> 16) & 0x3f] |
       kSP.t[1][(w >> 24) & 0x3f];
  return f;
}

}  // namespace

DesCipher::DesCipher() : m_keySchedule() {}

void DesCipher::EncryptDES(const unsigned char* key, const unsigned char* in,
                           unsigned char* out) {
  deskey(key, kEncrypt);
  des(in, out);
}

void DesCipher::deskey(const unsigned char* key, short edf) {
  // Key bit n (1-based, bit 1 the most significant of key[0]) after PC-1.
  unsigned char pc1[56];
  for (int i = 0; i < 56; ++i) {
    const int bit = kPC1[i] - 1;
    pc1[i] = static_cast<unsigned char>((key[bit >> 3] >> (7 - (bit & 7))) & 1);
  }
  uint32_t raw[32];
  for (int round = 0; round < 16; ++round) {
    const int slot = (edf == kDecrypt) ? 15 - round : round;
    unsigned char rotated[56];
    for (int i = 0; i < 56; ++i) {
      const int half = (i < 28) ? 0 : 28;  // C and D rotate separately
      rotated[i] = pc1[half + (i - half + kTotalRotations[round]) % 28];
    }
    uint32_t hi = 0, lo = 0;
    for (int i = 0; i < 24; ++i) {
      hi = (hi << 1) | rotated[kPC2[i] - 1];
      lo = (lo << 1) | rotated[kPC2[i + 24] - 1];
    }
    raw[2 * slot] = hi;
    raw[2 * slot + 1] = lo;
  }
  cookey(raw);
  std::memset(pc1, 0, sizeof pc1);
  std::memset(raw, 0, sizeof raw);
}

void DesCipher::cookey(const uint32_t* raw) {
  uint32_t cooked[32];
  for (int round = 0; round < 16; ++round) {
    const uint32_t hi = raw[2 * round];      // groups 1..4
    const uint32_t lo = raw[2 * round + 1];  // groups 5..8
    cooked[2 * round] = (((hi >> 18) & 0x3f) << 24) | (((hi >> 6) & 0x3f) << 16) |
                        (((lo >> 18) & 0x3f) << 8) | ((lo >> 6) & 0x3f);
    cooked[2 * round + 1] = (((hi >> 12) & 0x3f) << 24) | ((hi & 0x3f) << 16) |
                            (((lo >> 12) & 0x3f) << 8) | (lo & 0x3f);
  }
  usekey(cooked);
}

void DesCipher::usekey(const uint32_t* cooked) {
  std::memcpy(m_keySchedule, cooked, sizeof m_keySchedule);
}

void DesCipher::scrunch(const unsigned char* in, uint32_t* out) {
  out[0] = dvcrypto::Load32BE(in);
  out[1] = dvcrypto::Load32BE(in + 4);
}

void DesCipher::unscrun(const uint32_t* in, unsigned char* out) {
  dvcrypto::Store32BE(out, in[0]);
  dvcrypto::Store32BE(out + 4, in[1]);
}

void DesCipher::desfunc(uint32_t* block, const uint32_t* keys) {
  uint32_t l = block[0], r = block[1];
  InitialPermutation(l, r);
  for (int round = 0; round < 16; round += 2) {
    l ^= RoundFunction(r, keys);
    r ^= RoundFunction(l, keys + 2);
    keys += 4;
  }
  // The output is the final permutation of R16 L16.
  InverseInitialPermutation(r, l);
  block[0] = r;
  block[1] = l;
}

void DesCipher::des(const unsigned char* in, unsigned char* out) const {
  uint32_t block[2];
  scrunch(in, block);
  desfunc(block, m_keySchedule);
  unscrun(block, out);
}
