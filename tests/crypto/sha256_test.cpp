// Sha256: the FIPS 180-4 example messages, the padding boundaries, input in
// pieces of every size, agreement with OpenSSL on random input, and the hex
// form that the parameter block carries.

#include "crypto/sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/crypto/openssl_peer.h"

using dvtest::Bytes;
using dvtest::FromText;
using dvtest::Hex;

namespace {
std::string ShaHex(const Bytes& in, Sha256Code code = Sha256Code::kFastest) {
  unsigned char out[kSha256Size];
  Sha256::Digest(in.data(), in.size(), out, code);
  return Hex(out, kSha256Size);
}
}  // namespace

// FIPS 180-4 examples (one block, two blocks, a million "a") and the empty
// message.
TEST(Sha256, ReproducesTheStandardsExamples) {
  const struct {
    Bytes input;
    const char* digest;
  } cases[] = {
      {FromText(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {FromText("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {FromText("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {Bytes(1000000, 'a'), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(ShaHex(c.input), c.digest);
  }
}

// Lengths around the 55/56/64-byte padding limits, and the same bytes fed in
// pieces of every size from 1 to 130, agree with OpenSSL.
TEST(Sha256, AgreesWithOpensslAtBlockBoundariesAndInPieces) {
  std::mt19937 rng(dvtest::TestSeed());
  const Bytes data = dvtest::RandomBytes(rng, 300);
  for (size_t n : {0u, 1u, 54u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    SCOPED_TRACE(n);
    Bytes in(data.begin(), data.begin() + n);
    EXPECT_EQ(ShaHex(in), Hex(dvtest::OpensslSha256(in)));
  }
  const std::string whole = Hex(dvtest::OpensslSha256(data));
  Sha256 sha;
  for (size_t piece = 1; piece <= 130; ++piece) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    sha.Reset();
    for (size_t at = 0; at < data.size(); at += piece)
      sha.Update(data.data() + at, std::min(piece, data.size() - at));
    unsigned char out[kSha256Size];
    sha.Final(out);
    EXPECT_EQ(Hex(out, kSha256Size), whole);
  }
}

// Both block functions, the processor's SHA instructions (where it has
// them) and the portable code, agree with OpenSSL.
TEST(Sha256, AgreesWithOpensslOnRandomInputOnEveryBlockFunction) {
  for (bool portable : {false, true}) {
    const Sha256Code code = portable ? Sha256Code::kPortable : Sha256Code::kFastest;
    const bool instructions = Sha256(code).UsesProcessorInstructions();
    SCOPED_TRACE(instructions ? "SHA instructions" : "portable code");
    EXPECT_FALSE(portable && instructions);
    EXPECT_EQ(!portable && Sha256::ProcessorInstructionsAvailable(), instructions);
    std::mt19937 rng(dvtest::TestSeed() + 3);
    for (int i = 0; i < 500; ++i) {
      const Bytes in = dvtest::RandomBytes(rng, rng() % 3000);
      ASSERT_EQ(Hex(dvtest::OpensslSha256(in)), ShaHex(in, code))
          << "case " << i << " length " << in.size();
    }
    EXPECT_EQ(ShaHex(Bytes(1000000, 'a'), code),
              "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0");
  }
}

TEST(ParseSha256Hex, TakesExactlySixtyFourHexDigits) {
  const std::string good = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  unsigned char out[kSha256Size];
  ASSERT_TRUE(ParseSha256Hex(good.c_str(), out));
  char back[2 * kSha256Size + 1];
  FormatSha256Hex(out, back);
  EXPECT_EQ(std::string(back), good);
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(ParseSha256Hex(upper.c_str(), out));

  const std::string bad[] = {"", good.substr(0, 63), good + "0", good.substr(0, 63) + "g",
                             " " + good.substr(1), good.substr(0, 10) + "-" + good.substr(11)};
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    unsigned char kept[kSha256Size];
    std::memset(kept, 0x5a, sizeof kept);
    EXPECT_FALSE(ParseSha256Hex(text.c_str(), kept));
    EXPECT_EQ(kept[0], 0x5a);  // untouched on failure
  }
  EXPECT_FALSE(ParseSha256Hex(nullptr, out));
}
