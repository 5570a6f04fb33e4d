// The parameter block as built, its lookups and the reading of it into the
// stamped server value.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "state/params.h"
#include "state/account_texts.h"
#include "net/tls_channel.h"
#include "tests/support/bytes.h"

namespace {

using dvtest::SpacedHex;

// Each case reads blocks into its own value, as the road does once.
class StampedServerTest : public ::testing::Test {
 protected:
  // Reads `block` into server_; whether it has a server address.
  bool Load(const char* block, const ProxySetting& proxy = ProxySetting()) {
    server_ = ReadStampedServer(block, proxy);
    return server_.hasAddress;
  }
  StampedServer server_;
};

// The block built independently of the program's own definition.
std::string ExpectedBlock() {
  const std::string filler = "QWERTYUIOPASDFGHJKLZ";
  std::string b(4096, '\0');
  for (int i = 0; i < 1224; ++i) b[i] = filler[i % 20];
  const std::string text = "url(https://diroverizo.example/)own()";
  b.replace(0, text.size(), text);
  b.replace(40, text.size(), text);
  return b;
}

TEST(ParamBlock, BuiltBytesAreExact) {
  const std::string expected = ExpectedBlock();
  const std::string actual(ParamBlock(), kParamBlockSize);
  ASSERT_EQ(ParamBlock(), const_cast<const char*>(stampedParameterBlock));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(expected[i], actual[i]) << "first difference at byte " << i << ": expected "
                                      << SpacedHex(expected.substr(i, 16)) << " actual "
                                      << SpacedHex(actual.substr(i, 16));
  }
  EXPECT_EQ("KLZ", actual.substr(37, 3));
  EXPECT_EQ("KLZ", actual.substr(77, 3));
  EXPECT_EQ("QWER", actual.substr(1220, 4));
  EXPECT_EQ(std::string(4096 - 1224, '\0'), actual.substr(1224));
}

TEST(ParamBlock, BytesStandVerbatimInTheProgramFile) {
  std::ifstream f("/proc/self/exe", std::ios::binary);
  ASSERT_TRUE(f);
  const std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The text part and the first zeros after it: what the server looks for
  // and rewrites.
  const std::string block = ExpectedBlock().substr(0, 1300);
  const std::size_t at = file.find(block);
  ASSERT_NE(std::string::npos, at);
  EXPECT_EQ(std::string::npos, file.find(block, at + 1)) << "the block must stand in the file once";
}

struct LookupCase {
  const char* text;
  const char* name;
  const char* expected;  // null: not found
};

TEST(GetParam, LooksUpValuesAsTheBlockWritesThem) {
  const LookupCase cases[] = {
      {"url(https://diroverizo.example/)own()KLZurl(https://diroverizo.example/)own()KLZQWER",
       "url", "https://diroverizo.example/"},
      {"url(https://diroverizo.example/)own()KLZ", "own", nullptr},
      // An occurrence right after a letter or digit is part of another word.
      {"KLZurl(http://a.example/)", "url", nullptr},
      {"myurl(http://bad.example/)url(http://good.example/)", "url", "http://good.example/"},
      {"9url(bad)url(good)", "url", "good"},
      {"-url(v)", "url", "v"},
      // Names match in any case; values keep theirs.
      {"URL(Http://MiXed.Example/)", "url", "Http://MiXed.Example/"},
      {"OWN(123)", "own", "123"},
      {"url(x)", "URL", "x"},
      // The first close character ends the value; none runs to the end.
      {"url(http://a.example/", "url", "http://a.example/"},
      {"url(a)b)", "url", "a"},
      {"url(first)url(second)", "url", "first"},
      {"own()", "own", nullptr},
      {"url(x)", "own", nullptr},
      {"url", "url", nullptr},
  };
  for (const LookupCase& c : cases) {
    char* out = nullptr;
    const bool found = GetParam(c.text, c.name, &out, '(', ')');
    EXPECT_EQ(c.expected != nullptr, found) << c.text << " / " << c.name;
    if (c.expected) {
      ASSERT_NE(nullptr, out) << c.text;
      EXPECT_STREQ(c.expected, out) << c.text;
    } else {
      EXPECT_EQ(nullptr, out) << c.text;
    }
    std::free(out);
  }
}

TEST(GetParam, RejectedArgumentsLeaveTheResultUntouched) {
  char* held = static_cast<char*>(std::malloc(4));
  std::strcpy(held, "old");
  char* out = held;
  EXPECT_FALSE(GetParam(nullptr, "url", &out, '(', ')'));
  EXPECT_FALSE(GetParam("", "url", &out, '(', ')'));
  EXPECT_FALSE(GetParam("url(x)", nullptr, &out, '(', ')'));
  EXPECT_FALSE(GetParam("url(x)", "", &out, '(', ')'));
  EXPECT_EQ(held, out);
  // A real lookup releases what the result held (the leak checker sees a
  // missing release), also when the name is missing.
  EXPECT_FALSE(GetParam("own(1)", "url", &out, '(', ')'));
  EXPECT_EQ(nullptr, out);
  out = static_cast<char*>(std::malloc(4));
  EXPECT_TRUE(GetParam("own(1)", "own", &out, '(', ')'));
  EXPECT_STREQ("1", out);
  std::free(out);
}

TEST(GetParam, LongValueIsCopiedWhole) {
  const std::string value(5000, 'v');
  const std::string text = "url(" + value + ")";
  char* out = nullptr;
  ASSERT_TRUE(GetParam(text.c_str(), "url", &out, '(', ')'));
  EXPECT_EQ(value, out);
  std::free(out);
}

TEST(ParseNode, KeepsTheHostPart) {
  const struct {
    const char* url;
    const char* host;
    bool https;
  } cases[] = {
      {"https://diroverizo.example/", "diroverizo.example", true},
      {"HTTPS://Node.Example:8443/x", "Node.Example:8443", true},
      {"http://Host.Example:8080/path/x?y=1", "Host.Example:8080", false},
      {"http://h", "h", false},
      {"http://a.example/b//c", "a.example", false},
      // Without "//" the whole value is the host, up to a "/".
      {"bare.example", "bare.example", false},
      {"bare.example:81/path", "bare.example:81", false},
      {"https:///", "", true},
      {"httpsx://h/", "h", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // An exact-size heap copy, worked on in place.
    char* buf = static_cast<char*>(std::malloc(std::strlen(c.url) + 1));
    std::strcpy(buf, c.url);
    int32_t port = 0;
    bool https = !c.https;
    ParseNode(buf, buf, &port, &https);
    EXPECT_STREQ(c.host, buf);
    EXPECT_EQ(c.https ? 443 : 80, port);
    EXPECT_EQ(c.https, https);
    std::free(buf);
  }
}

TEST(ParseNode, UrlsOfAnyLengthStayInTheirBuffer) {
  for (std::size_t n : {1023u, 1024u, 1025u, 5000u}) {
    const std::string host(n, 'h');
    const std::string url = "http://" + host + "/p";
    std::vector<char> buf(url.begin(), url.end());
    buf.push_back('\0');
    int32_t port = 0;
    ParseNode(buf.data(), buf.data(), &port);
    EXPECT_EQ(host, buf.data()) << n;
    std::vector<char> separate(url.size() + 1, 'x');
    ParseNode(url.c_str(), separate.data(), &port);
    EXPECT_EQ(host, separate.data()) << n;
  }
}

TEST(ParseNode, NullArgumentsWriteNothing) {
  char host[8] = "keep";
  int32_t port = 0;
  ParseNode(nullptr, host, &port);
  EXPECT_STREQ("keep", host);
  ParseNode("http://a/", nullptr, &port);
}

using ReadStampedServerTest = StampedServerTest;

// The block's reader alone: a block without a server address is reported
// by the result (the road's front end shows the alert, InstallEnd::kNoServer).
using ReadStampedServerBlock = StampedServerTest;

TEST_F(ReadStampedServerBlock, BuiltBlockYieldsTheDefaultHost) {
  ASSERT_TRUE(Load(ParamBlock()));
  EXPECT_EQ("diroverizo.example", server_.nodeHost);
  EXPECT_EQ("diroverizo.example", server_.centralNodeHost);
  // The built URL is https: every request goes over TLS to port 443.
  EXPECT_EQ(443, server_.nodePort);
  EXPECT_EQ(443, server_.centralNodePort);
  EXPECT_TRUE(server_.targets.node.https);
  EXPECT_TRUE(server_.targets.central.https);
  EXPECT_EQ(443, server_.targets.node.port);
  EXPECT_EQ("0", server_.ownerId);
  EXPECT_FALSE(server_.hasPackageDigest);
}

TEST_F(ReadStampedServerBlock, StampedTextYieldsHostWithPortAndOwner) {
  ASSERT_TRUE(Load("url(http://Node.Example:8081/main/)OWN(123)\0QWER"));
  EXPECT_EQ("Node.Example:8081", server_.nodeHost);
  EXPECT_EQ("Node.Example:8081", server_.centralNodeHost);
  // The port the URL names is the one requests go to.
  EXPECT_EQ(8081, server_.nodePort);
  EXPECT_EQ(8081, server_.centralNodePort);
  EXPECT_FALSE(server_.targets.node.https);
  EXPECT_FALSE(server_.targets.central.https);
  EXPECT_EQ("node.example", server_.targets.node.host);
  EXPECT_EQ(8081, server_.targets.node.port);
  EXPECT_EQ("http://Node.Example:8081/x", server_.targets.node.Url("x"));
  EXPECT_EQ("123", server_.ownerId);
}

TEST_F(ReadStampedServerBlock, Sha256EntrySetsThePackageDigest) {
  const std::string hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const struct {
    std::string block;
    bool present;
    bool valid;
  } cases[] = {
      {"url(https://n.example/)own(1)sha256(" + hex + ")", true, true},
      {"url(https://n.example/)SHA256(" + hex + ")own(1)", true, true},
      {"url(https://n.example/)own(1)", false, false},
      {"url(https://n.example/)own(1)sha256()", false, false},
      // Not 64 hex digits: present, but matching no package.
      {"url(https://n.example/)own(1)sha256(" + hex.substr(1) + ")", true, false},
      {"url(https://n.example/)own(1)sha256(" + hex + "00)", true, false},
      {"url(https://n.example/)own(1)sha256(zz" + hex.substr(2) + ")", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    ASSERT_TRUE(Load(c.block.c_str()));
    EXPECT_EQ(c.present, server_.hasPackageDigest);
    EXPECT_EQ(443, server_.nodePort);
    if (c.valid) {
      EXPECT_EQ(0xba, server_.packageDigest[0]);
      EXPECT_EQ(0xad, server_.packageDigest[31]);
    } else {
      EXPECT_EQ(std::string(32, '\0'),
                std::string(reinterpret_cast<const char*>(server_.packageDigest), 32));
    }
  }
}

TEST_F(ReadStampedServerBlock, MissingServerIsReportedAndTheOwnerStillRead) {
  for (const char* block : {"own(42)", "url()own(42)", "KLZurl(http://x/)own(42)", "url(https:///)own(42)"}) {
    EXPECT_FALSE(Load(block)) << block;
    EXPECT_EQ("", server_.nodeHost) << block;
    EXPECT_EQ("", server_.centralNodeHost) << block;
    EXPECT_EQ("42", server_.ownerId) << block;
  }
}

TEST_F(ReadStampedServerTest, MissingServerIsReportedWithoutAnyText) {
  EXPECT_FALSE(Load("nothing here"));
  EXPECT_EQ("0", server_.ownerId);
}

TEST_F(ReadStampedServerTest, OwnerIsCutToTheWidthTheSettingsFileHolds) {
  const std::string longOwner(5000, '7');
  const std::string longBlock = "url(http://a/)own(" + longOwner + ")";
  for (const std::string& block : {std::string("url(http://a/)own(5)"), std::string("url(http://a/)"),
                                   std::string("url(http://a/)own()"), longBlock}) {
    ASSERT_TRUE(Load(block.c_str()));
    EXPECT_LE(server_.ownerId.size(), kTextLarge - 1u);
    EXPECT_LE(server_.ownerId.size(), std::size_t{kOwnerIdChars});
    if (block == longBlock) {
      EXPECT_EQ(longOwner.substr(0, kTextLarge - 1), server_.ownerId);
    }
  }
}

TEST_F(ReadStampedServerTest, UrlOfManyThousandCharacters) {
  const std::string host(5000, 'n');
  const std::string block = "url(http://" + host + "/path)own(1)";
  ASSERT_TRUE(Load(block.c_str()));
  EXPECT_EQ(host, server_.nodeHost);
  EXPECT_EQ(host, server_.centralNodeHost);
}

// A port that no request can go to is no server address: the program stops
// at start-up instead of failing every request later.
TEST_F(ReadStampedServerBlock, UnusablePortRefusesTheBlock) {
  for (const char* block : {"url(http://node:0/)own(3)", "url(https://node:65536/)own(3)",
                            "url(http://node:8o8o/)own(3)", "url(http://node:/)own(3)"}) {
    SCOPED_TRACE(block);
    ASSERT_TRUE(Load("url(http://before:81/)"));
    EXPECT_FALSE(Load(block));
    EXPECT_EQ("", server_.nodeHost);
    EXPECT_FALSE(server_.targets.node.Valid());
    EXPECT_FALSE(server_.targets.central.Valid());
    EXPECT_EQ("3", server_.ownerId);
  }
}

TEST_F(ReadStampedServerTest, ReadingTwiceReplacesTheTexts) {
  ASSERT_TRUE(Load("url(http://first/)own(1)"));
  ASSERT_TRUE(Load("url(http://second/)own(2)"));
  EXPECT_EQ("second", server_.nodeHost);
  EXPECT_EQ("second", server_.centralNodeHost);
  EXPECT_EQ("2", server_.ownerId);
}

// The proxy of both targets is chosen from the setting the reader is given
// (no_proxy honoured), and the setting is kept with them for the removal
// notice; without one, the requests go straight to the server.
TEST_F(ReadStampedServerTest, TargetsTakeTheirProxyFromTheGivenSetting) {
  ProxySetting setting;
  ASSERT_TRUE(ParseProxyUrl("http://proxy.corp:3128", &setting.https));
  setting.http = setting.https;
  setting.noProxy = ParseNoProxy("direct.example");
  setting.source = "--proxy";
  const struct {
    const char* block;
    bool withSetting;
    const char* proxy;  // "" for none
  } cases[] = {
      {"url(https://node.example/)own(1)", true, "proxy.corp:3128"},
      {"url(http://node.example/)own(1)", true, "proxy.corp:3128"},
      {"url(https://direct.example/)own(1)", true, ""},
      {"url(https://node.example/)own(1)", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.block) + (c.withSetting ? " with a proxy" : " without"));
    ASSERT_TRUE(c.withSetting ? Load(c.block, setting)
                              : Load(c.block));
    const ServerTargets& server = server_.targets;
    EXPECT_EQ(c.proxy, server.node.proxy.Set() ? server.node.proxy.Describe() : "");
    EXPECT_EQ(c.proxy, server.central.proxy.Set() ? server.central.proxy.Describe() : "");
    EXPECT_EQ(c.withSetting ? "--proxy" : "", server.proxy.source);
  }
}

// The pin entry sets the pin of the requests' target (never the TLS client's
// policy); one that is not 64 hex digits stops the program as an
// unusable block does.
TEST_F(ReadStampedServerBlock, PinEntrySetsTheTlsPin) {
  const std::string hex = "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100";
  const unsigned char expected[32] = {
      0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
      0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
  ASSERT_TRUE(Load(("url(https://node/)PIN(" + hex + ")own(7)").c_str()));
  ASSERT_TRUE(server_.targets.node.hasPin);
  ASSERT_TRUE(server_.targets.central.hasPin);
  EXPECT_EQ(SpacedHex(std::string(reinterpret_cast<const char*>(expected), 32)),
            SpacedHex(std::string(reinterpret_cast<const char*>(server_.targets.node.pin), 32)));
  // The pin travels with the targets; their shared TLS client keeps the
  // default policy, without a pin.
  ASSERT_NE(nullptr, server_.targets.node.tls);
  EXPECT_EQ(server_.targets.node.tls, server_.targets.central.tls);
  EXPECT_FALSE(server_.targets.node.tls->Policy().hasPin);
  EXPECT_EQ("node", server_.nodeHost);

  // A later block without a pin (or with an empty one) clears it.
  for (const char* block : {"url(https://node/)own(7)", "url(https://node/)pin()own(7)"}) {
    SCOPED_TRACE(block);
    ASSERT_TRUE(Load(("url(https://node/)PIN(" + hex + ")").c_str()));
    EXPECT_TRUE(Load(block));
    EXPECT_FALSE(server_.targets.node.hasPin);
  }
}

TEST_F(ReadStampedServerBlock, UnreadablePinRefusesTheBlock) {
  const std::string hex64(64, 'a');
  const std::vector<std::string> pins = {
      hex64.substr(1),                 // 63 digits
      hex64 + "a",                     // 65 digits
      hex64.substr(1) + "g",           // not a hex digit
      " " + hex64.substr(1),           // a space
      hex64.substr(2) + ":a",          // a separator
  };
  for (const std::string& pin : pins) {
    SCOPED_TRACE(pin);
    EXPECT_FALSE(Load(("url(https://node/)pin(" + pin + ")own(9)").c_str()));
    EXPECT_EQ("", server_.nodeHost);
    EXPECT_EQ("", server_.centralNodeHost);
    EXPECT_FALSE(server_.targets.node.Valid());
    EXPECT_FALSE(server_.targets.node.hasPin);
    EXPECT_EQ("9", server_.ownerId);
  }
}

// The value before any block is read: no address, the ports the settings
// file has always named without one, the owner "0", no digest.
TEST(StampedServerValue, StartsWithoutAnAddress) {
  const StampedServer server;
  EXPECT_FALSE(server.hasAddress);
  EXPECT_EQ(80, server.nodePort);
  EXPECT_EQ(80, server.centralNodePort);
  EXPECT_EQ("0", server.ownerId);
  EXPECT_FALSE(server.hasPackageDigest);
  EXPECT_FALSE(server.targets.node.Valid());
  // The keys are constants.
  EXPECT_EQ(0, std::memcmp(kEncryptKeyW, u"qorvantimel", sizeof u"qorvantimel"));
  EXPECT_EQ(0, std::memcmp(kDefaultPwdW, u"plumvexorinated", sizeof u"plumvexorinated"));
}

}  // namespace
