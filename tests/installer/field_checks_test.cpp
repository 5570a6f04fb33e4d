// One table of field-check cases run against both front ends: the wizard's
// values through the road's checks (road/field_checks.h), as its login and
// settings pages ask them, and the unattended mode's options and password
// files (ParseUnattendedOptions, then RunUnattended inside the sandbox,
// against a server that refuses connections). Both accept and refuse the
// same values; the unattended mode says so with its options status.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/unattended.h"
#include "installer/unattended_options.h"
#include "installer/unattended_status.h"
#include "road/field_checks.h"
#include "tests/deployment/sandbox.h"
#include "tests/protocol/loopback_server.h"
#include "tests/support/files.h"

using namespace deploytest;

namespace {

struct FieldCase {
  const char* name;
  std::string user, password, computer;
  const char* computerPassword;  // null: the account password is used
  FieldCheck expected;           // the first refusal, or kAccepted
};

const std::string kLongUser(25, 'u');
const std::string kLongComputer(1024, 'c');

const FieldCase kCases[] = {
    {"everything within its bounds", "demo", "demo1234", "pc1", nullptr, FieldCheck::kAccepted},
    {"own computer password", "demo", "demo1234", "pc1", "abcdef", FieldCheck::kAccepted},
    {"longest user name", std::string(24, 'u'), "demo1234", "pc1", nullptr, FieldCheck::kAccepted},
    {"user name too long", kLongUser, "demo1234", "pc1", nullptr, FieldCheck::kTooLong},
    {"computer name too long", "demo", "demo1234", kLongComputer, nullptr, FieldCheck::kTooLong},
    {"account password of five", "demo", "abcde", "pc1", nullptr, FieldCheck::kPasswordShort},
    {"account password of six", "demo", "abcdef", "pc1", nullptr, FieldCheck::kAccepted},
    {"computer password of five", "demo", "demo1234", "pc1", "abcde", FieldCheck::kPasswordShort},
};

// The wizard: the login page's check, then the settings page's (the
// confirmation typed as the password).
FieldCheck WizardVerdict(const FieldCase& c) {
  const FieldCheck login = CheckLoginFields(c.user, c.password);
  if (login != FieldCheck::kAccepted) return login;
  if (!c.computerPassword) return CheckComputerFields(c.computer, nullptr, nullptr);
  const std::string own = c.computerPassword;
  return CheckComputerFields(c.computer, &own, &own);
}

// The unattended mode: its options, then its run up to the login; the
// status it ends with (kUaServerNoAnswer: everything was accepted and the
// login went to the server) and its message.
int UnattendedStatus(const FieldCase& c, const std::string& host, std::string* message) {
  TempFolder work;
  const std::string passwordFile = work.path() + "/pw";
  const std::string computerFile = work.path() + "/cpw";
  EXPECT_TRUE(WriteFile(passwordFile, c.password + "\n", 0600));
  std::vector<std::string> args = {"/tmp/diroverizo-setup", "--unattended", "--accept-license",
                                   "--user", c.user, "--password-file", passwordFile,
                                   "--computer", c.computer};
  if (c.computerPassword) {
    EXPECT_TRUE(WriteFile(computerFile, std::string(c.computerPassword) + "\n", 0600));
    args.push_back("--computer-password-file");
    args.push_back(computerFile);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  UnattendedOptions o;
  if (ParseUnattendedOptions(static_cast<int>(args.size()), argv.data(), &o, message) !=
      kOptionsOk)
    return kUaBadOptions;
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  const std::string params = "url(http://" + host + "/)own(77)";
  const int status = RunUnattended(o, 1, argv.data(), params.c_str(), 300, stdin, out, err,
                                   Language::kEnglish);
  *message = dvtest::ReadAndClose(err);
  dvtest::ReadAndClose(out);
  return status;
}

TEST(FieldChecks, BothFrontEndsAcceptAndRefuseTheSameValues) {
  DV_IN_DEPLOY_SANDBOX(false);
  RefusingPort refusing;
  for (const FieldCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, WizardVerdict(c)) << FieldCheckName(WizardVerdict(c));
    std::string message;
    const int status = UnattendedStatus(c, refusing.host(), &message);
    if (c.expected == FieldCheck::kAccepted) {
      EXPECT_EQ(kUaServerNoAnswer, status) << message;
    } else {
      EXPECT_EQ(kUaBadOptions, status) << message;
      const char* words = c.expected == FieldCheck::kTooLong ? "longer than" : "shorter than 6";
      EXPECT_NE(std::string::npos, message.find(words)) << message;
    }
  }
}

// The table's rows are the widths of the settings file and the wizard's
// edit fields, and the minimum its labels name.
TEST(FieldChecks, EveryRuleBoundsItsField) {
  const struct {
    FormField field;
    std::size_t maxChars, minChars;
  } rows[] = {
      {FormField::kUser, 24, 0},         {FormField::kAccountPassword, 1023, 6},
      {FormField::kName, 49, 0},         {FormField::kSurname, 49, 0},
      {FormField::kCompany, 49, 0},      {FormField::kMail, 299, 0},
      {FormField::kTelephone, 49, 0},    {FormField::kComputer, 1023, 0},
      {FormField::kComputerPassword, 1023, 6},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(RuleOf(r.field).name);
    EXPECT_EQ(r.field, RuleOf(r.field).field);
    EXPECT_EQ(r.maxChars, RuleOf(r.field).maxChars);
    EXPECT_EQ(r.minChars, RuleOf(r.field).minChars);
    EXPECT_EQ(FieldCheck::kIncomplete, CheckField(r.field, ""));
    EXPECT_EQ(FieldCheck::kAccepted, CheckField(r.field, std::string(r.maxChars, 'x')));
    EXPECT_EQ(FieldCheck::kTooLong, CheckField(r.field, std::string(r.maxChars + 1, 'x')));
    if (r.minChars > 1) {
      EXPECT_EQ(FieldCheck::kPasswordShort, CheckField(r.field, std::string(r.minChars - 1, 'x')));
    }
  }
}

// Each step refuses in the order its page always has.
TEST(FieldChecks, EachStepRefusesInItsOrder) {
  PersonalData person;
  person.name = "Ada";
  person.surname = "Lovelace";
  person.company = "Engines";
  person.mail = "ada@example.com";
  person.telephone = "555";
  PersonalData noMail = person;
  noMail.mail.clear();
  const std::string six = "abcdef", five = "abcde", other = "abcdeg", none;
  const struct {
    const char* name;
    FieldCheck got, expected;
  } cases[] = {
      {"login: no user, short password", CheckLoginFields("", five), FieldCheck::kIncomplete},
      {"login: short password", CheckLoginFields("demo", five), FieldCheck::kPasswordShort},
      {"personal data complete", CheckPersonalFields(person), FieldCheck::kAccepted},
      {"personal data without mail", CheckPersonalFields(noMail), FieldCheck::kIncomplete},
      {"new user: no user", CheckNewUserFields("", six, other), FieldCheck::kIncomplete},
      {"new user: short before differing", CheckNewUserFields("newbie", five, other),
       FieldCheck::kPasswordShort},
      {"new user: no confirmation", CheckNewUserFields("newbie", six, none), FieldCheck::kIncomplete},
      {"new user: differing", CheckNewUserFields("newbie", six, other), FieldCheck::kPasswordDiffers},
      {"new user: accepted", CheckNewUserFields("newbie", six, six), FieldCheck::kAccepted},
      {"computer: no name before the password", CheckComputerFields("", &five, &other),
       FieldCheck::kIncomplete},
      {"computer: account password", CheckComputerFields("pc", nullptr, nullptr),
       FieldCheck::kAccepted},
      {"computer: own password differing", CheckComputerFields("pc", &six, &other),
       FieldCheck::kPasswordDiffers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, c.got) << FieldCheckName(c.got);
  }
}

}  // namespace
