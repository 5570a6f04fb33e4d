// AES (FIPS-197): key expansion, table-driven rounds and padded CBC.
//
// State words hold one column each, the column's four bytes little-endian
// (row 0 in the low byte), so loading a block is four little-endian word
// loads. Each full round looks up four tables per column; the tables are
// computed at compile time from the GF(2^8) arithmetic that defines the
// S-box, so no hand-copied constant can be wrong.

#include "crypto/aes256.h"

#include <climits>
#include <cstring>
#include <type_traits>

#include "crypto/byte_order.h"

namespace {

using dvcrypto::Load32LE;
using dvcrypto::Rotl32;
using dvcrypto::Store32LE;

// ---------------------------------------------------------------------------
// Tables

constexpr uint8_t XTime(uint8_t a) {
  return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
}

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint8_t Rotl8(uint8_t v, unsigned n) {
  return static_cast<uint8_t>((v << n) | (v >> (8 - n)));
}

struct ByteTables {
  uint8_t sbox[256];
  uint8_t inverse[256];
};

// S-box: multiplicative inverse in GF(2^8) followed by the affine map.
constexpr ByteTables MakeByteTables() {
  ByteTables t{};
  uint8_t power[256] = {};
  uint8_t logarithm[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {  // 3 generates the multiplicative group
    power[i] = x;
    logarithm[x] = static_cast<uint8_t>(i);
    x = static_cast<uint8_t>(x ^ XTime(x));
  }
  for (int i = 0; i < 256; ++i) {
    uint8_t inv = (i == 0) ? 0 : power[(255 - logarithm[i]) % 255];
    uint8_t s = static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^
                                     Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
    t.sbox[i] = s;
    t.inverse[s] = static_cast<uint8_t>(i);
  }
  return t;
}

constexpr uint32_t Column(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
  return static_cast<uint32_t>(r0) | (static_cast<uint32_t>(r1) << 8) |
         (static_cast<uint32_t>(r2) << 16) | (static_cast<uint32_t>(r3) << 24);
}

struct RoundTables {
  uint32_t t[4][256];
};

// Encryption: table r gives the column contribution of a byte that
// ShiftRows brings to row r: MixColumns applied to S(x) placed in row r.
constexpr RoundTables MakeEncTables(const ByteTables& b) {
  RoundTables t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t s = b.sbox[i];
    uint32_t w = Column(GfMul(s, 2), s, s, GfMul(s, 3));
    for (int r = 0; r < 4; ++r) t.t[r][i] = Rotl32(w, 8 * r);
  }
  return t;
}

// InvMixColumns alone (no S-box), for converting round keys.
constexpr RoundTables MakeInvMixTables() {
  RoundTables t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t s = static_cast<uint8_t>(i);
    uint32_t w = Column(GfMul(s, 14), GfMul(s, 9), GfMul(s, 13), GfMul(s, 11));
    for (int r = 0; r < 4; ++r) t.t[r][i] = Rotl32(w, 8 * r);
  }
  return t;
}

// Decryption: InvMixColumns applied to InvS(x) placed in row r, that is the
// InvMixColumns tables looked up through the inverse S-box.
constexpr RoundTables MakeDecTables(const RoundTables& invMix, const ByteTables& b) {
  RoundTables t{};
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 256; ++i) t.t[r][i] = invMix.t[r][b.inverse[i]];
  return t;
}

struct RconTable {
  uint8_t v[30];
};

constexpr RconTable MakeRcon() {
  RconTable t{};
  uint8_t x = 1;
  for (int i = 0; i < 30; ++i) {
    t.v[i] = x;
    x = XTime(x);
  }
  return t;
}

alignas(64) constexpr ByteTables kBytes = MakeByteTables();
alignas(64) constexpr RoundTables kEnc = MakeEncTables(kBytes);
alignas(64) constexpr RoundTables kInvMix = MakeInvMixTables();
alignas(64) constexpr RoundTables kDec = MakeDecTables(kInvMix, kBytes);
constexpr RconTable kRcon = MakeRcon();

static_assert(kBytes.sbox[0x00] == 0x63 && kBytes.sbox[0x53] == 0xed &&
                  kBytes.sbox[0xff] == 0x16,
              "S-box differs from FIPS-197 Figure 7");
static_assert(kBytes.inverse[0x63] == 0x00 && kBytes.inverse[0x16] == 0xff,
              "inverse S-box differs from FIPS-197 Figure 14");
static_assert(kRcon.v[8] == 0x1b && kRcon.v[9] == 0x36, "round constants");

// ---------------------------------------------------------------------------
// Rounds

inline uint32_t B0(uint32_t w) { return w & 0xff; }
inline uint32_t B1(uint32_t w) { return (w >> 8) & 0xff; }
inline uint32_t B2(uint32_t w) { return (w >> 16) & 0xff; }
inline uint32_t B3(uint32_t w) { return w >> 24; }

// The table lookups of one output column: table r takes row r of the r-th
// input column.
inline uint32_t RoundColumn(const RoundTables& t, uint32_t a, uint32_t b, uint32_t c,
                            uint32_t d) {
  return t.t[0][B0(a)] ^ t.t[1][B1(b)] ^ t.t[2][B2(c)] ^ t.t[3][B3(d)];
}

// One full round: output column j takes row r from input column j + r
// (ShiftRows), then adds round key word j.
#define DV_AES_ROUND(T, o0, o1, o2, o3, i0, i1, i2, i3, k0, k1, k2, k3) \
  do {                                                                   \
    o0 = RoundColumn(T, i0, i1, i2, i3) ^ (k0);                          \
    o1 = RoundColumn(T, i1, i2, i3, i0) ^ (k1);                          \
    o2 = RoundColumn(T, i2, i3, i0, i1) ^ (k2);                          \
    o3 = RoundColumn(T, i3, i0, i1, i2) ^ (k3);                          \
  } while (0)

#define DV_AES_ENC_ROUND(o0, o1, o2, o3, i0, i1, i2, i3, k) \
  DV_AES_ROUND(kEnc, o0, o1, o2, o3, i0, i1, i2, i3, (k)[0], (k)[1], (k)[2], (k)[3])

// InvShiftRows takes row r from column j - r instead: the same round over
// the columns in the order 0, 3, 2, 1.
#define DV_AES_DEC_ROUND(o0, o1, o2, o3, i0, i1, i2, i3, k) \
  DV_AES_ROUND(kDec, o0, o3, o2, o1, i0, i3, i2, i1, (k)[0], (k)[3], (k)[2], (k)[1])

inline uint32_t SubColumn(const uint8_t* box, uint32_t a, uint32_t b, uint32_t c,
                          uint32_t d) {
  return static_cast<uint32_t>(box[B0(a)]) | (static_cast<uint32_t>(box[B1(b)]) << 8) |
         (static_cast<uint32_t>(box[B2(c)]) << 16) |
         (static_cast<uint32_t>(box[B3(d)]) << 24);
}

// Encrypts the state words s[0..3] in place; Nr is 10, 12 or 14.
template <int Nr>
inline void EncryptWords(const uint32_t (*rk)[4], uint32_t* s) {
  uint32_t s0 = s[0] ^ rk[0][0], s1 = s[1] ^ rk[0][1];
  uint32_t s2 = s[2] ^ rk[0][2], s3 = s[3] ^ rk[0][3];
  uint32_t t0, t1, t2, t3;
  for (int r = 1; r < Nr - 1; r += 2) {
    DV_AES_ENC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk[r]);
    DV_AES_ENC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk[r + 1]);
  }
  DV_AES_ENC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk[Nr - 1]);
  const uint8_t* box = kBytes.sbox;
  s[0] = SubColumn(box, t0, t1, t2, t3) ^ rk[Nr][0];
  s[1] = SubColumn(box, t1, t2, t3, t0) ^ rk[Nr][1];
  s[2] = SubColumn(box, t2, t3, t0, t1) ^ rk[Nr][2];
  s[3] = SubColumn(box, t3, t0, t1, t2) ^ rk[Nr][3];
}

// Decrypts s[0..3] in place with round keys converted by keyEncToDec.
template <int Nr>
inline void DecryptWords(const uint32_t (*rk)[4], uint32_t* s) {
  uint32_t s0 = s[0] ^ rk[Nr][0], s1 = s[1] ^ rk[Nr][1];
  uint32_t s2 = s[2] ^ rk[Nr][2], s3 = s[3] ^ rk[Nr][3];
  uint32_t t0, t1, t2, t3;
  for (int r = Nr - 1; r > 1; r -= 2) {
    DV_AES_DEC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk[r]);
    DV_AES_DEC_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk[r - 1]);
  }
  DV_AES_DEC_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk[1]);
  const uint8_t* box = kBytes.inverse;
  s[0] = SubColumn(box, t0, t3, t2, t1) ^ rk[0][0];
  s[1] = SubColumn(box, t1, t0, t3, t2) ^ rk[0][1];
  s[2] = SubColumn(box, t2, t1, t0, t3) ^ rk[0][2];
  s[3] = SubColumn(box, t3, t2, t1, t0) ^ rk[0][3];
}

#undef DV_AES_ENC_ROUND
#undef DV_AES_DEC_ROUND
#undef DV_AES_ROUND

inline void LoadBlock(const unsigned char* p, uint32_t* w) {
  w[0] = Load32LE(p);
  w[1] = Load32LE(p + 4);
  w[2] = Load32LE(p + 8);
  w[3] = Load32LE(p + 12);
}

inline void StoreBlock(unsigned char* p, const uint32_t* w) {
  Store32LE(p, w[0]);
  Store32LE(p + 4, w[1]);
  Store32LE(p + 8, w[2]);
  Store32LE(p + 12, w[3]);
}

inline void XorBlock(uint32_t* s, const uint32_t* c) {
  s[0] ^= c[0];
  s[1] ^= c[1];
  s[2] ^= c[2];
  s[3] ^= c[3];
}

inline void CopyBlock(uint32_t* to, const uint32_t* from) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
  to[3] = from[3];
}

// Calls f with std::integral_constant<int, Nr> for the round count (10, 12
// or 14), so that the rounds are unrolled for each key length.
template <typename F>
inline void WithRounds(int rounds, F f) {
  switch (rounds) {
    case 12: f(std::integral_constant<int, 12>()); break;
    case 14: f(std::integral_constant<int, 14>()); break;
    default: f(std::integral_constant<int, 10>()); break;
  }
}

// CBC encryption of `blocks` whole blocks followed by the padded tail
// (`tail` bytes of input, 0..15, then padding). Returns nothing; the caller
// has checked the sizes.
template <int Nr>
void CbcEncrypt(const uint32_t (*rk)[4], const unsigned char* iv,
                const unsigned char* in, int blocks, int tail, unsigned char* out) {
  uint32_t c[4];
  LoadBlock(iv, c);
  for (int i = 0; i < blocks; ++i) {
    uint32_t s[4];
    LoadBlock(in, s);
    XorBlock(s, c);
    EncryptWords<Nr>(rk, s);
    StoreBlock(out, s);
    CopyBlock(c, s);
    in += 16;
    out += 16;
  }
  unsigned char last[16];
  const unsigned char pad = static_cast<unsigned char>(16 - tail);
  if (tail > 0) std::memcpy(last, in, static_cast<size_t>(tail));
  std::memset(last + tail, pad, static_cast<size_t>(pad));
  uint32_t s[4];
  LoadBlock(last, s);
  XorBlock(s, c);
  EncryptWords<Nr>(rk, s);
  StoreBlock(out, s);
}

template <int Nr>
void CbcDecrypt(const uint32_t (*rk)[4], const unsigned char* iv,
                const unsigned char* in, int blocks, unsigned char* out) {
  uint32_t c[4];
  LoadBlock(iv, c);
  for (int i = 0; i < blocks; ++i) {
    uint32_t x[4], s[4];
    LoadBlock(in, x);  // read before writing: in and out may be the same
    CopyBlock(s, x);
    DecryptWords<Nr>(rk, s);
    XorBlock(s, c);
    StoreBlock(out, s);
    CopyBlock(c, x);
    in += 16;
    out += 16;
  }
}

}  // namespace

Aes256::Aes256()
    : m_state(kNotReady), m_mode(CBC), m_direction(Encrypt), m_initVector(),
      m_rounds(10), m_roundKeys() {}

int Aes256::init(Mode mode, Direction dir, const unsigned char* key, KeyLength len,
                       const unsigned char* iv) {
  m_state = kNotReady;
  if (static_cast<uint32_t>(mode) > 2) return kUnsupportedMode;
  m_mode = mode;
  if (static_cast<uint32_t>(dir) > 1) return kUnsupportedDirection;
  m_direction = dir;
  if (iv != nullptr) {
    std::memcpy(m_initVector, iv, sizeof m_initVector);
  } else {
    std::memset(m_initVector, 0, sizeof m_initVector);
  }
  int keyBytes;
  switch (len) {
    case Key16Bytes: keyBytes = 16; break;
    case Key24Bytes: keyBytes = 24; break;
    case Key32Bytes: keyBytes = 32; break;
    default: return kUnsupportedKeyLength;
  }
  if (key == nullptr) return kBadKey;
  m_rounds = keyBytes / 4 + 6;
  unsigned char keyWords[8][4];
  std::memcpy(keyWords, key, static_cast<size_t>(keyBytes));
  keySched(keyWords);
  std::memset(keyWords, 0, sizeof keyWords);
  if (m_direction == Decrypt) keyEncToDec();
  m_state = kReady;
  return kSuccess;
}

void Aes256::keySched(const unsigned char key[][4]) {
  const int nk = m_rounds - 6;  // key words: 4, 6 or 8
  const int total = 4 * (m_rounds + 1);
  uint32_t* w = &m_roundKeys[0][0];
  for (int i = 0; i < nk; ++i) w[i] = Load32LE(key[i]);
  const uint8_t* box = kBytes.sbox;
  for (int i = nk; i < total; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      // RotWord then SubWord, and the round constant into row 0.
      const uint32_t rot = dvcrypto::Rotr32(temp, 8);
      temp = SubColumn(box, rot, rot, rot, rot) ^ kRcon.v[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      temp = SubColumn(box, temp, temp, temp, temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
}

void Aes256::keyEncToDec() {
  for (int r = 1; r < m_rounds; ++r) {
    for (int c = 0; c < 4; ++c) {
      const uint32_t w = m_roundKeys[r][c];
      m_roundKeys[r][c] = RoundColumn(kInvMix, w, w, w, w);
    }
  }
}

void Aes256::encrypt(const unsigned char* in, unsigned char* out) const {
  uint32_t s[4];
  LoadBlock(in, s);
  WithRounds(m_rounds, [&](auto nr) { EncryptWords<decltype(nr)::value>(m_roundKeys, s); });
  StoreBlock(out, s);
}

void Aes256::decrypt(const unsigned char* in, unsigned char* out) const {
  uint32_t s[4];
  LoadBlock(in, s);
  WithRounds(m_rounds, [&](auto nr) { DecryptWords<decltype(nr)::value>(m_roundKeys, s); });
  StoreBlock(out, s);
}

int Aes256::padEncrypt(const unsigned char* in, int len, unsigned char* out) {
  if (m_state != kReady || m_direction != Encrypt) return kNotInitialized;
  if (in == nullptr || len <= 0) return 0;
  if (len > INT_MAX - 16) return kCorruptedData;  // the result would not fit
  if (m_mode != CBC) return kUnsupportedMode;
  if (out == nullptr) return kCorruptedData;
  const int blocks = len / 16;
  const int tail = len - 16 * blocks;
  WithRounds(m_rounds, [&](auto nr) {
    CbcEncrypt<decltype(nr)::value>(m_roundKeys, m_initVector, in, blocks, tail, out);
  });
  return 16 * (blocks + 1);
}

int Aes256::padDecrypt(const unsigned char* in, int len, unsigned char* out) {
  if (m_state != kReady) return kNotInitialized;
  if (m_direction != Decrypt) return kBadDirection;
  if (in == nullptr || len <= 0) return 0;
  if (len % 16 != 0) return kCorruptedData;
  if (m_mode != CBC) return kUnsupportedMode;
  if (out == nullptr) return kCorruptedData;
  const int blocks = len / 16;
  WithRounds(m_rounds, [&](auto nr) {
    CbcDecrypt<decltype(nr)::value>(m_roundKeys, m_initVector, in, blocks, out);
  });
  const unsigned char* last = out + len - 16;
  const int pad = last[15];
  if (pad < 1 || pad > 16) return kCorruptedData;
  for (int i = 16 - pad; i < 16; ++i) {
    if (last[i] != pad) return kCorruptedData;
  }
  return len - pad;
}

namespace {

// The one-call helpers: AES-256-CBC with a zero initial value, padded.
int ZeroIvCbc(Aes256& aes, Aes256::Direction dir, const char* key,
              const char* in, unsigned int len, char* out) {
  const int rc = aes.init(Aes256::CBC, dir, reinterpret_cast<const unsigned char*>(key),
                          Aes256::Key32Bytes, nullptr);
  if (rc != Aes256::kSuccess) return rc;
  if (len > static_cast<unsigned int>(INT_MAX)) return Aes256::kCorruptedData;
  const unsigned char* from = reinterpret_cast<const unsigned char*>(in);
  unsigned char* to = reinterpret_cast<unsigned char*>(out);
  return dir == Aes256::Encrypt ? aes.padEncrypt(from, static_cast<int>(len), to)
                                      : aes.padDecrypt(from, static_cast<int>(len), to);
}

}  // namespace

int Aes256::EncryptAES256(const char* key, const char* in, unsigned int len,
                                char* out) {
  return ZeroIvCbc(*this, Encrypt, key, in, len, out);
}

int Aes256::DecryptAES256(const char* key, const char* in, unsigned int len,
                                char* out) {
  return ZeroIvCbc(*this, Decrypt, key, in, len, out);
}
