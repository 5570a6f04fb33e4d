// Request framing: checksum, form fields, answer reader, decoding, and the
// single POST against loopback servers.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "state/account_texts.h"
#include "loopback_server.h"
#include "net/download.h"
#include "protocol/request.h"
#include "net/request_target.h"
#include "protocol/web_params.h"
#include "protocol_test_util.h"
#include "util/simple_buffer.h"

namespace {

TEST(GeneratePSUM, WeighsEachByteByItsIndexModulo256) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"abc", 40},  // 0*97 + 1*98 + 2*99 = 296
      {"", 0},
      {"x", 0},
      {nullptr, 0},
      {"\x01\xff", 255},       // bytes above 127 count as 0..255
      {"\x01\x80\x80", 128},   // 128 + 256
  };
  // An empty or one-byte text has only index 0 and so sums to 0; a null text also gives 0.
  for (const auto& c : cases) EXPECT_EQ(c.expected, GeneratePSUM(c.text)) << (c.text ? c.text : "(null)");

  // The reference adds i * byte in unsigned arithmetic and reduces modulo 256 once at the end. The
  // sum stays within unsigned range for 5000 bytes.
  std::string longText;
  unsigned reference = 0;
  for (unsigned i = 0; i < 5000; ++i) {
    const unsigned char b = static_cast<unsigned char>(33 + (i * 7) % 90);
    longText.push_back(static_cast<char>(b));
    reference += i * b;
  }
  EXPECT_EQ(static_cast<int>(reference % 256), GeneratePSUM(longText.c_str()));
}

class AddParamPostTest : public ProtocolStateTest {};

TEST_F(AddParamPostTest, AppendsNameAndEncryptedValue) {
  const std::string digest(48, 'A');
  const struct {
    const char* name;
    std::string value;
    bool more;
    std::size_t hexDigits;
  } cases[] = {
      {"pad", "", false, 0},
      {"lang", "EN", true, 32},
      {"c", "x", false, 32},                          // 2 bytes pad to one block
      {"v", std::string(16, 'q'), true, 96},          // 32 bytes plus a padding block
      {"password", digest, true, 224},                // 96 bytes pad to 112
      {"big", std::string(5000, 'z'), false, 20032},  // 10000 bytes + 16 of padding
  };
  // An empty value adds only "pad=" with no hex digits, the one case where no padding block is
  // added.
  for (const auto& c : cases) {
    std::string body = "x=1&";
    AddParamPost(&body, c.name, c.value.c_str(), c.more);
    const std::string prefix = std::string("x=1&") + c.name + "=";
    ASSERT_EQ(0u, body.compare(0, prefix.size(), prefix)) << body.substr(0, 40);
    std::string hex = body.substr(prefix.size());
    // With more set, the field ends with '&' for the next field; that '&' is stripped before the
    // digits are counted.
    if (c.more) {
      ASSERT_FALSE(hex.empty());
      EXPECT_EQ('&', hex.back()) << c.name;
      hex.pop_back();
    }
    EXPECT_EQ(c.hexDigits, hex.size()) << c.name;
    // Digits must be upper-case hex, although ExtractInformation also accepts lower case when it
    // reads.
    for (char ch : hex) ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(ch)) || (ch >= 'A' && ch <= 'F')) << c.name;
    EXPECT_EQ(c.value, DecryptForTest(hex)) << c.name;
  }
}

TEST_F(AddParamPostTest, NullArgumentsAddNothing) {
  std::string body = "a=";
  // Each null argument on its own must leave the body as it was, and a null body must simply be
  // ignored.
  AddParamPost(nullptr, "n", "v", true);
  AddParamPost(&body, nullptr, "v", true);
  AddParamPost(&body, "n", nullptr, true);
  EXPECT_EQ("a=", body);
}

TEST_F(AddParamPostTest, BytesAboveAsciiTravelAsTheirSignExtendedUnits) {
  std::string body;
  // 0xE9 is negative as a signed char; the round trip must still give back the same byte.
  // substr(5) skips "name=".
  AddParamPost(&body, "name", "Jos\xe9", false);
  EXPECT_EQ("Jos\xe9", DecryptForTest(body.substr(5)));
}

TEST(WebParams, LooksUpNamesOnTheirOwnLines) {
  const struct {
    const char* text;
    const char* name;
    const char* expected;  // null: not found
  } cases[] = {
      {"#USRID=1234\r\n#OWNID=99\r\n", "USRID", "1234"},
      {"#USRID=1234\r\n#OWNID=99\r\n", "OWNID", "99"},
      {"#USRID=1234\r\n#OWNID=99", "OWNID", nullptr},  // no CR after the value
      {"#USRID=1234\r\n#OWNID=99\r", "OWNID", "99"},   // the CR alone ends it
      {"#USRID=5\r\n", "ID", nullptr},                 // "#" keeps tails apart
      {"#USRID=5\r\n", "usrid", nullptr},              // case-sensitive
      {"#MSG=\r\n", "MSG", ""},
      {"#A=1\r\n#A=2\r\n", "A", "1"},
      {"#A=x=y #B=z\r\n", "A", "x=y #B=z"},
      {"#A=x=y #B=z\r\n", "B", "z"},
      {"", "A", nullptr},
      {"#A=1\r\n", "", nullptr},
  };
  // A name matches "#NAME=" anywhere in the text, as B found inside A's value shows, and its value
  // runs to the next CR. A repeated name gives its first value. The value is heap text the case
  // frees, and free(nullptr) is harmless when nothing is found.
  for (const auto& c : cases) {
    WebParams params;
    EXPECT_TRUE(params.LoadParamsFromBuffer(c.text));
    char* value = params.GetStringValue(c.name);
    if (c.expected) {
      ASSERT_NE(nullptr, value) << c.text << " / " << c.name;
      EXPECT_STREQ(c.expected, value) << c.text << " / " << c.name;
    } else {
      EXPECT_EQ(nullptr, value) << c.text << " / " << c.name;
    }
    std::free(value);
  }
}

TEST(WebParams, NothingLoadedOrOverlongNameFindsNothing) {
  WebParams params;
  EXPECT_EQ(nullptr, params.GetStringValue("A"));
  // A 252-character name still matches, while a 253-character name is never found even though it
  // is present.
  const std::string name252(252, 'N'), name253(253, 'N');
  const std::string text = "#" + name252 + "=v\r\n#" + name253 + "=w\r\n";
  params.LoadParamsFromBuffer(text.c_str());
  char* v = params.GetStringValue(name252.c_str());
  ASSERT_NE(nullptr, v);
  EXPECT_STREQ("v", v);
  std::free(v);
  EXPECT_EQ(nullptr, params.GetStringValue(name253.c_str()));
  EXPECT_EQ(nullptr, params.GetStringValue(nullptr));
}

TEST(WebParams, ReloadReplacesTheText) {
  WebParams params;
  params.LoadParamsFromBuffer("#A=1\r\n");
  params.LoadParamsFromBuffer("#B=2\r\n");
  EXPECT_EQ(nullptr, params.GetStringValue("A"));
  char* b = params.GetStringValue("B");
  ASSERT_NE(nullptr, b);
  EXPECT_STREQ("2", b);
  std::free(b);
}

class ExtractInformationTest : public ProtocolStateTest {};

TEST_F(ExtractInformationTest, DecryptsOrReportsWhyNot) {
  const std::string plain = "#USRID=1234\r\n#OWNID=99\r\n";
  const std::string hex = EncryptForTest(plain);
  // Lower-case hex must decode just like upper-case hex.
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const struct {
    std::string body;
    bool result;
    std::string text;
  } cases[] = {
      {hex, true, plain},
      {lower, true, plain},
      {hex.substr(1), false, "untouched"},            // odd length
      {hex.substr(0, 30), true, ""},                 // not whole blocks
      {EncryptForTest(plain, u"otherkey"), true, ""},  // another key
      {hex + "\r\n", true, ""},                      // trailing line break
      {"", false, "untouched"},                      // no hex digits at all
  };
  // True with empty text means the hex was read but decryption gave no usable text. False means no
  // hex was taken and out keeps its old contents.
  for (const auto& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(c.result, ExtractInformation(c.body.c_str(), &out)) << c.body;
    EXPECT_EQ(c.text, out) << c.body;
  }
}

class ParseResponseParamTest : public ProtocolStateTest {};

TEST_F(ParseResponseParamTest, ResultIsPresenceAgainstExpectation) {
  WebParams params;
  params.LoadParamsFromBuffer("#MSG=denied\r\n#USRID=77\r\n");
  const struct {
    const char* name;
    bool expected;
    bool result;
    const char* dst;  // what dst holds afterwards
  } cases[] = {
      {"USRID", true, true, "77"},
      {"SRVID", true, false, "old"},
      {"MSG", false, false, "denied"},
      {"CODE", false, true, "old"},
  };
  // Statuses of the test's own: the one left before, the one handed in.
  const RequestStatus kEarlierStatus = RequestStatus::kNoText;
  const RequestStatus kGivenStatus = RequestStatus::kNotHex;
  // A field whose presence matches the expectation leaves the earlier status. Any mismatch writes
  // the given status: an expected field that is missing, or an unexpected one that is present. dst
  // is filled whenever the field is present, even when it was not expected, as MSG shows.
  for (const auto& c : cases) {
    char dst[16] = "old";
    RequestResult result;
    result.status = kEarlierStatus;
    EXPECT_EQ(c.result, ParseResponseParam(&params, c.name, dst, sizeof dst, c.expected,
                                           kGivenStatus, &result))
        << c.name;
    EXPECT_STREQ(c.dst, dst) << c.name;
    EXPECT_EQ(c.result ? kEarlierStatus : kGivenStatus, result.status) << c.name;
  }
}

TEST_F(ParseResponseParamTest, LongValueIsCutToTheDestination) {
  WebParams params;
  const std::string text = "#USRID=" + std::string(5000, '5') + "\r\n";
  params.LoadParamsFromBuffer(text.c_str());
  // An exact-size heap destination, so the address checker sees any overrun.
  char* dst = static_cast<char*>(std::malloc(kTextLarge));
  RequestResult result;
  EXPECT_TRUE(ParseResponseParam(&params, "USRID", dst, kTextLarge, true, RequestStatus::kMissingKey,
                                 &result));
  // kTextLarge - 1 characters plus the terminator fill the buffer exactly.
  EXPECT_EQ(std::string(kTextLarge - 1, '5'), dst);
  std::free(dst);
}

class EncryptStringTest : public ProtocolStateTest {};

TEST_F(EncryptStringTest, WritesFortyEightUpperCaseHexDigits) {
  std::u16string longText(5000, u'p');
  const char16_t* texts[] = {u"", u"p", u"secret", longText.c_str()};
  std::string seen[4];
  // out is 8 bytes longer than kDigestTextSize and filled with '#' first, so any write past the
  // digest text would show at out[kDigestTextSize].
  for (int i = 0; i < 4; ++i) {
    char out[kDigestTextSize + 8];
    std::memset(out, '#', sizeof out);
    EncryptString(texts[i], out);
    ASSERT_EQ(48u, std::strlen(out)) << i;
    for (int k = 0; k < 48; ++k)
      ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(out[k])) || (out[k] >= 'A' && out[k] <= 'F'));
    EXPECT_EQ('#', out[kDigestTextSize]) << "nothing written past the 49 bytes";
    seen[i] = out;
  }
  // Distinct inputs must give distinct digests, and encrypting "secret" again must give the same
  // 48 digits.
  for (int i = 0; i < 4; ++i)
    for (int k = i + 1; k < 4; ++k) EXPECT_NE(seen[i], seen[k]) << i << " " << k;
  char again[kDigestTextSize];
  EncryptString(u"secret", again);
  EXPECT_EQ(seen[2], again);
  char nullOut[kDigestTextSize] = "x";
  // A null text yields an empty string, not 48 digits.
  EncryptString(nullptr, nullOut);
  EXPECT_STREQ("", nullOut);
}

class SendRequestViaSocketTest : public ProtocolStateTest {
 protected:
  // The target of an address ("http://127.0.0.1:PORT/").
  static RequestTarget Target(const std::string& address) {
    // EXPECT_TRUE records a parse failure, but the target is still returned and the case runs on.
    RequestTarget t;
    EXPECT_TRUE(ParseRequestUrl(address.c_str(), &t)) << address;
    return t;
  }
};

TEST_F(SendRequestViaSocketTest, PostsTheBodyToTheBuiltUrl) {
  LoopbackServer server([](const RecordedRequest&) { return std::string("ANSWER"); });
  ByteBuffer response;
  // response starts with stale bytes; the check below shows they are replaced and not appended to.
  response.Add("stale");
  const std::string node = server.host();
  const RequestResult sent = SendRequestViaSocket(
      Target("http://" + node + "/"), "main/interfaces/x.asp?ran=1&psum=2", "a=1&b=", &response);
  ASSERT_TRUE(sent.Accepted());
  EXPECT_EQ(kRequestOk, sent.Code());
  EXPECT_EQ("ANSWER", std::string(response.data(), response.size()));
  const auto reqs = server.requests();
  ASSERT_EQ(1u, reqs.size());
  // The request line carries the absolute URL (scheme, host and path), not only the path.
  EXPECT_EQ("POST http://" + node + "/main/interfaces/x.asp?ran=1&psum=2 HTTP/1.0", reqs[0].requestLine);
  EXPECT_EQ("a=1&b=", reqs[0].body);
}

TEST_F(SendRequestViaSocketTest, FailuresLeaveTheTransportCode) {
  RefusingPort refused;
  ByteBuffer response;
  const std::string node = refused.host();
  RequestResult sent = SendRequestViaSocket(Target("http://" + node + "/"), "p", "a=", &response);
  EXPECT_FALSE(sent.Accepted());
  EXPECT_EQ(DL_NOCONNECT, sent.Code());
  // A default RequestTarget has nowhere to connect and reports the same DL_NOCONNECT as a refused
  // port.
  sent = SendRequestViaSocket(RequestTarget(), "p", "a=", &response);
  EXPECT_FALSE(sent.Accepted());
  EXPECT_EQ(DL_NOCONNECT, sent.Code());
}

TEST_F(SendRequestViaSocketTest, SilentServerTimesOutAfterTheGivenWait) {
  SilentPort silent;
  ByteBuffer response;
  const std::string node = silent.host();
  const auto start = std::chrono::steady_clock::now();
  const RequestResult sent =
      SendRequestViaSocket(Target("http://" + node + "/"), "p", "a=", &response, 300);
  EXPECT_FALSE(sent.Accepted());
  EXPECT_EQ(DL_TIMEOUT, sent.Code());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// https: never a plain byte of the request to the server, whatever the TLS
// channel makes of a server that speaks plain HTTP.
TEST_F(SendRequestViaSocketTest, HttpsNodeIsNeverAskedInPlainHttp) {
  LoopbackServer server([](const RecordedRequest&) { return std::string("ANSWER"); });
  ByteBuffer response;
  const std::string node = server.host();
  const RequestResult sent = SendRequestViaSocket(
      Target("https://" + node + "/"), "main/interfaces/login.asp", "pwd=SECRET", &response, 1000);
  EXPECT_FALSE(sent.Accepted());
  const int32_t code = sent.Code();
  // Which of the three TLS codes appears depends on the machine's certificate store and on how the
  // handshake fails against a plain server.
  EXPECT_TRUE(code == DL_TLS_FAILED || code == DL_UNTRUSTED || code == DL_NO_CA_STORE) << code;
  // Any request the server did record must hold neither a POST line nor the password.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(std::string::npos, request.header.find("POST"));
    EXPECT_EQ(std::string::npos, request.body.find("SECRET"));
  }
}

}  // namespace
