// The account requests against small fault servers that answer with chosen
// bodies: every answer code, what each answer stores, values cut to fit, and
// the fallback to the central node.
#include <gtest/gtest.h>

#include <initializer_list>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "state/shared_state.h"
#include "loopback_server.h"
#include "protocol/account_requests.h"
#include "net/download.h"
#include "protocol/request.h"
#include "protocol_test_util.h"

namespace {

class AccountAnswers : public ProtocolStateTest {
 protected:
  void SetUp() override {
    ProtocolStateTest::SetUp();
    std::strcpy(szMsgError, "previous");
    std::strcpy(szCryptComputerPwd, "DIGEST");
    std::strcpy(szUsrId, "old-user");
    std::strcpy(szLogin, "user");
    std::strcpy(szComputer, "pc");
  }
};

struct AnswerCase {
  const char* label;
  bool (*request)();
  std::string body;  // the raw answer body
  bool result;
  int32_t code;
  std::function<void()> check;
};

std::string Enc(const std::string& plain) { return EncryptForTest(plain); }

TEST_F(AccountAnswers, EveryAnswerCodeAndWhatItStores) {
  const std::string validHex = Enc("#USRID=1\r\n#OWNID=2\r\n");
  const AnswerCase cases[] = {
      // Decoding failures, the same for every request.
      // An earlier request's message does not outlive the next request.
      {"empty body", RequestLoginUser, "", false, kErrEmptyResponse, [] { EXPECT_STREQ("", szMsgError); }},
      {"odd hex", RequestMachineData, validHex.substr(1), false, kErrNotHex, [] {}},
      {"partial block", RequestNewUserAccount, validHex.substr(0, 30), false, kErrNoText, [] {}},
      {"other key", RequestCheckMailData, EncryptForTest("#STATUS=1\r\n", u"otherkey"), false, kErrNoText, [] {}},
      {"trailing line break", RequestLoginUser, validHex + "\r\n", false, kErrNoText, [] {}},
      // Login.
      {"login", RequestLoginUser, Enc("#USRID=1234\r\n#OWNID=99\r\n"), true, kRequestOk,
       [] {
         EXPECT_STREQ("1234", szUsrId);
         EXPECT_STREQ("99", szOwnerId);
         EXPECT_FALSE(bExtendedAuth);
         EXPECT_STREQ("", szCard);
       }},
      {"login with code", RequestLoginUser, Enc("#USRID=1\r\n#OWNID=2\r\n#CODE=C-77\r\n"), true, kRequestOk,
       [] {
         EXPECT_STREQ("C-77", szCard);
         EXPECT_TRUE(bExtendedAuth);
       }},
      {"login code without owner", RequestLoginUser, Enc("#USRID=5\r\n#CODE=K\r\n"), false, kErrMissingKey,
       [] {
         EXPECT_STREQ("5", szUsrId);
         EXPECT_STREQ("0", szOwnerId);
         EXPECT_STREQ("K", szCard);
         EXPECT_TRUE(bExtendedAuth);
       }},
      {"login last line without CR LF", RequestLoginUser, Enc("#USRID=1234\r\n#OWNID=99"), false, kErrMissingKey,
       [] { EXPECT_STREQ("1234", szUsrId); }},
      {"login message", RequestLoginUser, Enc("#MSG=Wrong password\r\n#USRID=1\r\n#OWNID=2\r\n#CODE=3\r\n"),
       false, kErrServerMessage,
       [] {
         EXPECT_STREQ("Wrong password", szMsgError);
         EXPECT_STREQ("old-user", szUsrId);
         EXPECT_FALSE(bExtendedAuth);
         EXPECT_STREQ("", szCard);
       }},
      {"empty message", RequestLoginUser, Enc("#MSG=\r\n"), false, kErrServerMessage, [] { EXPECT_STREQ("", szMsgError); }},
      {"OK message", RequestNewUserAccount, Enc("#MSG=OK\r\n#USRID=8\r\n"), false, kErrServerMessage,
       [] {
         EXPECT_STREQ("OK", szMsgError);
         EXPECT_STREQ("old-user", szUsrId);
       }},
      // Personal data check.
      {"status empty", RequestCheckMailData, Enc("#STATUS=\r\n"), true, kRequestOk, [] {}},
      {"status missing", RequestCheckMailData, Enc("#OTHER=1\r\n"), false, kErrMissingKey, [] {}},
      {"mail message", RequestCheckMailData, Enc("#MSG=Bad mail\r\n#STATUS=1\r\n"), false, kErrServerMessage,
       [] { EXPECT_STREQ("Bad mail", szMsgError); }},
      // New account.
      {"new account", RequestNewUserAccount, Enc("#USRID=4321\r\n"), true, kRequestOk, [] { EXPECT_STREQ("4321", szUsrId); }},
      {"new account without id", RequestNewUserAccount, Enc("#STATUS=1\r\n"), false, kErrMissingKey,
       [] { EXPECT_STREQ("old-user", szUsrId); }},
      // Machine.
      {"machine", RequestMachineData, Enc("#SRVID=M-1\r\n"), true, kRequestOk,
       [] {
         EXPECT_STREQ("M-1", szComputerID);
         EXPECT_STREQ("DIGEST", szCryptComputerPwd);
       }},
      {"machine with replacement", RequestMachineData, Enc("#SRVID=M-2\r\n#RndPass=R\r\n"), true, kRequestOk,
       [] { EXPECT_STREQ("R", szCryptComputerPwd); }},
      {"replacement without id", RequestMachineData, Enc("#RndPass=R2\r\n"), false, kErrMissingKey,
       [] {
         EXPECT_STREQ("", szComputerID);
         EXPECT_STREQ("R2", szCryptComputerPwd);
       }},
      {"machine message", RequestMachineData, Enc("#MSG=No\r\n#SRVID=M\r\n#RndPass=R\r\n"), false, kErrServerMessage,
       [] {
         EXPECT_STREQ("", szComputerID);
         EXPECT_STREQ("DIGEST", szCryptComputerPwd);
       }},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    const std::string body = c.body;
    LoopbackServer server([body](const RecordedRequest&) { return body; });
    SetNodes(server.host(), server.host());
    bExtendedAuth = true;
    lLastErrorCode = 12345;
    EXPECT_EQ(c.result, c.request());
    EXPECT_EQ(c.code, lLastErrorCode);
    c.check();
    EXPECT_EQ(1u, server.requests().size()) << "an answer from the node is final";
    TearDown();
  }
}

TEST_F(AccountAnswers, ValuesLongerThanTheirGlobalsAreCut) {
  const std::string big(5000, 'v');
  const std::string cut(kTextLarge - 1, 'v');
  const struct {
    bool (*request)();
    std::string plain;
    std::function<void()> check;
  } cases[] = {
      {RequestLoginUser, "#USRID=" + big + "\r\n#OWNID=" + big + "\r\n#CODE=" + big + "\r\n",
       [&] {
         EXPECT_EQ(cut, szUsrId);
         EXPECT_EQ(cut, szOwnerId);
         EXPECT_EQ(cut, szCard);
       }},
      {RequestNewUserAccount, "#MSG=" + big + "\r\n", [&] { EXPECT_EQ(cut, szMsgError); }},
      {RequestMachineData, "#SRVID=" + big + "\r\n#RndPass=" + big + "\r\n",
       [&] {
         EXPECT_EQ(cut, szComputerID);
         EXPECT_EQ(cut, szCryptComputerPwd);
       }},
  };
  for (const auto& c : cases) {
    SetUp();
    const std::string body = Enc(c.plain);
    LoopbackServer server([body](const RecordedRequest&) { return body; });
    SetNodes(server.host(), server.host());
    c.request();
    c.check();
    TearDown();
  }
}

TEST_F(AccountAnswers, LoginWithoutParameterBlockStillHasAnOwnerBuffer) {
  const std::string body = Enc("#USRID=1\r\n#OWNID=" + std::string(2000, '9') + "\r\n");
  LoopbackServer server([body](const RecordedRequest&) { return body; });
  SetNodes(server.host(), server.host());
  std::free(szOwnerId);
  szOwnerId = nullptr;
  EXPECT_TRUE(RequestLoginUser());
  ASSERT_NE(nullptr, szOwnerId);
  EXPECT_EQ(std::string(kTextLarge - 1, '9'), szOwnerId);
}

TEST_F(AccountAnswers, RefusedNodeFallsBackToTheCentralNode) {
  const std::string body = Enc("#USRID=11\r\n#OWNID=22\r\n");
  LoopbackServer central([body](const RecordedRequest&) { return body; });
  RefusingPort node;
  SetNodes(node.host(), central.host());
  EXPECT_TRUE(RequestLoginUser());
  EXPECT_EQ(kRequestOk, lLastErrorCode);
  EXPECT_STREQ("11", szUsrId);
  const auto reqs = central.requests();
  ASSERT_EQ(1u, reqs.size());
  // The URL names the host that was asked.
  EXPECT_EQ(0u, reqs[0].requestLine.find("POST http://" + central.host() + "/main/interfaces/login.asp?ran="))
      << reqs[0].requestLine;
}

TEST_F(AccountAnswers, BothNodesRefusingLeaveTheTransportCode) {
  RefusingPort node, central;
  SetNodes(node.host(), central.host());
  using Request = bool (*)();
  for (Request request : std::initializer_list<Request>{RequestLoginUser, RequestCheckMailData,
                                                        RequestNewUserAccount, RequestMachineData}) {
    lLastErrorCode = 0;
    EXPECT_FALSE(request());
    EXPECT_EQ(DL_NOCONNECT, lLastErrorCode);
    // No answer, no message: the page then says the server did not answer.
    EXPECT_STREQ("", szMsgError);
    std::strcpy(szMsgError, "previous");
  }
}

// The same server named twice is asked once: a server that acted on the
// first POST and then failed to answer must not see the request again.
TEST_F(AccountAnswers, TheSameServerAsCentralNodeIsNotAskedTwice) {
  dvtest::LoopbackServer server;
  ASSERT_TRUE(server.Start([&server](int& fd) { server.Record(dvtest::ReadRequest(fd)); }));
  const std::string port = std::to_string(server.Port());
  const std::pair<std::string, std::string> nodes[] = {
      {server.Host(), server.Host()}, {"localhost:" + port, "LocalHost:" + port}};
  for (const auto& n : nodes) {
    SCOPED_TRACE(n.second);
    SetNodes(n.first, n.second);
    const size_t before = server.Requests().size();
    EXPECT_FALSE(RequestMachineData());
    EXPECT_EQ(DL_EMPTY, lLastErrorCode);
    EXPECT_EQ(before + 1, server.Requests().size());
  }
}

}  // namespace
