// Md4 and Md5: the RFC test suites, the second final block,
// incremental use, and agreement with OpenSSL on random input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "crypto/md4.h"
#include "crypto/md5.h"
#include "tests/crypto/openssl_peer.h"

using dvtest::Bytes;
using dvtest::FromText;
using dvtest::Hex;

namespace {

std::string Md4Hex(const Bytes& in) {
  unsigned char out[16];
  DigestMD4(in.data(), in.size(), out);
  return Hex(out, 16);
}

std::string Md5Hex(const Bytes& in) {
  unsigned char out[16];
  DigestMD5(in.data(), in.size(), out);
  return Hex(out, 16);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char k56[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
static_assert(sizeof k56 == 57, "56 bytes");

// The test suites of RFC 1320 and RFC 1321 (appendix A.5 of each: the same
// inputs), and a 56-byte input that needs a second final block.
struct SuiteCase {
  std::string input;
  const char* md4;
  const char* md5;
};
const SuiteCase kRfcSuite[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "d9130a8164549fe818874806e1c7014b", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9",
     "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "043f8582f241db351ce627e153e7f0e4", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536", "57edf4a22be3c955ac49da2e2107b67a"},
    {k56, "4691a9ec81b1a6bd1ab8557240b245c5", "8215ef0796a20bcaaae116d3876c664a"},
};

// Calls feed(data, n) over `in` in consecutive pieces of `piece` bytes (the
// last one shorter).
template <typename Feed>
void InPieces(const Bytes& in, unsigned piece, Feed feed) {
  for (size_t off = 0; off < in.size(); off += piece)
    feed(in.data() + off, static_cast<unsigned>(std::min<size_t>(piece, in.size() - off)));
}

std::string Md5HexInPieces(const Bytes& in, unsigned piece) {
  Md5Context ctx;
  Md5Init(&ctx);
  InPieces(in, piece, [&](const unsigned char* p, unsigned n) { Md5Update(&ctx, p, n); });
  Md5Final(&ctx);
  return Hex(ctx.digest, 16);
}

std::string Md4HexInPieces(const Bytes& in, unsigned piece) {
  Md4Context ctx;
  Md4Init(&ctx);
  InPieces(in, piece, [&](const unsigned char* p, unsigned n) { Md4Update(&ctx, p, n); });
  unsigned char digest[16];
  Md4Final(digest, &ctx);
  return Hex(digest, 16);
}

// Inputs of the lengths around the block and padding boundaries, each fed in
// pieces of 1 to 70 bytes, give the one-shot digest.
void ExpectPiecesMatchOneShot(std::string (*oneShot)(const Bytes&),
                              std::string (*inPieces)(const Bytes&, unsigned)) {
  std::mt19937 rng(dvtest::TestSeed());
  const Bytes data = dvtest::RandomBytes(rng, 300);
  for (size_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    const Bytes in(data.begin(), data.begin() + len);
    const std::string expected = oneShot(in);
    for (unsigned piece = 1; piece <= 70; ++piece)
      ASSERT_EQ(expected, inPieces(in, piece)) << "length " << len << " piece " << piece;
  }
}

// Random inputs of 0 to 1,099 bytes against OpenSSL's digest.
void ExpectAgreement(std::string (*ours)(const Bytes&), Bytes (*peer)(const Bytes&)) {
  dvtest::SeededRun run;
  std::mt19937& rng = run.rng;
  for (int i = 0; i < 500; ++i) {
    const Bytes in = dvtest::RandomBytes(rng, rng() % 1100);
    ASSERT_EQ(Hex(peer(in)), ours(in)) << "case " << i << " length " << in.size();
  }
}

}  // namespace

// RFC 1320, appendix A.5, and a 56-byte input that needs a second final block.
TEST(Md4, ReproducesRfc1320Suite) {
  for (const SuiteCase& c : kRfcSuite) {
    SCOPED_TRACE("\"" + c.input + "\"");
    EXPECT_EQ(c.md4, Lower(Md4Hex(FromText(c.input))));
  }
}

// RFC 1321, appendix A.5, and the 56-byte input.
TEST(Md5, ReproducesRfc1321Suite) {
  for (const SuiteCase& c : kRfcSuite) {
    SCOPED_TRACE("\"" + c.input + "\"");
    const Bytes in = FromText(c.input);
    EXPECT_EQ(c.md5, Lower(Md5Hex(in)));
    char hex[34];
    std::memset(hex, 'X', sizeof hex);
    DigestMD5Hex(in.data(), in.size(), hex);
    EXPECT_EQ(std::string(c.md5), std::string(hex));  // lower case, terminated
    EXPECT_EQ('X', hex[33]);
  }
}

// Feeding the input in pieces of every size gives the one-shot digest,
// whatever the buffer's fill when a piece arrives.
TEST(Md5, IncrementalUpdatesMatchOneShot) { ExpectPiecesMatchOneShot(Md5Hex, Md5HexInPieces); }

TEST(Md4, IncrementalUpdatesMatchOneShot) { ExpectPiecesMatchOneShot(Md4Hex, Md4HexInPieces); }

TEST(Md5, AgreesWithOpensslOnRandomInput) { ExpectAgreement(Md5Hex, dvtest::OpensslMd5); }

TEST(Md4, AgreesWithOpensslOnRandomInput) {
  ASSERT_TRUE(dvtest::LoadProviders()) << "OpenSSL legacy provider not available";
  ExpectAgreement(Md4Hex, dvtest::OpensslMd4);
}
