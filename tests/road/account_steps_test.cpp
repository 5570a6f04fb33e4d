// The account steps of both front ends: what each step puts into the
// account draft and, through its request, on the wire (against a loopback server
// that records the request and answers with a chosen body), the passwords
// left behind, and a refusal passed on as the request reports it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "road/account_steps.h"
#include "state/account_texts.h"
#include "protocol/request.h"
#include "tests/protocol/loopback_server.h"
#include "tests/protocol/protocol_test_util.h"
#include "tests/road/road_state.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The named fields of a recorded form, decrypted.
Fields Decrypted(const std::string& body, const std::vector<std::string>& names) {
  // Walks the form in body order and keeps each field whose name is listed, so the result follows
  // the form's order rather than the order of names; a listed field that appears twice is kept
  // twice, and an empty value is kept empty instead of being decrypted.
  Fields out;
  for (const auto& f : SplitForm(body))
    for (const auto& n : names)
      if (f.first == n) out.emplace_back(f.first, f.second.empty() ? "" : DecryptForTest(f.second));
  return out;
}

// Put into the draft before each step, so a test can tell whether a step replaced the digest,
// cleared it or left it alone.
const char kStaleDigest[] = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// The trailing 34 is what the steps should put into countryCode and what the new-user form sends
// as its country field.
const PersonalTexts kJose = {"Jos\xe9", "Doe", "ACME", "jdoe@mail.example", "+34 555", "Spain", 34};

class AccountSteps : public RoadStateTest {
 protected:
  // Every case starts with a known user id, which the computer form sends as usrid, and with
  // useAccountPassword false, so a computer step shows whether it turns it on.
  void SetUp() override {
    RoadStateTest::SetUp();
    draft_.account.userId = "4711";
    draft_.account.computerPasswordDigest = kStaleDigest;
    draft_.useAccountPassword = false;
  }
};

struct StepCase {
  const char* label;
  std::function<AccountAnswer(AccountDraft&, const StampedServer&)> step;
  const char* script;
  // Decrypted returns fields in body order, so listing them in another order fails the comparison
  // even when every value matches.
  Fields expected;  // the fields named here, in the form's order
  std::function<void(const AccountDraft&)> check;
};

TEST_F(AccountSteps, EachStepSendsWhatItWasGivenAndLeavesNoPassword) {
  const StepCase cases[] = {
      {"login", [](AccountDraft& d, const StampedServer& s) { return LoginUser(d, s, "jdoe", "pa55word", 0); },
       "main/interfaces/login.asp",
       {{"login", "jdoe"}, {"password", DigestOf(u"pa55word")}},
       [](const AccountDraft& d) { EXPECT_EQ("jdoe", d.account.login); }},
      {"personal data", [](AccountDraft& d, const StampedServer& s) { return CheckPersonalData(d, s, kJose, 0); },
       "main/interfaces/CheckMail.asp",
       {{"name", "Jos\xe9"}, {"surname", "Doe"}, {"mail", "jdoe@mail.example"},
        {"country", "Spain"}, {"company", "ACME"}, {"telf", "+34 555"}},
       [](const AccountDraft& d) { EXPECT_EQ(34u, d.account.countryCode); }},
      {"new user", [](AccountDraft& d, const StampedServer& s) {
         // CreateUser sends the personal data already in the draft, which is where the expected
         // name and the country value 34 come from.
         SetPersonalData(d, kJose);
         return CreateUser(d, s, "newbie", "secret1", 0);
       },
       "main/interfaces/alta.asp",
       {{"name", "Jos\xe9"}, {"country", "34"}, {"login", "newbie"},
        {"password", DigestOf(u"secret1")}},
       [](const AccountDraft& d) { EXPECT_EQ("newbie", d.account.login); }},
      {"computer, account password",
       [](AccountDraft& d, const StampedServer& s) { return RegisterComputer(d, s, "desk-1", nullptr, 0); },
       "main/interfaces/machine.asp", {{"usrid", "4711"}, {"login", "desk-1"}},
       [](const AccountDraft& d) {
         EXPECT_TRUE(d.useAccountPassword);
         EXPECT_EQ("", d.account.computerPasswordDigest);  // no digest of a stale password
         EXPECT_EQ("desk-1", d.account.computer);
       }},
      {"computer, own password",
       [](AccountDraft& d, const StampedServer& s) { return RegisterComputer(d, s, "desk-1", "abc", 0); },
       "main/interfaces/machine.asp", {{"usrid", "4711"}, {"login", "desk-1"}, {"crc", "40"}},
       [](const AccountDraft& d) {
         EXPECT_FALSE(d.useAccountPassword);
         EXPECT_EQ(DigestOf(u"abc"), d.account.computerPasswordDigest);
       }},
  };
  // One canned answer serves all five steps; each step only has to accept it.
  const std::string answer = EncryptForTest("#USRID=1\r\n#OWNID=615\r\n#STATUS=\r\n#SRVID=9\r\n");
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Resets the fixture for each case, with TearDown at the end, so one step's changes to the
    // draft and the server setting never reach the next case.
    SetUp();
    // The lambda copies the outer answer text; the AccountAnswer declared below with the same name
    // shadows it only afterwards.
    LoopbackServer server([answer](const RecordedRequest&) { return answer; });
    // The third argument is the same text as the answer's OWNID field.
    SetNodes(server.host(), server.host(), "615");
    const AccountAnswer answer = c.step(draft_, server_);
    ASSERT_TRUE(answer.Accepted()) << answer.result.serverMessage;
    EXPECT_EQ(kRequestOk, answer.result.Code());
    const auto reqs = server.requests();
    ASSERT_EQ(1u, reqs.size());
    // find returning 0 means the line starts with the method, the absolute URL of the step's
    // script and a query string.
    EXPECT_EQ(0u, reqs[0].requestLine.find("POST http://" + server.host() + "/" + c.script + "?"))
        << reqs[0].requestLine;
    std::vector<std::string> names;
    for (const auto& f : c.expected) names.push_back(f.first);
    // Only the listed fields are compared, so other fields the form carries do not affect the
    // result.
    EXPECT_EQ(c.expected, Decrypted(reqs[0].body, names)) << reqs[0].body;
    c.check(draft_);
    // After an accepted step, neither password remains in the draft.
    EXPECT_TRUE(draft_.userPassword.empty());
    EXPECT_TRUE(draft_.computerPassword.empty());
    TearDown();
  }
}

TEST_F(AccountSteps, RefusalIsPassedOnAsTheRequestReportsIt) {
  // The answer holds only a message, which each step should turn into a refusal with
  // kErrServerMessage and that exact text.
  const std::string answer = EncryptForTest("#MSG=Incorrect username or password\r\n");
  const std::function<AccountAnswer(AccountDraft&, const StampedServer&)> steps[] = {
      [](AccountDraft& d, const StampedServer& s) { return LoginUser(d, s, "jdoe", "wrong!", 0); },
      [](AccountDraft& d, const StampedServer& s) { return CheckPersonalData(d, s, kJose, 0); },
      [](AccountDraft& d, const StampedServer& s) { return CreateUser(d, s, "newbie", "secret1", 0); },
      [](AccountDraft& d, const StampedServer& s) {
        return RegisterComputer(d, s, "desk-1", "abcdef", 0);
      },
  };
  int i = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    SetUp();
    LoopbackServer server([answer](const RecordedRequest&) { return answer; });
    SetNodes(server.host(), server.host());
    const AccountAnswer answer = step(draft_, server_);
    EXPECT_FALSE(answer.Accepted());
    EXPECT_EQ(kErrServerMessage, answer.result.Code());
    EXPECT_EQ("Incorrect username or password", answer.result.serverMessage);
    // A refused step also leaves no password in the draft.
    EXPECT_TRUE(draft_.userPassword.empty());
    EXPECT_TRUE(draft_.computerPassword.empty());
    TearDown();
  }
}

TEST_F(AccountSteps, SetStepsCutToTheirWidthsAndLeaveNothingOfAnEarlierPassword) {
  // Both lengths exceed every width checked below, so each field must come back cut to exactly its
  // own limit.
  const std::string longUser(100, 'u'), longText(2000, 't');
  SetAccount(draft_, longUser.c_str(), longText.c_str());
  EXPECT_EQ(std::string(kMaxLoginChars, 'u'), draft_.account.login);
  EXPECT_EQ(std::string(kMaxLargeChars, 't'), draft_.userPassword);

  const struct {
    const char* label;
    std::function<void(AccountDraft&, const char*)> set;
    // A pointer to member lets one loop check whichever field the setter fills.
    std::string AccountDraft::*password;
  } passwords[] = {
      {"account", SetUserPassword, &AccountDraft::userPassword},
      {"computer", SetComputerPassword, &AccountDraft::computerPassword},
  };
  for (const auto& p : passwords) {
    SCOPED_TRACE(p.label);
    p.set(draft_, "a-rather-long-password");
    // Setting a shorter password after a longer one must give exactly "ab", with no tail left from
    // the earlier value.
    p.set(draft_, "ab");
    EXPECT_EQ("ab", draft_.*p.password);
  }

  // Every text field gets the same 2000 characters; name and telephone are cut to kMaxPersonChars,
  // mail to kMaxMailChars and country to kMaxLargeChars, while the country code 7 passes through
  // unchanged.
  const PersonalTexts wide = {longText.c_str(), longText.c_str(), longText.c_str(),
                             longText.c_str(), longText.c_str(), longText.c_str(), 7};
  SetPersonalData(draft_, wide);
  EXPECT_EQ(std::string(kMaxPersonChars, 't'), draft_.account.name);
  EXPECT_EQ(std::string(kMaxPersonChars, 't'), draft_.account.telephone);
  EXPECT_EQ(std::string(kMaxMailChars, 't'), draft_.account.mail);
  EXPECT_EQ(std::string(kMaxLargeChars, 't'), draft_.account.country);
  EXPECT_EQ(7u, draft_.account.countryCode);
}

TEST_F(AccountSteps, ComputerToRegisterMakesADigestOnlyOfAnOwnPassword) {
  // With no own password, registering the computer clears any digest and still records the
  // computer's name.
  SetComputerPassword(draft_, nullptr);
  SetComputerToRegister(draft_, "desk-1");
  EXPECT_EQ("", draft_.account.computerPasswordDigest);
  EXPECT_EQ("desk-1", draft_.account.computer);

  draft_.account.computerPasswordDigest = kStaleDigest;
  // Setting the password leaves the digest untouched; only SetComputerToRegister makes a digest
  // from it.
  SetComputerPassword(draft_, "abcdef");
  EXPECT_EQ(kStaleDigest, draft_.account.computerPasswordDigest);  // the digest waits for the checks
  SetComputerToRegister(draft_, "desk-2");
  EXPECT_EQ(DigestOf(u"abcdef"), draft_.account.computerPasswordDigest);
  EXPECT_EQ("abcdef", draft_.computerPassword);  // the request wipes it
  EXPECT_EQ("desk-2", draft_.account.computer);
}

}  // namespace
