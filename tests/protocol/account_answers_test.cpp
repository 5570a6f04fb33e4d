// The account requests against small fault servers that answer with chosen
// bodies: every answer code, what each answer stores, values cut to fit, and
// the fallback to the central node.
#include <gtest/gtest.h>

#include <initializer_list>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "loopback_server.h"
#include "protocol/account_requests.h"
#include "net/download.h"
#include "protocol/request.h"
#include "protocol_test_util.h"

namespace {

// Each request method wraps one account request on the shared site_ and the form it needs, so a
// table row can name the request and the loop can call it through a member pointer.
class AccountAnswers : public ProtocolStateTest {
 public:
  // The loop in each test calls SetUp again per case, so these assignments reset the forms (and
  // the base state) to the same small values before every request.
  void SetUp() override {
    ProtocolStateTest::SetUp();
    account_ = AccountForm();
    account_.login = "user";
    computer_ = ComputerForm();
    computer_.name = "pc";
  }
  AccountAnswer Login() { return RequestLoginUser(site_, account_); }
  AccountAnswer MailCheck() { return RequestCheckMailData(site_, account_); }
  AccountAnswer NewAccount() { return RequestNewUserAccount(site_, account_); }
  AccountAnswer Machine() { return RequestMachineData(site_, computer_); }
  AccountForm account_;
  ComputerForm computer_;
};

using Request = AccountAnswer (AccountAnswers::*)();
const Request RequestLoginUser = &AccountAnswers::Login;
const Request RequestCheckMailData = &AccountAnswers::MailCheck;
const Request RequestNewUserAccount = &AccountAnswers::NewAccount;
const Request RequestMachineData = &AccountAnswers::Machine;

// One row per answer body: result is the expected Accepted(), code the expected Code(), and check
// asserts the fields that answer must have stored or left empty.
struct AnswerCase {
  const char* label;
  Request request;
  std::string body;  // the raw answer body
  bool result;
  int32_t code;
  std::function<void(const AccountAnswer&)> check;
};

// Encrypts plain answer text the way the node sends it, so a table row can give the body as
// readable key lines.
std::string Enc(const std::string& plain) { return EncryptForTest(plain); }

TEST_F(AccountAnswers, EveryAnswerCodeAndWhatItStores) {
  // A valid encrypted login answer. The decoding rows cut it: dropping its first character leaves
  // an odd hex length (kErrNotHex), and keeping 30 characters leaves a partial block (kErrNoText).
  const std::string validHex = Enc("#USRID=1\r\n#OWNID=2\r\n");
  const AnswerCase cases[] = {
      // Decoding failures, the same for every request.
      // An earlier request's message does not outlive the next request.
      {"empty body", RequestLoginUser, "", false, kErrEmptyResponse, [](const AccountAnswer& a) { EXPECT_EQ("", a.result.serverMessage); }},
      {"odd hex", RequestMachineData, validHex.substr(1), false, kErrNotHex, [](const AccountAnswer&) {}},
      {"partial block", RequestNewUserAccount, validHex.substr(0, 30), false, kErrNoText, [](const AccountAnswer&) {}},
      {"other key", RequestCheckMailData, EncryptForTest("#STATUS=1\r\n", u"otherkey"), false, kErrNoText, [](const AccountAnswer&) {}},
      {"trailing line break", RequestLoginUser, validHex + "\r\n", false, kErrNoText, [](const AccountAnswer&) {}},
      // Login.
      {"login", RequestLoginUser, Enc("#USRID=1234\r\n#OWNID=99\r\n"), true, kRequestOk,
       [](const AccountAnswer& a) {
         // A plain login stores USRID as userId and OWNID as owner; with no CODE line,
         // extendedAuth stays false and card stays empty.
         EXPECT_EQ("1234", a.userId);
         EXPECT_EQ("99", a.owner);
         EXPECT_FALSE(a.extendedAuth);
         EXPECT_EQ("", a.card);
       }},
      {"login with code", RequestLoginUser, Enc("#USRID=1\r\n#OWNID=2\r\n#CODE=C-77\r\n"), true, kRequestOk,
       [](const AccountAnswer& a) {
         // A CODE line fills card and switches extendedAuth on, and the answer is still accepted.
         EXPECT_EQ("C-77", a.card);
         EXPECT_TRUE(a.extendedAuth);
       }},
      {"login code without owner", RequestLoginUser, Enc("#USRID=5\r\n#CODE=K\r\n"), false, kErrMissingKey,
       [](const AccountAnswer& a) {
         // A missing OWNID fails the answer with kErrMissingKey, yet the values read before the
         // check (userId, card, extendedAuth) are kept in the answer.
         EXPECT_EQ("5", a.userId);
         EXPECT_EQ("", a.owner);
         EXPECT_EQ("K", a.card);
         EXPECT_TRUE(a.extendedAuth);
       }},
      {"login last line without CR LF", RequestLoginUser, Enc("#USRID=1234\r\n#OWNID=99"), false, kErrMissingKey,
       [](const AccountAnswer& a) { EXPECT_EQ("1234", a.userId); }},
      {"login message", RequestLoginUser, Enc("#MSG=Wrong password\r\n#USRID=1\r\n#OWNID=2\r\n#CODE=3\r\n"),
       false, kErrServerMessage,
       [](const AccountAnswer& a) {
         // A MSG line refuses the whole answer: its text becomes the server message and none of
         // the USRID, OWNID or CODE values from the same body are stored.
         EXPECT_EQ("Wrong password", a.result.serverMessage);
         EXPECT_EQ("", a.userId);
         EXPECT_FALSE(a.extendedAuth);
         EXPECT_EQ("", a.card);
       }},
      {"empty message", RequestLoginUser, Enc("#MSG=\r\n"), false, kErrServerMessage, [](const AccountAnswer& a) { EXPECT_EQ("", a.result.serverMessage); }},
      {"OK message", RequestNewUserAccount, Enc("#MSG=OK\r\n#USRID=8\r\n"), false, kErrServerMessage,
       [](const AccountAnswer& a) {
         // The message text itself is not inspected: even "OK" is a refusal with
         // kErrServerMessage, and the USRID after it is dropped.
         EXPECT_EQ("OK", a.result.serverMessage);
         EXPECT_EQ("", a.userId);
       }},
      // Personal data check.
      {"status empty", RequestCheckMailData, Enc("#STATUS=\r\n"), true, kRequestOk, [](const AccountAnswer&) {}},
      {"status missing", RequestCheckMailData, Enc("#OTHER=1\r\n"), false, kErrMissingKey, [](const AccountAnswer&) {}},
      {"mail message", RequestCheckMailData, Enc("#MSG=Bad mail\r\n#STATUS=1\r\n"), false, kErrServerMessage,
       [](const AccountAnswer& a) { EXPECT_EQ("Bad mail", a.result.serverMessage); }},
      // New account.
      {"new account", RequestNewUserAccount, Enc("#USRID=4321\r\n"), true, kRequestOk, [](const AccountAnswer& a) { EXPECT_EQ("4321", a.userId); }},
      {"new account without id", RequestNewUserAccount, Enc("#STATUS=1\r\n"), false, kErrMissingKey,
       [](const AccountAnswer& a) { EXPECT_EQ("", a.userId); }},
      // Machine.
      {"machine", RequestMachineData, Enc("#SRVID=M-1\r\n"), true, kRequestOk,
       [](const AccountAnswer& a) {
         // Without a RndPass line the encrypted computer password stays empty while the answer is
         // accepted.
         EXPECT_EQ("M-1", a.computerId);
         EXPECT_EQ("", a.cryptComputerPassword);
       }},
      {"machine with replacement", RequestMachineData, Enc("#SRVID=M-2\r\n#RndPass=R\r\n"), true, kRequestOk,
       [](const AccountAnswer& a) { EXPECT_EQ("R", a.cryptComputerPassword); }},
      {"replacement without id", RequestMachineData, Enc("#RndPass=R2\r\n"), false, kErrMissingKey,
       [](const AccountAnswer& a) {
         // RndPass is stored even though the missing SRVID makes the answer fail.
         EXPECT_EQ("", a.computerId);
         EXPECT_EQ("R2", a.cryptComputerPassword);
       }},
      {"machine message", RequestMachineData, Enc("#MSG=No\r\n#SRVID=M\r\n#RndPass=R\r\n"), false, kErrServerMessage,
       [](const AccountAnswer& a) {
         // As for login, a MSG line discards both machine values.
         EXPECT_EQ("", a.computerId);
         EXPECT_EQ("", a.cryptComputerPassword);
       }},
  };
  // Each case runs against its own server and a freshly reset fixture, with TearDown closing the
  // case before the next SetUp.
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    // The body is copied so the server's handler owns its text for as long as the server runs.
    const std::string body = c.body;
    LoopbackServer server([body](const RecordedRequest&) { return body; });
    // Node and central node are the same server, so a second request would show up in its log.
    SetNodes(server.host(), server.host());
    // Calls the fixture method the row names, through the member pointer.
    const AccountAnswer answer = (this->*c.request)();
    EXPECT_EQ(c.result, answer.Accepted());
    EXPECT_EQ(c.code, answer.result.Code());
    c.check(answer);
    // Any answer, even a refused or undecodable one, ends the request: no fallback is tried.
    EXPECT_EQ(1u, server.requests().size()) << "an answer from the node is final";
    TearDown();
  }
}

TEST_F(AccountAnswers, ValuesLongerThanTheirGlobalsAreCut) {
  // Every value is longer than kAnswerValueChars, so each stored copy must come back as exactly
  // kAnswerValueChars characters.
  const std::string big(5000, 'v');
  const std::string cut(kAnswerValueChars, 'v');
  const struct {
    Request request;
    std::string plain;
    std::function<void(const AccountAnswer&)> check;
  } cases[] = {
      {RequestLoginUser, "#USRID=" + big + "\r\n#OWNID=" + big + "\r\n#CODE=" + big + "\r\n",
       [&](const AccountAnswer& a) {
         EXPECT_EQ(cut, a.userId);
         EXPECT_EQ(cut, a.owner);
         EXPECT_EQ(cut, a.card);
       }},
      {RequestNewUserAccount, "#MSG=" + big + "\r\n",
       [&](const AccountAnswer& a) { EXPECT_EQ(cut, a.result.serverMessage); }},
      {RequestMachineData, "#SRVID=" + big + "\r\n#RndPass=" + big + "\r\n",
       [&](const AccountAnswer& a) {
         EXPECT_EQ(cut, a.computerId);
         EXPECT_EQ(cut, a.cryptComputerPassword);
       }},
  };
  for (const auto& c : cases) {
    SetUp();
    const std::string body = Enc(c.plain);
    LoopbackServer server([body](const RecordedRequest&) { return body; });
    SetNodes(server.host(), server.host());
    // Only the stored lengths are checked; the MSG row is a refusal, so acceptance is not asserted
    // here.
    c.check((this->*c.request)());
    TearDown();
  }
}

// An oversized OWNID is cut rather than rejected: the login is still accepted.
TEST_F(AccountAnswers, LoginOwnerIsCutToTheSettingsWidth) {
  const std::string body = Enc("#USRID=1\r\n#OWNID=" + std::string(2000, '9') + "\r\n");
  LoopbackServer server([body](const RecordedRequest&) { return body; });
  SetNodes(server.host(), server.host());
  const AccountAnswer answer = Login();
  EXPECT_TRUE(answer.Accepted());
  EXPECT_EQ(std::string(kAnswerValueChars, '9'), answer.owner);
}

// The node port refuses the connection, so the login must be sent once to the central node and
// take its answer.
TEST_F(AccountAnswers, RefusedNodeFallsBackToTheCentralNode) {
  const std::string body = Enc("#USRID=11\r\n#OWNID=22\r\n");
  LoopbackServer central([body](const RecordedRequest&) { return body; });
  RefusingPort node;
  SetNodes(node.host(), central.host());
  const AccountAnswer answer = Login();
  EXPECT_TRUE(answer.Accepted());
  EXPECT_EQ(kRequestOk, answer.result.Code());
  EXPECT_EQ("11", answer.userId);
  // The central server saw exactly one request; the refused node never recorded any.
  const auto reqs = central.requests();
  ASSERT_EQ(1u, reqs.size());
  // The URL names the host that was asked.
  EXPECT_EQ(0u, reqs[0].requestLine.find("POST http://" + central.host() + "/main/interfaces/login.asp?ran="))
      << reqs[0].requestLine;
}

// With no server answering, the transport's DL_NOCONNECT is the answer code for all four requests,
// and no message is left behind.
TEST_F(AccountAnswers, BothNodesRefusingLeaveTheTransportCode) {
  RefusingPort node, central;
  SetNodes(node.host(), central.host());
  for (Request request : std::initializer_list<Request>{RequestLoginUser, RequestCheckMailData,
                                                        RequestNewUserAccount, RequestMachineData}) {
    const AccountAnswer answer = (this->*request)();
    EXPECT_FALSE(answer.Accepted());
    EXPECT_EQ(DL_NOCONNECT, answer.result.Code());
    // No answer, no message: the page then says the server did not answer.
    EXPECT_EQ("", answer.result.serverMessage);
  }
}

// The same server named twice is asked once: a server that acted on the
// first POST and then failed to answer must not see the request again.
TEST_F(AccountAnswers, TheSameServerAsCentralNodeIsNotAskedTwice) {
  // This server records each request but writes no answer, so every call ends with DL_EMPTY.
  dvtest::LoopbackServer server;
  ASSERT_TRUE(server.Start([&server](int& fd) { server.Record(dvtest::ReadRequest(fd)); }));
  const std::string port = std::to_string(server.Port());
  const std::pair<std::string, std::string> nodes[] = {
      {server.Host(), server.Host()}, {"localhost:" + port, "LocalHost:" + port}};
  for (const auto& n : nodes) {
    SCOPED_TRACE(n.second);
    SetNodes(n.first, n.second);
    // The server and its log outlive both pairs, so the count is taken relative to what it held
    // before.
    const size_t before = server.Requests().size();
    const AccountAnswer answer = Machine();
    EXPECT_FALSE(answer.Accepted());
    EXPECT_EQ(DL_EMPTY, answer.result.Code());
    // Exactly one more request: the empty answer did not trigger a second POST to the same server.
    EXPECT_EQ(before + 1, server.Requests().size());
  }
}

}  // namespace
