// EncryptData: AES-256 hex encryption and decryption of wide texts, the
// password digest and the DES key spreading; known answers computed
// outside this code base, agreement with OpenSSL on random texts, and every
// kind of bad input.

#include "protocol/encrypt_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/crypto/openssl_peer.h"
#include "util/strings.h"

using dvtest::Bytes;
using dvtest::Hex;

namespace {

// Owns a result text and releases it with xclrstrW.
struct WideResult {
  char16_t* p = nullptr;
  ~WideResult() { xclrstrW(&p); }
  std::u16string str() const { return p ? std::u16string(p) : std::u16string(); }
};

// Printable form of a wide text for failure messages: units in hex.
std::string Units(const std::u16string& s) {
  std::string out;
  char buf[8];
  for (char16_t c : s) {
    snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += static_cast<char>(c);
  return out;
}

std::u16string Widen(const std::string& s) {
  std::u16string out;
  for (char c : s) out += static_cast<char16_t>(c);
  return out;
}

std::u16string Encrypt(const std::u16string& text, const std::u16string& key) {
  EncryptData ed;
  WideResult r;
  EXPECT_EQ(0, ed.EncryptAES256HEX(text.c_str(), key.c_str(), &r.p));
  return r.str();
}

// Decrypts; `untouched` tells whether *out kept its sentinel value.
std::u16string Decrypt(const std::u16string& hex, const std::u16string& key,
                       bool* untouched = nullptr) {
  EncryptData ed;
  char16_t sentinel[] = u"sentinel";
  char16_t* out = sentinel;
  EXPECT_EQ(0, ed.DecryptAES256HEX(hex.c_str(), key.c_str(), &out));
  if (untouched) *untouched = (out == sentinel);
  if (out == sentinel) return u"<untouched>";
  std::u16string s = out ? std::u16string(out) : u"<null>";
  xclrstrW(&out);
  return s;
}

std::string Digest(const char16_t* text) {
  EncryptData ed;
  char buf[64];
  std::memset(buf, 'X', sizeof buf);
  char* out = buf;
  ed.Md4ThreeDesDigest(text, &out);
  EXPECT_EQ(buf, out) << "Md4ThreeDesDigest must write into the caller's buffer";
  EXPECT_EQ('X', buf[49]) << "Md4ThreeDesDigest wrote past 49 bytes";
  return std::string(buf);
}

// The byte form as the server sees it: units little-endian.
Bytes ByteForm(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<unsigned char>(c & 0xff));
    b.push_back(static_cast<unsigned char>(c >> 8));
  }
  return b;
}

std::string Md5HexLower(const Bytes& b) {
  std::string hex = Hex(dvtest::OpensslMd5(b));
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

std::string PeerEncryptHex(const std::u16string& text, const std::u16string& key) {
  const std::string k = Md5HexLower(ByteForm(key));
  return Hex(dvtest::OpensslAesCbcEncrypt(Bytes(k.begin(), k.end()), Bytes(16, 0), ByteForm(text)));
}

std::string PeerDigest(const std::u16string& text) {
  Bytes h = dvtest::OpensslMd4(ByteForm(text));
  h.resize(21, 0);
  std::string out;
  const Bytes magic = dvtest::FromText("KGS!@#$%");
  for (int piece = 0; piece < 3; ++piece) {
    unsigned char key[8];
    EncryptData::CreateDesKey(h.data() + 7 * piece, key);
    out += Hex(dvtest::OpensslDesEcb(Bytes(key, key + 8), magic));
  }
  return out;
}

// A random narrow text of bytes 1..255 (no zero), widened with sign
// extension as xA2W does.
std::u16string RandomWidened(std::mt19937& rng, size_t maxLen, bool ascii) {
  const size_t n = rng() % maxLen + 1;
  std::string narrow;
  for (size_t i = 0; i < n; ++i) {
    narrow += static_cast<char>(ascii ? rng() % 95 + 32 : rng() % 255 + 1);
  }
  char16_t* wide = nullptr;
  EXPECT_TRUE(xA2W(narrow.c_str(), &wide));
  std::u16string s(wide);
  xclrstrW(&wide);
  for (size_t i = 0; i < n; ++i) {  // the widening the server expects
    const unsigned char c = static_cast<unsigned char>(narrow[i]);
    EXPECT_EQ(c < 0x80 ? c : 0xFF00u | c, static_cast<unsigned>(s[i]));
  }
  return s;
}

}  // namespace

// Values computed with an independent AES-256-CBC and MD5 from the text's
// UTF-16LE bytes.
TEST(EncryptData, EncryptAES256HEXMatchesIndependentValues) {
  struct Case {
    std::u16string text, key;
    const char* hex;
  } cases[] = {
      {u"hello", u"qorvantimel", "D3E333BC4E38DE351E2F3819A5749148"},
      {u"A", u"k", "FFFE988B70C923A959FB1DD6A0EC767E"},
      {u"0123456789ABCDEF", u"qorvantimel",
       "C1AB3C7FBB164612F3622B7936D3B82201B2DCB99D0B0348275CE8FD0E5ED343"
       "B3E6AD3DAEA7C9DD5D69CCA70DB1D256"},
      {u"\u00e9t\u00e9 \u20ac", u"cl\u00e9", "1D2A7FF5CE9FA4571639B3B7D052E76A"},
      {u"\uffe9\uff80x", u"\uffff", "839F69CE80BC238A2663433D20B7BF92"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Units(c.text));
    EXPECT_EQ(c.hex, Narrow(Encrypt(c.text, c.key)));
    EXPECT_EQ(Units(c.text), Units(Decrypt(Widen(c.hex), c.key)));
  }
}

// The narrow form: the same independent values, reached through the
// widening of the narrow text (bytes above 0x7F become 0xFFxx units).
TEST(EncryptTextToHex, MatchesIndependentValuesAndRefusesWhatEncryptRefuses) {
  const struct {
    const char* text;
    const char16_t* key;
    const char* hex;
  } cases[] = {
      {"hello", u"qorvantimel", "D3E333BC4E38DE351E2F3819A5749148"},
      {"A", u"k", "FFFE988B70C923A959FB1DD6A0EC767E"},
      {"\xe9\x80x", u"\uffff", "839F69CE80BC238A2663433D20B7BF92"},
      {"", u"key", ""},
      {nullptr, u"key", ""},
      {"text", nullptr, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.hex, EncryptTextToHex(c.text, c.key)) << (c.text ? c.text : "(null)");
}

// The narrow inverse, on the same independent values: the hex of either
// case gives the narrow text back; what DecryptAES256HEX refuses gives false
// and leaves *out alone; a ciphertext that does not decrypt gives the empty
// text.
TEST(DecryptHexToText, ReadsIndependentValuesAndRefusesWhatDecryptRefuses) {
  const struct {
    const char* hex;
    const char16_t* key;
    bool result;
    const char* text;  // *out afterwards
  } cases[] = {
      {"D3E333BC4E38DE351E2F3819A5749148", u"qorvantimel", true, "hello"},
      {"d3e333bc4e38de351e2f3819a5749148", u"qorvantimel", true, "hello"},
      {"FFFE988B70C923A959FB1DD6A0EC767E", u"k", true, "A"},
      {"839F69CE80BC238A2663433D20B7BF92", u"\uffff", true, "\xe9\x80x"},
      {"D3E333BC4E38DE351E2F3819A5749148", u"k", true, ""},   // another key
      {"D3E333BC4E38DE351E2F3819A57491", u"qorvantimel", true, ""},  // no whole block
      {"D3E333BC4E38DE351E2F3819A574914", u"qorvantimel", false, "untouched"},
      {"", u"qorvantimel", false, "untouched"},
      {nullptr, u"qorvantimel", false, "untouched"},
      {"D3E333BC4E38DE351E2F3819A5749148", nullptr, false, "untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex ? c.hex : "(null)");
    std::string out = "untouched";
    EXPECT_EQ(c.result, DecryptHexToText(c.hex, c.key, &out));
    EXPECT_EQ(c.text, out);
  }
  EXPECT_FALSE(DecryptHexToText("D3E333BC4E38DE351E2F3819A5749148", u"qorvantimel", nullptr));
}

TEST(EncryptData, EncryptAES256HEXLengthFollowsTheBlockCount) {
  struct Case {
    size_t units;
    size_t hexChars;
  } cases[] = {{1, 32}, {7, 32}, {8, 64}, {9, 64}, {16, 96}, {300, 1216}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    const std::u16string hex = Encrypt(std::u16string(c.units, u'z'), u"key");
    EXPECT_EQ(c.hexChars, hex.size());
    EXPECT_EQ(std::string::npos, Narrow(hex).find_first_not_of("0123456789ABCDEF"));
  }
}

TEST(EncryptData, EncryptIsTheSameOnEveryCall) {
  EncryptData ed;
  WideResult a, b;
  ed.EncryptAES256HEX(u"same text", u"same key", &a.p);
  ed.DecryptAES256HEX(u"00", u"other", &b.p);  // a call in between changes nothing
  xclrstrW(&b.p);
  ed.EncryptAES256HEX(u"same text", u"same key", &b.p);
  EXPECT_EQ(Units(a.str()), Units(b.str()));
}

TEST(EncryptData, EncryptOfEmptyOrNullStoresNothing) {
  EncryptData ed;
  char16_t sentinel[] = u"s";
  struct Case {
    const char* name;
    const char16_t* text;
    const char16_t* key;
  } cases[] = {{"empty text", u"", u"key"}, {"null text", nullptr, u"key"},
               {"null key", u"text", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t* out = sentinel;
    EXPECT_EQ(0, ed.EncryptAES256HEX(c.text, c.key, &out));
    EXPECT_EQ(sentinel, out);
  }
  EXPECT_EQ(0, ed.EncryptAES256HEX(u"text", u"key", nullptr));
  // The empty key text is a key like any other (MD5 of no bytes).
  EXPECT_EQ(PeerEncryptHex(u"text", u""), Narrow(Encrypt(u"text", u"")));
}

TEST(EncryptData, DecryptAcceptsLowerCaseHex) {
  const std::u16string hex = Encrypt(u"Lower case", u"qorvantimel");
  std::u16string lower = hex;
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  EXPECT_EQ(u"Lower case", Decrypt(lower, u"qorvantimel"));
}

// Every kind of bad ciphertext has a defined result.
TEST(EncryptData, DecryptOfBadInput) {
  const std::u16string key = u"qorvantimel";
  const std::u16string good = Encrypt(u"some answer text", key);  // 48 bytes
  ASSERT_EQ(96u, good.size());
  struct Case {
    const char* name;
    std::u16string hex, key;
    const char16_t* expected;  // nullptr: *out untouched
  } cases[] = {
      {"odd length 31", std::u16string(31, u'A'), key, nullptr},
      {"odd length, one char dropped", good.substr(0, 95), key, nullptr},
      {"empty hex", u"", key, nullptr},
      {"15 bytes", std::u16string(30, u'A'), key, u""},
      {"one byte short of the blocks", good.substr(0, 94), key, u""},
      {"last block dropped", good.substr(0, 64), key, u""},
      {"wrong key", good, u"qorvantimeL", u""},
      {"empty key instead", good, u"", u""},
      {"not hex at all", std::u16string(32, u'Z'), key, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool untouched = false;
    const std::u16string got = Decrypt(c.hex, c.key, &untouched);
    if (c.expected == nullptr) {
      EXPECT_TRUE(untouched) << Units(got);
    } else {
      EXPECT_FALSE(untouched);
      EXPECT_EQ(Units(c.expected), Units(got));
    }
  }
  EncryptData ed;
  char16_t sentinel[] = u"s";
  char16_t* out = sentinel;
  EXPECT_EQ(0, ed.DecryptAES256HEX(nullptr, key.c_str(), &out));
  EXPECT_EQ(sentinel, out);
  EXPECT_EQ(0, ed.DecryptAES256HEX(good.c_str(), nullptr, &out));
  EXPECT_EQ(sentinel, out);
  EXPECT_EQ(0, ed.DecryptAES256HEX(good.c_str(), key.c_str(), nullptr));
}

// Ciphertexts whose plaintext ends in wrong padding, built with the cipher
// directly under the derived key.
TEST(EncryptData, DecryptOfBadPaddingIsEmpty) {
  const std::u16string key = u"qorvantimel";
  const std::string k = Md5HexLower(ByteForm(key));
  const char* endings[] = {"00", "11", "FF", "0302", "020303"};
  for (const char* ending : endings) {
    SCOPED_TRACE(ending);
    Bytes plain(32, 0x41);
    const Bytes tail = dvtest::FromHex(ending);
    std::copy(tail.begin(), tail.end(), plain.end() - static_cast<long>(tail.size()));
    // Encrypt 32 bytes of our choosing and drop the padding block.
    Aes256 aes;
    Bytes cipher(48);
    ASSERT_EQ(48, aes.EncryptAES256(k.c_str(), reinterpret_cast<const char*>(plain.data()), 32,
                                    reinterpret_cast<char*>(cipher.data())));
    cipher.resize(32);
    EXPECT_EQ(u"", Decrypt(Widen(Hex(cipher)), key));
  }
}

// A pair that is not two hex digits counts as the value of its leading hex
// digits, or 0; the first block is altered so that the padding survives.
TEST(EncryptData, DecryptReadsNonHexPairsByTheirLeadingDigits) {
  const std::u16string key = u"k";
  const std::u16string good = Encrypt(u"0123456789abcdefghijklmnopqrstuv", key);  // 80 bytes
  struct Case {
    const char16_t* pair;
    const char16_t* meaning;
  } cases[] = {{u"AZ", u"0A"}, {u"fG", u"0F"}, {u"ZA", u"00"}, {u"-1", u"00"},
               {u" F", u"00"}, {u"+F", u"00"}, {u"x1", u"00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Units(c.pair));
    std::u16string odd = good, plain = good;
    odd.replace(2, 2, c.pair);
    plain.replace(2, 2, c.meaning);
    const std::u16string expected = Decrypt(plain, key);
    ASSERT_EQ(32u, expected.size());  // altered, but still padded correctly
    EXPECT_EQ(Units(expected), Units(Decrypt(odd, key)));
  }
}

// An odd number of plaintext bytes ends in a unit whose high byte is zero.
TEST(EncryptData, DecryptOfOddByteCountEndsWithHalfUnit) {
  const std::u16string key = u"qorvantimel";
  const std::string k = Md5HexLower(ByteForm(key));
  Aes256 aes;
  Bytes cipher(16);
  ASSERT_EQ(16, aes.EncryptAES256(k.c_str(), "\x41\x42\x43", 3,
                                  reinterpret_cast<char*>(cipher.data())));
  const std::u16string got = Decrypt(Widen(Hex(cipher)), key);
  EXPECT_EQ(Units(std::u16string({char16_t(0x4241), char16_t(0x0043)})), Units(got));
}

// NT hash values are the published MD4 of the UTF-16LE password; the digests
// were computed with an independent MD4 and DES.
TEST(EncryptData, Md4ThreeDesDigestMatchesIndependentValues) {
  struct Case {
    const char16_t* password;
    const char* digest;
  } cases[] = {
      {u"password", "FE063BBE313588FCCB2AE0FC24484ED417695878837B258E"},
      {u"", "3C3A308F6764F97156159AAD32BA47DD7BC297E71E0C6F24"},
      {u"plumvexorinated", "676CFCDA6215ED0A6C28B795C6AB46859598B065514A055D"},
      {u"Secret123", "517A7A1267299F32D147E073BCE61698DE108F94B60DF603"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Units(c.password));
    EXPECT_EQ(c.digest, Digest(c.password));
  }
}

TEST(EncryptData, Md4ThreeDesDigestOfNullWritesTheEmptyText) {
  EXPECT_EQ("", Digest(nullptr));
  EncryptData ed;
  ed.Md4ThreeDesDigest(u"x", nullptr);  // no buffer: nothing happens
  char* none = nullptr;
  ed.Md4ThreeDesDigest(u"x", &none);
  EXPECT_EQ(nullptr, none);
}

TEST(EncryptData, CreateDesKeyKnownValues) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"00000000000000", "0101010101010101"},
      {"FFFFFFFFFFFFFF", "FEFEFEFEFEFEFEFE"},
      {"80000000000000", "8001010101010101"},
      {"00000000000001", "0101010101010102"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    unsigned char out[8];
    EncryptData::CreateDesKey(dvtest::FromHex(c.in).data(), out);
    EXPECT_EQ(c.out, Hex(out, 8));
  }
}

// The 56 input bits fill bits 7..1 of the eight bytes in order, and every
// byte has odd parity.
TEST(EncryptData, CreateDesKeyPlacesEveryBitAndSetsOddParity) {
  std::mt19937 rng(dvtest::TestSeed());
  for (int i = 0; i < 200; ++i) {
    const Bytes in = dvtest::RandomBytes(rng, 7);
    unsigned char out[8];
    EncryptData::CreateDesKey(in.data(), out);
    for (int bit = 0; bit < 56; ++bit) {
      const int want = (in[bit / 8] >> (7 - bit % 8)) & 1;
      const int got = (out[bit / 7] >> (7 - bit % 7)) & 1;
      ASSERT_EQ(want, got) << "input " << Hex(in) << " bit " << bit;
    }
    for (int b = 0; b < 8; ++b) {
      ASSERT_EQ(1, __builtin_popcount(out[b]) % 2) << "input " << Hex(in) << " byte " << b;
    }
  }
}

// At least 1000 random texts and key texts of each kind: the hex equals
// OpenSSL's AES-256-CBC under the MD5-hex key with a zero initial value,
// decryption restores the text, and Md4ThreeDesDigest equals MD4 and three single-DES
// encryptions of the magic computed with OpenSSL.
TEST(EncryptData, AgreesWithOpensslOnRandomTexts) {
  ASSERT_TRUE(dvtest::LoadProviders()) << "OpenSSL legacy provider not available";
  const uint32_t seed = dvtest::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set DV_TEST_SEED to repeat)");
  std::mt19937 rng(seed);
  EncryptData ed;  // one object for the whole series: no state carries over
  for (int i = 0; i < 1200; ++i) {
    std::u16string text, key;
    switch (i % 3) {
      case 0:  // ASCII
        text = RandomWidened(rng, 120, true);
        key = RandomWidened(rng, 24, true);
        break;
      case 1:  // bytes 1..255, 128..255 sign-extended
        text = RandomWidened(rng, 120, false);
        key = RandomWidened(rng, 24, false);
        break;
      default:  // any non-zero unit
        for (size_t n = rng() % 60 + 1; n > 0; --n) text += static_cast<char16_t>(rng() % 0xFFFF + 1);
        for (size_t n = rng() % 20 + 1; n > 0; --n) key += static_cast<char16_t>(rng() % 0xFFFF + 1);
        break;
    }
    WideResult hex, back;
    ASSERT_EQ(0, ed.EncryptAES256HEX(text.c_str(), key.c_str(), &hex.p));
    ASSERT_EQ(PeerEncryptHex(text, key), Narrow(hex.str()))
        << "case " << i << " text " << Units(text) << " key " << Units(key);
    ASSERT_EQ(0, ed.DecryptAES256HEX(hex.p, key.c_str(), &back.p));
    ASSERT_EQ(Units(text), Units(back.str())) << "case " << i;

    char digest[49];
    char* out = digest;
    ed.Md4ThreeDesDigest(text.c_str(), &out);
    ASSERT_EQ(PeerDigest(text), std::string(digest)) << "case " << i << " text " << Units(text);
  }
}
