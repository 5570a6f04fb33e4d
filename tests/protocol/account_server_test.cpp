// The account requests against the reference central server, started by the
// test on a loopback port with a private database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "state/params.h"
#include "state/account_texts.h"
#include "protocol/request.h"
#include "loopback_server.h"
#include "protocol/account_requests.h"
#include "protocol_test_util.h"
#include "tests/support/reference_server.h"

namespace {

using dvtest::ReferenceServer;

// Test fixture for the account requests. One reference server serves the whole suite:
// SetUpTestSuite starts it once and TearDownTestSuite deletes it. Users added by one test
// therefore stay on the server for later tests, so each test uses its own login names.
class AccountServer : public ProtocolStateTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new ReferenceServer();
    server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ProtocolStateTest::SetUp();
    // The start is not checked in SetUpTestSuite. This assert makes every test fail with the
    // server's error text instead of sending requests to a server that never started.
    ASSERT_TRUE(server_->ok()) << "the reference server did not start: " << server_->Error();
    // Both the node and the central node point at the one server. A test that needs another pair
    // calls SetNodes again afterwards, as RefusingNodeFallsBackToTheCentralNode does.
    SetNodes(server_->host(), server_->host());
  }
  // The server's record of a user or computer, as "key = value" lines.
  static std::string Show(const std::string& which, const std::string& value) {
    std::string out;
    // Callers only search the output with find, so only whether a value appears matters, not its
    // line or its order.
    server_->Command({"show", "--" + which, value}, &out);
    return out;
  }
  // The login request of `login` with `password`.
  AccountAnswer Login(const char* login, const char* password) {
    // The login and password are written into account_, so any later request in the same test that
    // takes account_ sends them too.
    account_.login = login;
    account_.password = password;
    return RequestLoginUser(site_, account_);
  }
  // The registration of `computer` under the user id of the last login.
  AccountAnswer Machine(const char* computer, const char* password = "") {
    ComputerForm form;
    // userId_ has to be set by the test first, either from a successful Login or to an id that no
    // user has. An empty password means the computer has no password of its own.
    form.userId = userId_;
    form.name = computer;
    form.password = password;
    return RequestMachineData(site_, form);
  }
  AccountForm account_;
  std::string userId_;
  static ReferenceServer* server_;
};
ReferenceServer* AccountServer::server_ = nullptr;

// The stamped address names the server with its own port (not 80 or 443):
// read once at start-up, it is the port the login's connection goes to.
TEST_F(AccountServer, StampedPortIsTheOneTheLoginReaches) {
  long long uid = 0, oid = 0;
  ASSERT_TRUE(server_->AddUser({"--login", "porter", "--password", "harbour9"}, &uid, &oid));
  const std::string host = server_->host();
  const int port = std::atoi(host.substr(host.rfind(':') + 1).c_str());
  // A loopback port that happens to be 80 or 443 could not show that the stamped port is used
  // rather than a default, so the test stops there.
  ASSERT_NE(80, port);
  ASSERT_NE(443, port);
  const StampedServer stamped = ReadStampedServer(("url(http://" + host + "/main/)own(0)").c_str());
  ASSERT_TRUE(stamped.hasAddress);
  EXPECT_EQ(port, stamped.nodePort);
  EXPECT_EQ(port, stamped.targets.node.port);
  // The login now goes to the parsed stamped targets instead of the address SetNodes set.
  site_.server = stamped.targets;
  const AccountAnswer answer = Login("porter", "harbour9");
  ASSERT_TRUE(answer.Accepted()) << answer.result.serverMessage << " (transport "
                                 << answer.result.Code() << ")";
  EXPECT_EQ(std::to_string(uid), answer.userId);
}

TEST_F(AccountServer, ExistingUserLogsIn) {
  long long uid = 0, oid = 0;
  ASSERT_TRUE(server_->AddUser({"--login", "alice", "--password", "wonder1and"}, &uid, &oid));
  const AccountAnswer answer = Login("alice", "wonder1and");
  ASSERT_TRUE(answer.Accepted()) << answer.result.serverMessage;
  EXPECT_EQ(kRequestOk, answer.result.Code());
  EXPECT_EQ(std::to_string(uid), answer.userId);
  EXPECT_EQ(std::to_string(oid), answer.owner);
  EXPECT_FALSE(answer.extendedAuth);
}

TEST_F(AccountServer, WrongPasswordIsAServerMessage) {
  ASSERT_TRUE(server_->AddUser({"--login", "bob", "--password", "right"}, nullptr, nullptr));
  // The three wrong passwords are a different word, the empty text, and one that differs only in
  // case. The last shows the password comparison is case-sensitive.
  for (const char* pwd : {"wrong", "", "Right"}) {
    const AccountAnswer answer = Login("bob", pwd);
    EXPECT_FALSE(answer.Accepted()) << pwd;
    EXPECT_EQ(kErrServerMessage, answer.result.Code());
    EXPECT_NE(std::string::npos, answer.result.serverMessage.find("Incorrect username or password"))
        << answer.result.serverMessage;
    EXPECT_EQ("", answer.userId);
  }
}

TEST_F(AccountServer, LoginCarriesTheUsersCode) {
  ASSERT_TRUE(server_->AddUser({"--login", "carol", "--password", "pw", "--code", "7788-AB"}, nullptr, nullptr));
  const AccountAnswer answer = Login("carol", "pw");
  ASSERT_TRUE(answer.Accepted()) << answer.result.serverMessage;
  EXPECT_EQ("7788-AB", answer.card);
  // ExistingUserLogsIn adds no code and expects false, so extendedAuth follows whether the user
  // has a code.
  EXPECT_TRUE(answer.extendedAuth);
}

TEST_F(AccountServer, NewAccountRoad) {
  account_.person = Person("Dora", "Explorer", "dora@mail.example", "Spain", 34, "Maps Ltd", "+34 600");
  account_.login = "dora";
  account_.password = "backpack";
  AccountAnswer answer = RequestCheckMailData(site_, account_);
  ASSERT_TRUE(answer.Accepted()) << answer.result.serverMessage;
  answer = RequestNewUserAccount(site_, account_);
  ASSERT_TRUE(answer.Accepted()) << answer.result.serverMessage;
  EXPECT_EQ(kRequestOk, answer.result.Code());
  const std::string uid = answer.userId;
  ASSERT_FALSE(uid.empty());
  const std::string record = Show("login", "dora");
  EXPECT_NE(std::string::npos, record.find("dora@mail.example")) << record;
  // The record holds the digest of the password, not the plain password.
  EXPECT_NE(std::string::npos, record.find(DigestOf(u"backpack"))) << record;
  EXPECT_NE(std::string::npos, record.find("= 34")) << record;

  // The new account logs in like any other.
  answer = Login("dora", "backpack");
  ASSERT_TRUE(answer.Accepted()) << answer.result.serverMessage;
  EXPECT_EQ(uid, answer.userId);

  // The same login or mail address again is refused with a message.
  account_.person.mail = "other@mail.example";
  answer = RequestNewUserAccount(site_, account_);
  EXPECT_FALSE(answer.Accepted());
  EXPECT_EQ(kErrServerMessage, answer.result.Code());
  EXPECT_NE(std::string::npos, answer.result.serverMessage.find("already taken"))
      << answer.result.serverMessage;
  account_.person.mail = "dora@mail.example";
  answer = RequestCheckMailData(site_, account_);
  EXPECT_FALSE(answer.Accepted());
  EXPECT_EQ(kErrServerMessage, answer.result.Code());
  EXPECT_NE(std::string::npos, answer.result.serverMessage.find("already registered"))
      << answer.result.serverMessage;
}

TEST_F(AccountServer, MalformedMailIsRefused) {
  account_.person.name = "E";
  account_.person.mail = "not-an-address";
  const AccountAnswer answer = RequestCheckMailData(site_, account_);
  EXPECT_FALSE(answer.Accepted());
  EXPECT_EQ(kErrServerMessage, answer.result.Code());
  EXPECT_NE(std::string::npos, answer.result.serverMessage.find("not valid"))
      << answer.result.serverMessage;
}

TEST_F(AccountServer, MachineWithTheAccountPassword) {
  long long uid = 0;
  ASSERT_TRUE(server_->AddUser({"--login", "erin", "--password", "acc0unt"}, &uid, nullptr));
  const AccountAnswer login = Login("erin", "acc0unt");
  ASSERT_TRUE(login.Accepted()) << login.result.serverMessage;
  userId_ = login.userId;
  const AccountAnswer answer = Machine("erin-desktop");
  ASSERT_TRUE(answer.Accepted()) << answer.result.serverMessage;
  EXPECT_EQ(kRequestOk, answer.result.Code());
  ASSERT_NE("", answer.computerId);
  // The server hands back a fresh digest of the computer's own, never the
  // account's, and keeps it as the computer's.
  EXPECT_NE(DigestOf(u"acc0unt"), answer.cryptComputerPassword);
  // The length is 48, the same as the digests of the encryption tests: three 8-byte blocks written
  // in hex.
  EXPECT_EQ(48u, answer.cryptComputerPassword.size()) << answer.cryptComputerPassword;
  const std::string record = Show("computer", answer.computerId);
  // The "= " before and the newline after make a match count only as a whole value, not as part of
  // a longer one.
  EXPECT_NE(std::string::npos, record.find("= " + answer.cryptComputerPassword + "\n")) << record;
  EXPECT_NE(std::string::npos, record.find("erin-desktop")) << record;
  EXPECT_NE(std::string::npos, record.find("= " + std::to_string(answer.sequence) + "\n")) << record;
}

TEST_F(AccountServer, MachineWithItsOwnPassword) {
  ASSERT_TRUE(server_->AddUser({"--login", "fred", "--password", "acc"}, nullptr, nullptr));
  const AccountAnswer login = Login("fred", "acc");
  ASSERT_TRUE(login.Accepted()) << login.result.serverMessage;
  userId_ = login.userId;
  // The digest is computed here, apart from the request. Equality below shows the server returned
  // the computer's own digest unchanged.
  const std::string digest = DigestComputerPassword("abc");
  const AccountAnswer answer = Machine("fred-laptop", "abc");
  ASSERT_TRUE(answer.Accepted()) << answer.result.serverMessage;
  ASSERT_NE("", answer.computerId);
  EXPECT_EQ(digest, answer.cryptComputerPassword)
      << "no replacement when the computer has its own password";
  const std::string record = Show("computer", answer.computerId);
  EXPECT_NE(std::string::npos, record.find("= 40\n")) << "crc of abc: " << record;
}

TEST_F(AccountServer, MachineOfAnUnknownUserIsRefused) {
  // The test takes it that no user has this id. The refusal has to come back as a server message
  // and carry no computer id.
  userId_ = "999999";
  const AccountAnswer answer = Machine("ghost");
  EXPECT_FALSE(answer.Accepted());
  EXPECT_EQ(kErrServerMessage, answer.result.Code());
  EXPECT_NE("", answer.result.serverMessage);
  EXPECT_EQ("", answer.computerId);
}

TEST_F(AccountServer, RefusingNodeFallsBackToTheCentralNode) {
  long long uid = 0;
  ASSERT_TRUE(server_->AddUser({"--login", "gina", "--password", "pw"}, &uid, nullptr));
  RefusingPort node;
  // The node refuses the connection, so both the login and the machine registration below can only
  // succeed by falling back to the central node, which is the reference server.
  SetNodes(node.host(), server_->host());
  const AccountAnswer login = Login("gina", "pw");
  ASSERT_TRUE(login.Accepted()) << login.result.serverMessage;
  EXPECT_EQ(std::to_string(uid), login.userId);
  userId_ = login.userId;
  const AccountAnswer answer = Machine("gina-pc");
  ASSERT_TRUE(answer.Accepted()) << answer.result.serverMessage;
  EXPECT_NE("", answer.computerId);
}

}  // namespace
