// The account requests against the reference central server, started by the
// test on a loopback port with a private database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "state/params.h"
#include "state/shared_state.h"
#include "protocol/request.h"
#include "loopback_server.h"
#include "protocol/account_requests.h"
#include "protocol_test_util.h"
#include "tests/support/reference_server.h"

namespace {

using dvtest::ReferenceServer;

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
    ASSERT_TRUE(server_->ok()) << "the reference server did not start: " << server_->Error();
    SetNodes(server_->host(), server_->host());
  }
  // The server's record of a user or computer, as "key = value" lines.
  static std::string Show(const std::string& which, const std::string& value) {
    std::string out;
    server_->Command({"show", "--" + which, value}, &out);
    return out;
  }
  static void Login(const char* login, const char* password) {
    std::strcpy(szLogin, login);
    std::strcpy(szUsrPwd, password);
  }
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
  ASSERT_NE(80, port);
  ASSERT_NE(443, port);
  SetStampedServer(ServerTargets());
  ASSERT_TRUE(LoadComInfo(0, nullptr, ("url(http://" + host + "/main/)own(0)").c_str()));
  EXPECT_EQ(port, iPortNode);
  EXPECT_EQ(port, StampedServer().node.port);
  Login("porter", "harbour9");
  ASSERT_TRUE(RequestLoginUser()) << szMsgError << " (transport " << lLastErrorCode << ")";
  EXPECT_EQ(std::to_string(uid), szUsrId);
}

TEST_F(AccountServer, ExistingUserLogsIn) {
  long long uid = 0, oid = 0;
  ASSERT_TRUE(server_->AddUser({"--login", "alice", "--password", "wonder1and"}, &uid, &oid));
  Login("alice", "wonder1and");
  bExtendedAuth = true;
  ASSERT_TRUE(RequestLoginUser()) << szMsgError;
  EXPECT_EQ(kRequestOk, lLastErrorCode);
  EXPECT_EQ(std::to_string(uid), szUsrId);
  EXPECT_EQ(std::to_string(oid), szOwnerId);
  EXPECT_FALSE(bExtendedAuth);
}

TEST_F(AccountServer, WrongPasswordIsAServerMessage) {
  ASSERT_TRUE(server_->AddUser({"--login", "bob", "--password", "right"}, nullptr, nullptr));
  for (const char* pwd : {"wrong", "", "Right"}) {
    Login("bob", pwd);
    EXPECT_FALSE(RequestLoginUser()) << pwd;
    EXPECT_EQ(kErrServerMessage, lLastErrorCode);
    EXPECT_NE(nullptr, std::strstr(szMsgError, "Incorrect username or password")) << szMsgError;
    EXPECT_STREQ("", szUsrId);
  }
}

TEST_F(AccountServer, LoginCarriesTheUsersCode) {
  ASSERT_TRUE(server_->AddUser({"--login", "carol", "--password", "pw", "--code", "7788-AB"}, nullptr, nullptr));
  Login("carol", "pw");
  ASSERT_TRUE(RequestLoginUser()) << szMsgError;
  EXPECT_STREQ("7788-AB", szCard);
  EXPECT_TRUE(bExtendedAuth);
}

TEST_F(AccountServer, NewAccountRoad) {
  SetPerson("Dora", "Explorer", "dora@mail.example", "Spain", 34, "Maps Ltd", "+34 600");
  Login("dora", "backpack");
  ASSERT_TRUE(RequestCheckMailData()) << szMsgError;
  ASSERT_TRUE(RequestNewUserAccount()) << szMsgError;
  EXPECT_EQ(kRequestOk, lLastErrorCode);
  const std::string uid = szUsrId;
  ASSERT_FALSE(uid.empty());
  const std::string record = Show("login", "dora");
  EXPECT_NE(std::string::npos, record.find("dora@mail.example")) << record;
  EXPECT_NE(std::string::npos, record.find(DigestOf(u"backpack"))) << record;
  EXPECT_NE(std::string::npos, record.find("= 34")) << record;

  // The new account logs in like any other (the typed password was wiped
  // once its digest was made: the login page copies it again).
  szUsrId[0] = '\0';
  Login("dora", "backpack");
  ASSERT_TRUE(RequestLoginUser()) << szMsgError;
  EXPECT_EQ(uid, szUsrId);

  // The same login or mail address again is refused with a message.
  std::strcpy(szMail, "other@mail.example");
  EXPECT_FALSE(RequestNewUserAccount());
  EXPECT_EQ(kErrServerMessage, lLastErrorCode);
  EXPECT_NE(nullptr, std::strstr(szMsgError, "already taken")) << szMsgError;
  std::strcpy(szMail, "dora@mail.example");
  EXPECT_FALSE(RequestCheckMailData());
  EXPECT_EQ(kErrServerMessage, lLastErrorCode);
  EXPECT_NE(nullptr, std::strstr(szMsgError, "already registered")) << szMsgError;
}

TEST_F(AccountServer, MalformedMailIsRefused) {
  std::strcpy(szName, "E");
  std::strcpy(szMail, "not-an-address");
  EXPECT_FALSE(RequestCheckMailData());
  EXPECT_EQ(kErrServerMessage, lLastErrorCode);
  EXPECT_NE(nullptr, std::strstr(szMsgError, "not valid")) << szMsgError;
}

TEST_F(AccountServer, MachineWithTheAccountPassword) {
  long long uid = 0;
  ASSERT_TRUE(server_->AddUser({"--login", "erin", "--password", "acc0unt"}, &uid, nullptr));
  Login("erin", "acc0unt");
  ASSERT_TRUE(RequestLoginUser()) << szMsgError;
  std::strcpy(szComputer, "erin-desktop");
  ASSERT_TRUE(RequestMachineData()) << szMsgError;
  EXPECT_EQ(kRequestOk, lLastErrorCode);
  ASSERT_STRNE("", szComputerID);
  // The server hands back a fresh digest of the computer's own, never the
  // account's, and keeps it as the computer's.
  EXPECT_NE(DigestOf(u"acc0unt"), szCryptComputerPwd);
  EXPECT_EQ(48u, std::strlen(szCryptComputerPwd)) << szCryptComputerPwd;
  const std::string record = Show("computer", szComputerID);
  EXPECT_NE(std::string::npos, record.find(std::string("= ") + szCryptComputerPwd + "\n")) << record;
  EXPECT_NE(std::string::npos, record.find("erin-desktop")) << record;
  EXPECT_NE(std::string::npos, record.find("= " + std::to_string(dwSeq) + "\n")) << record;
}

TEST_F(AccountServer, MachineWithItsOwnPassword) {
  ASSERT_TRUE(server_->AddUser({"--login", "fred", "--password", "acc"}, nullptr, nullptr));
  Login("fred", "acc");
  ASSERT_TRUE(RequestLoginUser()) << szMsgError;
  std::strcpy(szComputer, "fred-laptop");
  std::strcpy(szComputerPwd, "abc");
  DigestComputerPassword();
  const std::string digest = szCryptComputerPwd;
  ASSERT_TRUE(RequestMachineData()) << szMsgError;
  ASSERT_STRNE("", szComputerID);
  EXPECT_EQ(digest, szCryptComputerPwd) << "no replacement when the computer has its own password";
  const std::string record = Show("computer", szComputerID);
  EXPECT_NE(std::string::npos, record.find("= 40\n")) << "crc of abc: " << record;
}

TEST_F(AccountServer, MachineOfAnUnknownUserIsRefused) {
  std::strcpy(szUsrId, "999999");
  std::strcpy(szComputer, "ghost");
  EXPECT_FALSE(RequestMachineData());
  EXPECT_EQ(kErrServerMessage, lLastErrorCode);
  EXPECT_STRNE("", szMsgError);
  EXPECT_STREQ("", szComputerID);
}

TEST_F(AccountServer, RefusingNodeFallsBackToTheCentralNode) {
  long long uid = 0;
  ASSERT_TRUE(server_->AddUser({"--login", "gina", "--password", "pw"}, &uid, nullptr));
  RefusingPort node;
  SetNodes(node.host(), server_->host());
  Login("gina", "pw");
  ASSERT_TRUE(RequestLoginUser()) << szMsgError;
  EXPECT_EQ(std::to_string(uid), szUsrId);
  std::strcpy(szComputer, "gina-pc");
  ASSERT_TRUE(RequestMachineData()) << szMsgError;
  EXPECT_STRNE("", szComputerID);
}

}  // namespace
