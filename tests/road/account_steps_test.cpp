// The account steps of both front ends: what each step puts into the shared
// globals and, through its request, on the wire (against a loopback server
// that records the request and answers with a chosen body), the passwords
// left behind, and a refusal passed on as the request reports it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "road/account_steps.h"
#include "state/install_info.h"
#include "state/shared_state.h"
#include "protocol/request.h"
#include "tests/protocol/loopback_server.h"
#include "tests/protocol/protocol_test_util.h"
#include "tests/road/road_state.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The named fields of a recorded form, decrypted.
Fields Decrypted(const std::string& body, const std::vector<std::string>& names) {
  Fields out;
  for (const auto& f : SplitForm(body))
    for (const auto& n : names)
      if (f.first == n) out.emplace_back(f.first, f.second.empty() ? "" : DecryptForTest(f.second));
  return out;
}

bool AllZero(const char* text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (text[i] != '\0') return false;
  return true;
}

const char kStaleDigest[] = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

const PersonalTexts kJose = {"Jos\xe9", "Doe", "ACME", "jdoe@mail.example", "+34 555", "Spain", 34};

class AccountSteps : public RoadStateTest {
 protected:
  void SetUp() override {
    RoadStateTest::SetUp();
    std::strcpy(accountUserId, "4711");
    std::strcpy(computerPasswordDigest, kStaleDigest);
    installInfo.bUseAccountPassword = false;
  }
};

struct StepCase {
  const char* label;
  std::function<AccountAnswer()> step;
  const char* script;
  Fields expected;  // the fields named here, in the form's order
  std::function<void()> check;
};

TEST_F(AccountSteps, EachStepSendsWhatItWasGivenAndLeavesNoPassword) {
  const StepCase cases[] = {
      {"login", [] { return LoginUser("jdoe", "pa55word", 0); }, "main/interfaces/login.asp",
       {{"login", "jdoe"}, {"password", DigestOf(u"pa55word")}},
       [] { EXPECT_STREQ("jdoe", szLogin); }},
      {"personal data", [] { return CheckPersonalData(kJose, 0); }, "main/interfaces/CheckMail.asp",
       {{"name", "Jos\xe9"}, {"surname", "Doe"}, {"mail", "jdoe@mail.example"},
        {"country", "Spain"}, {"company", "ACME"}, {"telf", "+34 555"}},
       [] { EXPECT_EQ(34u, uiCodeCountry); }},
      {"new user", [] {
         SetPersonalData(kJose);
         return CreateUser("newbie", "secret1", 0);
       },
       "main/interfaces/alta.asp",
       {{"name", "Jos\xe9"}, {"country", "34"}, {"login", "newbie"},
        {"password", DigestOf(u"secret1")}},
       [] { EXPECT_STREQ("newbie", szLogin); }},
      {"computer, account password", [] { return RegisterComputer("desk-1", nullptr, 0); },
       "main/interfaces/machine.asp", {{"usrid", "4711"}, {"login", "desk-1"}},
       [] {
         EXPECT_TRUE(installInfo.bUseAccountPassword);
         EXPECT_STREQ("", computerPasswordDigest);  // no digest of a stale password
         EXPECT_STREQ("desk-1", szComputer);
       }},
      {"computer, own password", [] { return RegisterComputer("desk-1", "abc", 0); },
       "main/interfaces/machine.asp", {{"usrid", "4711"}, {"login", "desk-1"}, {"crc", "40"}},
       [] {
         EXPECT_FALSE(installInfo.bUseAccountPassword);
         EXPECT_EQ(DigestOf(u"abc"), computerPasswordDigest);
       }},
  };
  const std::string answer = EncryptForTest("#USRID=1\r\n#OWNID=615\r\n#STATUS=\r\n#SRVID=9\r\n");
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    LoopbackServer server([answer](const RecordedRequest&) { return answer; });
    SetNodes(server.host(), server.host(), "615");
    const AccountAnswer answer = c.step();
    ASSERT_TRUE(answer.Accepted()) << answer.result.serverMessage;
    EXPECT_EQ(kRequestOk, answer.result.Code());
    const auto reqs = server.requests();
    ASSERT_EQ(1u, reqs.size());
    EXPECT_EQ(0u, reqs[0].requestLine.find("POST http://" + server.host() + "/" + c.script + "?"))
        << reqs[0].requestLine;
    std::vector<std::string> names;
    for (const auto& f : c.expected) names.push_back(f.first);
    EXPECT_EQ(c.expected, Decrypted(reqs[0].body, names)) << reqs[0].body;
    c.check();
    EXPECT_TRUE(AllZero(szUsrPwd, sizeof szUsrPwd));
    EXPECT_TRUE(AllZero(szComputerPwd, sizeof szComputerPwd));
    TearDown();
  }
}

TEST_F(AccountSteps, RefusalIsPassedOnAsTheRequestReportsIt) {
  const std::string answer = EncryptForTest("#MSG=Incorrect username or password\r\n");
  const std::function<AccountAnswer()> steps[] = {
      [] { return LoginUser("jdoe", "wrong!", 0); },
      [] { return CheckPersonalData(kJose, 0); },
      [] { return CreateUser("newbie", "secret1", 0); },
      [] { return RegisterComputer("desk-1", "abcdef", 0); },
  };
  int i = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    SetUp();
    LoopbackServer server([answer](const RecordedRequest&) { return answer; });
    SetNodes(server.host(), server.host());
    const AccountAnswer answer = step();
    EXPECT_FALSE(answer.Accepted());
    EXPECT_EQ(kErrServerMessage, answer.result.Code());
    EXPECT_EQ("Incorrect username or password", answer.result.serverMessage);
    EXPECT_TRUE(AllZero(szUsrPwd, sizeof szUsrPwd));
    EXPECT_TRUE(AllZero(szComputerPwd, sizeof szComputerPwd));
    TearDown();
  }
}

TEST_F(AccountSteps, SetStepsCutToTheGlobalsAndLeaveNothingOfAnEarlierPassword) {
  const std::string longUser(100, 'u'), longText(2000, 't');
  SetAccount(longUser.c_str(), longText.c_str());
  EXPECT_EQ(std::string(kMaxLoginChars, 'u'), szLogin);
  EXPECT_EQ(std::string(kMaxLargeChars, 't'), szUsrPwd);

  const struct {
    const char* label;
    std::function<void(const char*)> set;
    char* global;
  } passwords[] = {
      {"account", SetUserPassword, szUsrPwd},
      {"computer", SetComputerPassword, szComputerPwd},
  };
  for (const auto& p : passwords) {
    SCOPED_TRACE(p.label);
    p.set("a-rather-long-password");
    p.set("ab");
    EXPECT_STREQ("ab", p.global);
    EXPECT_TRUE(AllZero(p.global + 2, kTextLarge - 2));
  }

  const PersonalTexts wide = {longText.c_str(), longText.c_str(), longText.c_str(),
                             longText.c_str(), longText.c_str(), longText.c_str(), 7};
  SetPersonalData(wide);
  EXPECT_EQ(std::string(kMaxPersonChars, 't'), szName);
  EXPECT_EQ(std::string(kMaxPersonChars, 't'), szTelephone);
  EXPECT_EQ(std::string(kMaxMailChars, 't'), szMail);
  EXPECT_EQ(std::string(kMaxLargeChars, 't'), szCountry);
  EXPECT_EQ(7u, uiCodeCountry);
}

TEST_F(AccountSteps, ComputerToRegisterMakesADigestOnlyOfAnOwnPassword) {
  SetComputerPassword(nullptr);
  SetComputerToRegister("desk-1");
  EXPECT_STREQ("", computerPasswordDigest);
  EXPECT_STREQ("desk-1", szComputer);

  std::strcpy(computerPasswordDigest, kStaleDigest);
  SetComputerPassword("abcdef");
  EXPECT_STREQ(kStaleDigest, computerPasswordDigest);  // the digest waits for the checks
  SetComputerToRegister("desk-2");
  EXPECT_EQ(DigestOf(u"abcdef"), computerPasswordDigest);
  EXPECT_STREQ("abcdef", szComputerPwd);  // the request wipes it
  EXPECT_STREQ("desk-2", szComputer);
}

}  // namespace
