// Aes256: known answers, padded CBC, every result code, and agreement
// with OpenSSL on random keys, initial values and lengths.

#include "crypto/aes256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/crypto/openssl_peer.h"

using dvtest::Bytes;
using dvtest::FromHex;
using dvtest::Hex;

namespace {

// Maps a byte count to a key-length code; any size other than 16 or 24 gives Key32Bytes, e.g. 20
// yields Key32Bytes. Callers here pass only 16, 24 or 32.
Aes256::KeyLength LengthCode(size_t keyBytes) {
  return keyBytes == 16 ? Aes256::Key16Bytes
         : keyBytes == 24 ? Aes256::Key24Bytes
                          : Aes256::Key32Bytes;
}

// init with the key length code of key.size() (16, 24 or 32 bytes).
int Init(Aes256& aes, Aes256::Mode mode, Aes256::Direction dir,
         const Bytes& key, const unsigned char* iv) {
  return aes.init(mode, dir, key.data(), LengthCode(key.size()), iv);
}

// CBC without padding built from the single-block operation, for vectors
// whose plaintext is not padded.
Bytes RawCbcDecrypt(const Aes256& aes, const Bytes& iv, const Bytes& ct) {
  // Decrypts each 16-byte block and XORs it with the previous ciphertext block, or with iv for the
  // first. ct.size() must be a multiple of 16, iv must be 16 bytes, and aes must be initialised
  // for decrypting. Nothing is stripped, so padding bytes stay in the result.
  Bytes out(ct.size());
  Bytes chain = iv;
  for (size_t off = 0; off < ct.size(); off += 16) {
    aes.decrypt(&ct[off], &out[off]);
    for (int i = 0; i < 16; ++i) out[off + i] ^= chain[i];
    // The chain takes the ciphertext block just read, not the decrypted output, as CBC requires
    // for the next block.
    chain.assign(ct.begin() + off, ct.begin() + off + 16);
  }
  return out;
}

// Builds CBC from single-block encryption: XOR the plaintext block with the chain, encrypt it,
// then chain the output. pt.size() must be a multiple of 16. No padding is added, so any final
// block can be produced.
Bytes RawCbcEncrypt(const Aes256& aes, const Bytes& iv, const Bytes& pt) {
  Bytes out(pt.size());
  Bytes chain = iv;
  for (size_t off = 0; off < pt.size(); off += 16) {
    unsigned char block[16];
    for (int i = 0; i < 16; ++i) block[i] = pt[off + i] ^ chain[i];
    aes.encrypt(block, &out[off]);
    chain.assign(out.begin() + off, out.begin() + off + 16);
  }
  return out;
}

// A published example: its name, the key and the ciphertext, in hex.
struct KnownAnswer {
  const char* name;
  const char* key;
  const char* cipher;
};

}  // namespace

// FIPS-197 Appendix C: C.1 (AES-128), C.2 (AES-192), C.3 (AES-256).
TEST(Aes256, BlockReproducesFips197AppendixC) {
  // The keys are 16, 24 and 32 bytes long, so each key-length code is reached through Init. One
  // plaintext is shared by all three cases.
  const KnownAnswer cases[] = {
      {"C.1", "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"C.2", "000102030405060708090a0b0c0d0e0f1011121314151617",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
  for (const KnownAnswer& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes key = FromHex(c.key);
    Aes256 enc, dec;
    // ECB uses no chaining, so no initial value is passed.
    ASSERT_EQ(0, Init(enc, Aes256::ECB, Aes256::Encrypt, key, nullptr));
    ASSERT_EQ(0, Init(dec, Aes256::ECB, Aes256::Decrypt, key, nullptr));
    Bytes out(16), back(16);
    enc.encrypt(plain.data(), out.data());
    // The expected hex goes through FromHex and Hex so that both sides share Hex's letter case.
    EXPECT_EQ(Hex(FromHex(c.cipher)), Hex(out));
    dec.decrypt(out.data(), back.data());
    EXPECT_EQ(Hex(plain), Hex(back));
  }
}

// NIST SP 800-38A F.2.1/F.2.2 (AES-128), F.2.3/F.2.4 (AES-192) and
// F.2.5/F.2.6 (AES-256) CBC examples. Their four blocks carry no padding, so
// padEncrypt adds a fifth block of sixteen 16s after the four of the vector;
// decryption is checked block-wise and through padDecrypt of that output.
TEST(Aes256, CbcReproducesNistCbcExamples) {
  const KnownAnswer cases[] = {
      {"F.2.1/F.2.2", "2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"F.2.3/F.2.4", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
      {"F.2.5/F.2.6", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  for (const KnownAnswer& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes key = FromHex(c.key);
    const Bytes expected = FromHex(c.cipher);
    Aes256 enc, dec;
    ASSERT_EQ(0, Init(enc, Aes256::CBC, Aes256::Encrypt, key, iv.data()));
    ASSERT_EQ(0, Init(dec, Aes256::CBC, Aes256::Decrypt, key, iv.data()));

    // The 64 plaintext bytes are exactly four blocks. padEncrypt still adds a whole padding block,
    // so 80 bytes come out.
    Bytes out(80);
    ASSERT_EQ(80, enc.padEncrypt(plain.data(), 64, out.data()));
    EXPECT_EQ(Hex(expected), Hex(Bytes(out.begin(), out.begin() + 64)));
    // Decrypting the fifth block, chained from the fourth ciphertext block (bytes 48 to 63), must
    // give sixteen bytes of value 16.
    EXPECT_EQ(Hex(Bytes(16, 16)), Hex(RawCbcDecrypt(dec, Bytes(out.begin() + 48, out.begin() + 64),
                                                     Bytes(out.begin() + 64, out.end()))));

    // The vector's own ciphertext, decrypted from iv without padding, must reproduce the
    // plaintext.
    EXPECT_EQ(Hex(plain), Hex(RawCbcDecrypt(dec, iv, expected)));
    Bytes back(80);
    // padDecrypt removes the 16-byte padding block and returns 64.
    ASSERT_EQ(64, dec.padDecrypt(out.data(), 80, back.data()));
    EXPECT_EQ(Hex(plain), Hex(Bytes(back.begin(), back.begin() + 64)));
  }
}

// Output size of padded encryption, and the padding bytes themselves.
TEST(Aes256, PadEncryptAddsOneToSixteenPaddingBytes) {
  const Bytes key(32, 0x5a);
  const Bytes iv(16, 0);
  struct Case {
    int len;
    int expected;
  } cases[] = {{1, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {32, 48}, {100, 112}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    Aes256 enc, dec;
    ASSERT_EQ(0, Init(enc, Aes256::CBC, Aes256::Encrypt, key, nullptr));
    ASSERT_EQ(0, Init(dec, Aes256::CBC, Aes256::Decrypt, key, nullptr));
    Bytes plain(static_cast<size_t>(c.len));
    for (int i = 0; i < c.len; ++i) plain[i] = static_cast<unsigned char>(i * 7 + 1);
    // The 16 extra bytes of 0xEE are a guard. They must still read 0xEE after the call, proving
    // that nothing was written past the returned size.
    Bytes out(static_cast<size_t>(c.expected) + 16, 0xEE);
    ASSERT_EQ(c.expected, enc.padEncrypt(plain.data(), c.len, out.data()));
    EXPECT_EQ(Hex(Bytes(16, 0xEE)), Hex(Bytes(out.end() - 16, out.end())))
        << "wrote past the result";
    out.resize(static_cast<size_t>(c.expected));
    Bytes padded = plain;
    // Each padding byte equals the number of bytes added, e.g. 100 bytes padded to 112 end in
    // twelve bytes of 12.
    padded.resize(out.size(), static_cast<unsigned char>(c.expected - c.len));
    // Decryption here chains from a zero initial value, so the case holds only if init with
    // nullptr starts the chain from zeros.
    EXPECT_EQ(Hex(padded), Hex(RawCbcDecrypt(dec, iv, out)));
  }
}

TEST(Aes256, PadEncryptOfNothingWritesNothing) {
  const Bytes key(32, 1);
  Aes256 enc;
  ASSERT_EQ(0, Init(enc, Aes256::CBC, Aes256::Encrypt, key, nullptr));
  unsigned char in[16] = {0};
  Bytes out(32, 0xEE);
  // A zero length, a negative length and a null input each return 0. The guard check below shows
  // that none of them writes to out.
  EXPECT_EQ(0, enc.padEncrypt(in, 0, out.data()));
  EXPECT_EQ(0, enc.padEncrypt(in, -16, out.data()));
  EXPECT_EQ(0, enc.padEncrypt(nullptr, 16, out.data()));
  EXPECT_EQ(Hex(Bytes(32, 0xEE)), Hex(out));
}

// The object's initial value is the start of every call's chain.
TEST(Aes256, EachPaddedCallStartsFromTheInitialValue) {
  const Bytes key(24, 3);
  const Bytes iv = FromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  Aes256 enc;
  ASSERT_EQ(0, Init(enc, Aes256::CBC, Aes256::Encrypt, key, iv.data()));
  const Bytes plain(40, 'x');
  Bytes first(48), second(48);
  // 40 bytes pad to 48. A second identical call must give the same bytes, so the chain restarts
  // from the initial value and is not carried over from the last block of the previous call.
  ASSERT_EQ(48, enc.padEncrypt(plain.data(), 40, first.data()));
  ASSERT_EQ(48, enc.padEncrypt(plain.data(), 40, second.data()));
  EXPECT_EQ(Hex(first), Hex(second));
  // OpenSSL's padded CBC with the same key and initial value gives the reference.
  EXPECT_EQ(Hex(dvtest::OpensslAesCbcEncrypt(key, iv, plain)), Hex(first));
}

TEST(Aes256, BuffersMayBeEncryptedAndDecryptedInPlace) {
  const Bytes key(16, 9);
  std::mt19937 rng(dvtest::TestSeed());
  const Bytes plain = dvtest::RandomBytes(rng, 75);
  // 75 bytes need 5 padding bytes, so the 80-byte buffer holds the whole padded result in place.
  Bytes buf(80);
  std::memcpy(buf.data(), plain.data(), plain.size());
  Aes256 enc, dec;
  ASSERT_EQ(0, Init(enc, Aes256::CBC, Aes256::Encrypt, key, nullptr));
  ASSERT_EQ(0, Init(dec, Aes256::CBC, Aes256::Decrypt, key, nullptr));
  // Input and output are the same pointer. The result must still match OpenSSL under a zero
  // initial value, the value init was given as nullptr.
  ASSERT_EQ(80, enc.padEncrypt(buf.data(), 75, buf.data()));
  EXPECT_EQ(Hex(dvtest::OpensslAesCbcEncrypt(key, Bytes(16, 0), plain)), Hex(buf));
  // In-place decryption returns the 75 unpadded bytes; the 5 trailing bytes of buf are not
  // compared.
  ASSERT_EQ(75, dec.padDecrypt(buf.data(), 80, buf.data()));
  EXPECT_EQ(Hex(plain), Hex(Bytes(buf.begin(), buf.begin() + 75)));
}

// Every result code, each from the state that produces it.
TEST(Aes256, ResultCodes) {
  const Bytes key(32, 0x11);
  const unsigned char* k = key.data();
  unsigned char in[32] = {0};
  // The output holds 48 bytes, enough for the padded result of up to 32 input bytes.
  unsigned char out[48];
  using A = Aes256;
  using Run = std::function<int(A&)>;
  // One padded call, and the same call on a cipher initialised first with
  // the 32-byte key, the given mode and direction and no initial value.
  auto padEncrypt = [](const unsigned char* from, int len, unsigned char* to) -> Run {
    // Wraps one padded call with its captured pointers into a Run. No init happens here, so on its
    // own it tests an uninitialised object.
    return [=](A& a) { return a.padEncrypt(from, len, to); };
  };
  auto padDecrypt = [](const unsigned char* from, int len, unsigned char* to) -> Run {
    return [=](A& a) { return a.padDecrypt(from, len, to); };
  };
  // Runs init with the 32-byte key, ignoring its result, and then the wrapped call. This fixes the
  // cipher's mode and direction before the padded call.
  auto after = [k](A::Mode mode, A::Direction dir, Run call) -> Run {
    return [=](A& a) {
      a.init(mode, dir, k, A::Key32Bytes, nullptr);
      return call(a);
    };
  };
  // The table gives these codes: -1 for a bad mode or a padded call outside CBC, -2 for a bad
  // direction, -3 for a bad key length, -4 for no key, -5 for padEncrypt without a successful init
  // for encrypting, -6 for padDecrypt on an encrypting cipher, and -7 for bad lengths or a null
  // output. An empty or null input to padDecrypt returns 0.
  struct Case {
    const char* name;
    Run run;
    int expected;
  } cases[] = {
      {"init ok", [&](A& a) { return a.init(A::CBC, A::Encrypt, k, A::Key32Bytes, nullptr); }, 0},
      {"mode 3", [&](A& a) { return a.init(static_cast<A::Mode>(3), A::Encrypt, k, A::Key32Bytes, nullptr); }, -1},
      {"mode -1", [&](A& a) { return a.init(static_cast<A::Mode>(-1), A::Encrypt, k, A::Key32Bytes, nullptr); }, -1},
      {"direction 2", [&](A& a) { return a.init(A::CBC, static_cast<A::Direction>(2), k, A::Key32Bytes, nullptr); }, -2},
      {"key length 3", [&](A& a) { return a.init(A::CBC, A::Encrypt, k, static_cast<A::KeyLength>(3), nullptr); }, -3},
      {"key length -1", [&](A& a) { return a.init(A::CBC, A::Encrypt, k, static_cast<A::KeyLength>(-1), nullptr); }, -3},
      {"no key", [&](A& a) { return a.init(A::CBC, A::Encrypt, nullptr, A::Key32Bytes, nullptr); }, -4},
      {"padEncrypt never initialised", padEncrypt(in, 16, out), -5},
      {"padDecrypt never initialised", padDecrypt(in, 16, out), -5},
      {"padEncrypt after bad key length",
       [&](A& a) {
         // A rejected key length leaves the object uninitialised, so the padded call returns -5
         // rather than -3.
         a.init(A::CBC, A::Encrypt, k, static_cast<A::KeyLength>(3), nullptr);
         return a.padEncrypt(in, 16, out);
       }, -5},
      {"failed init undoes a good one",
       [&](A& a) {
         // A good init followed by a failed one leaves the object unusable: the later failure is
         // not ignored in favour of the earlier success.
         a.init(A::CBC, A::Encrypt, k, A::Key32Bytes, nullptr);
         a.init(A::CBC, A::Encrypt, nullptr, A::Key32Bytes, nullptr);
         return a.padEncrypt(in, 16, out);
       }, -5},
      {"padEncrypt on decrypting cipher", after(A::CBC, A::Decrypt, padEncrypt(in, 16, out)), -5},
      {"padDecrypt on encrypting cipher", after(A::CBC, A::Encrypt, padDecrypt(in, 16, out)), -6},
      {"padEncrypt in ECB mode", after(A::ECB, A::Encrypt, padEncrypt(in, 16, out)), -1},
      {"padDecrypt in CFB1 mode", after(A::CFB1, A::Decrypt, padDecrypt(in, 16, out)), -1},
      {"padDecrypt of 17 bytes", after(A::CBC, A::Decrypt, padDecrypt(in, 17, out)), -7},
      {"padDecrypt of 15 bytes", after(A::CBC, A::Decrypt, padDecrypt(in, 15, out)), -7},
      {"padDecrypt of nothing", after(A::CBC, A::Decrypt, padDecrypt(in, 0, out)), 0},
      {"padDecrypt of null", after(A::CBC, A::Decrypt, padDecrypt(nullptr, 16, out)), 0},
      {"padEncrypt into null", after(A::CBC, A::Encrypt, padEncrypt(in, 16, nullptr)), -7},
      {"EncryptAES256 of nothing", [&](A& a) { return a.EncryptAES256(reinterpret_cast<const char*>(k), "", 0, reinterpret_cast<char*>(out)); }, 0},
      {"EncryptAES256 without key", [&](A& a) { return a.EncryptAES256(nullptr, "abc", 3, reinterpret_cast<char*>(out)); }, -4},
      {"DecryptAES256 of 20 bytes", [&](A& a) { return a.DecryptAES256(reinterpret_cast<const char*>(k), reinterpret_cast<const char*>(in), 20, reinterpret_cast<char*>(out)); }, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh, default-constructed object, so no state carries between cases.
    A aes;
    EXPECT_EQ(c.expected, c.run(aes));
  }
}

// padDecrypt accepts exactly the PKCS #7 endings; the tail is encrypted
// without padding so that any ending can be tried.
TEST(Aes256, PadDecryptChecksThePadding) {
  const Bytes key(32, 0x42);
  // Each expected value is the count of bytes kept from the last block, or a negative code. A
  // final byte of 1 keeps 15, three bytes of 3 keep 13, and a full block of sixteen 16s keeps 0.
  struct Case {
    const char* lastBlock;
    int expected;
  } cases[] = {
      {"00112233445566778899aabbccddee01", 15},
      {"00112233445566778899aabbcc030303", 13},
      {"10101010101010101010101010101010", 0},
      {"0011223344556677889900aabbccdd00", -7},  // zero is no padding length
      {"00112233445566778899aabbccddee11", -7},  // 17 is too long
      {"00112233445566778899aabbccddeeff", -7},
      {"00112233445566778899aabbcc020303", -7},  // padding bytes differ
      {"11101010101010101010101010101010", -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastBlock);
    Aes256 enc, dec;
    // enc is ECB so that RawCbcEncrypt can build unpadded CBC. dec is CBC with no initial value,
    // which matches the zero chain used for encryption.
    ASSERT_EQ(0, Init(enc, Aes256::ECB, Aes256::Encrypt, key, nullptr));
    ASSERT_EQ(0, Init(dec, Aes256::CBC, Aes256::Decrypt, key, nullptr));
    // A fixed first block puts the ending under test entirely in the second block.
    Bytes plain(16, 0x61);
    const Bytes last = FromHex(c.lastBlock);
    plain.insert(plain.end(), last.begin(), last.end());
    const Bytes cipher = RawCbcEncrypt(enc, Bytes(16, 0), plain);
    Bytes out(32);
    const int got = dec.padDecrypt(cipher.data(), 32, out.data());
    // Negative codes are compared as they are; otherwise the 16 bytes of the first block are
    // added, e.g. 13 expects 29.
    EXPECT_EQ(c.expected < 0 ? c.expected : 16 + c.expected, got);
    if (got > 0) {
      EXPECT_EQ(Hex(Bytes(plain.begin(), plain.begin() + got)),
                Hex(Bytes(out.begin(), out.begin() + got)));
    }
  }
}

// Random keys of every length, initial values and lengths against OpenSSL.
TEST(Aes256, AgreesWithOpensslOnRandomInput) {
  dvtest::SeededRun run;
  std::mt19937& rng = run.rng;
  const size_t keySizes[] = {16, 24, 32};
  for (int i = 0; i < 600; ++i) {
    // i % 3 cycles the key sizes 16, 24 and 32, so each is used 200 times.
    const size_t keyBytes = keySizes[i % 3];
    const Bytes key = dvtest::RandomBytes(rng, keyBytes);
    const Bytes iv = dvtest::RandomBytes(rng, 16);
    // Lengths run from 1 to 200. An empty input is left out because padEncrypt returns 0 for it,
    // while OpenSSL's padded CBC returns one full block.
    const Bytes plain = dvtest::RandomBytes(rng, rng() % 200 + 1);
    const Bytes expected = dvtest::OpensslAesCbcEncrypt(key, iv, plain);
    ASSERT_FALSE(expected.empty());

    Aes256 enc, dec;
    ASSERT_EQ(0, Init(enc, Aes256::CBC, Aes256::Encrypt, key, iv.data()));
    ASSERT_EQ(0, Init(dec, Aes256::CBC, Aes256::Decrypt, key, iv.data()));
    // plain.size() + 16 is the largest padded size, which is reached when the length is already a
    // multiple of 16.
    Bytes out(plain.size() + 16);
    const int n = enc.padEncrypt(plain.data(), static_cast<int>(plain.size()), out.data());
    ASSERT_EQ(static_cast<int>(expected.size()), n) << "case " << i;
    out.resize(static_cast<size_t>(n));
    ASSERT_EQ(Hex(expected), Hex(out)) << "case " << i << " key " << Hex(key) << " iv "
                                       << Hex(iv) << " plain " << Hex(plain);
    Bytes back(out.size());
    const int m = dec.padDecrypt(out.data(), n, back.data());
    ASSERT_EQ(static_cast<int>(plain.size()), m) << "case " << i;
    back.resize(static_cast<size_t>(m));
    ASSERT_EQ(Hex(plain), Hex(back)) << "case " << i;
  }
}

// The helpers are AES-256-CBC with a zero initial value.
TEST(Aes256, HelpersAreAes256CbcWithZeroIv) {
  // Adding 1 to the seed gives data different from the in-place test.
  std::mt19937 rng(dvtest::TestSeed() + 1);
  const Bytes key = dvtest::RandomBytes(rng, 32);
  const Bytes plain = dvtest::RandomBytes(rng, 37);
  Aes256 aes;
  Bytes out(48), back(48);
  // The helper takes the 32-byte key directly with no separate init. 37 bytes pad to 48.
  ASSERT_EQ(48, aes.EncryptAES256(reinterpret_cast<const char*>(key.data()),
                                  reinterpret_cast<const char*>(plain.data()), 37,
                                  reinterpret_cast<char*>(out.data())));
  // The helper's output must equal OpenSSL's AES-256-CBC with a zero initial value.
  EXPECT_EQ(Hex(dvtest::OpensslAesCbcEncrypt(key, Bytes(16, 0), plain)), Hex(out));
  // Decryption on the same object strips the 11 padding bytes and returns 37.
  ASSERT_EQ(37, aes.DecryptAES256(reinterpret_cast<const char*>(key.data()),
                                  reinterpret_cast<const char*>(out.data()), 48,
                                  reinterpret_cast<char*>(back.data())));
  back.resize(37);
  EXPECT_EQ(Hex(plain), Hex(back));
}
