// DesCipher: published known answers, parity bits, the decrypting schedule,
// byte order, and agreement with OpenSSL's single DES on random input.

#include "crypto/des.h"

#include <gtest/gtest.h>

#include "tests/crypto/openssl_peer.h"

using dvtest::Bytes;
using dvtest::FromHex;
using dvtest::Hex;

namespace {

Bytes Encrypt(const Bytes& key, const Bytes& in) {
  DesCipher des;
  Bytes out(8);
  des.EncryptDES(key.data(), in.data(), out.data());
  return out;
}

}  // namespace

TEST(DesCipher, ReproducesPublishedKnownAnswers) {
  struct Case {
    const char* source;
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      // The classic "Now is t" example of the DES modes of operation.
      {"Now is t", "0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
      // The widely used worked example of the algorithm's steps.
      {"worked example", "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      // NBS/NIST validation (SP 800-17): variable plaintext.
      {"variable plaintext 1", "0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
      {"variable plaintext 2", "0101010101010101", "4000000000000000", "DD7F121CA5015619"},
      {"variable plaintext 64", "0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
      // Variable key.
      {"variable key 1", "8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
      {"variable key 2", "4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
      // Permutation operation.
      {"permutation 1", "1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
      // Substitution table.
      {"substitution 1", "7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
      {"substitution 2", "0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
      {"zero output", "0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(c.cipher, Hex(Encrypt(FromHex(c.key), FromHex(c.plain))));
  }
}

// The low bit of each key byte is parity and takes no part.
TEST(DesCipher, IgnoresTheParityBitOfEveryKeyByte) {
  const Bytes key = FromHex("0123456789ABCDEF");
  const Bytes plain = FromHex("4E6F772069732074");
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    Bytes flipped = key;
    flipped[i] ^= 1;
    EXPECT_EQ("3FA40E8A984D4815", Hex(Encrypt(flipped, plain)));
    flipped[i] ^= 2;  // any other bit matters
    EXPECT_NE("3FA40E8A984D4815", Hex(Encrypt(flipped, plain)));
  }
}

TEST(DesCipher, DecryptingScheduleInvertsEncryption) {
  std::mt19937 rng(dvtest::TestSeed());
  for (int i = 0; i < 50; ++i) {
    const Bytes key = dvtest::RandomBytes(rng, 8);
    const Bytes plain = dvtest::RandomBytes(rng, 8);
    const Bytes cipher = Encrypt(key, plain);
    DesCipher des;
    des.deskey(key.data(), DesCipher::kDecrypt);
    Bytes back(8);
    des.des(cipher.data(), back.data());
    EXPECT_EQ(Hex(plain), Hex(back)) << "key " << Hex(key);
  }
}

TEST(DesCipher, ScrunchReadsMostSignificantByteFirst) {
  const Bytes in = FromHex("0102030405060708");
  uint32_t words[2] = {0, 0};
  DesCipher::scrunch(in.data(), words);
  EXPECT_EQ(0x01020304u, words[0]);
  EXPECT_EQ(0x05060708u, words[1]);
  Bytes out(8);
  DesCipher::unscrun(words, out.data());
  EXPECT_EQ(Hex(in), Hex(out));
}

TEST(DesCipher, AgreesWithOpensslOnRandomInput) {
  ASSERT_TRUE(dvtest::LoadProviders()) << "OpenSSL legacy provider not available";
  dvtest::SeededRun run;
  std::mt19937& rng = run.rng;
  for (int i = 0; i < 1000; ++i) {
    const Bytes key = dvtest::RandomBytes(rng, 8);
    const Bytes plain = dvtest::RandomBytes(rng, 8);
    const Bytes expected = dvtest::OpensslDesEcb(key, plain);
    ASSERT_EQ(8u, expected.size());
    ASSERT_EQ(Hex(expected), Hex(Encrypt(key, plain)))
        << "case " << i << " key " << Hex(key) << " plain " << Hex(plain);
  }
}
