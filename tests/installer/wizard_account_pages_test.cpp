// The wizard's account pages against the reference central server, asked by
// the registration road through the wizard's front end: the login, the
// creation of a new account and the registration of the computer, with the
// server's refusals shown as the pages describe.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/base_win.h"
#include "installer/wizard_front_end.h"
#include "road/account_steps.h"
#include "road/install_road.h"
#include "road/registration_road.h"
#include "state/installation_record.h"
#include "state/params.h"
#include "tests/protocol/loopback_server.h"
#include "tests/protocol/protocol_test_util.h"
#include "tests/gui/page_script.h"
#include "tests/support/loopback.h"
#include "tests/support/reference_server.h"

using namespace pagetest;

namespace {

using dvtest::ReferenceServer;

ReferenceServer* gServer = nullptr;

char gArg0[] = "wizard-tests";
char* gArgv[] = {gArg0, nullptr};

// The registration road over a fresh wizard's pages while `script` runs;
// *account (may be null) receives what the road kept.
RegistrationEnd Register(PageScript& script, RegisteredAccount* account = nullptr) {
  WizardFrontEnd wizard(1, gArgv);
  script.Arm();
  const RegistrationEnd end = RunRegistrationRoad(wizard, PagesServer(), 0, account);
  EXPECT_TRUE(script.Done()) << "the road ended before every step had run";
  return end;
}

// The steps from the login to the new-user page, with personal data the
// server takes.
void ToNewUser(PageScript& script) {
  const char* const values[] = {"Carl", "Copy", "Copies Ltd", "carl@example.com", "555"};
  script.Then([] { Press("New Account"); }).Then([=] {
    FillPersonalData(values);
    Press(kNext);
  });
}

class AccountPages : public NodePagesTest {
 protected:
  static void SetUpTestSuite() {
    gServer = new ReferenceServer;
    if (!gServer->Start() ||
        !gServer->AddUser({"--login", "demo", "--password", "demo123"}, nullptr, nullptr)) {
      delete gServer;
      gServer = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete gServer;
    gServer = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(gServer, nullptr) << "the reference server did not start";
    ASSERT_TRUE(StartTestGui()) << "no test display";
    ResetAt(gServer->host());
  }

  // The new-account page sent with `values`, then cancelled over the alert
  // that followed; the dialogs it showed.
  std::vector<std::string> SendPersonalData(const char* const (&values)[5]) {
    std::vector<std::string> dialogs;
    PageScript script;
    script.Then([] { Press("New Account"); })
        .Then([&values] {
          FillPersonalData(values);
          Press(kNext);
        })
        .Then(TakeDialogsAndCancel(&dialogs));
    EXPECT_EQ(Register(script), RegistrationEnd::kLeft);
    return dialogs;
  }

  // The new-user page asked for the user name "demo", which is taken, then
  // cancelled; the dialogs it showed.
  std::vector<std::string> RefuseTakenUserName() {
    std::vector<std::string> dialogs;
    PageScript script;
    ToNewUser(script);
    script.Then(SubmitNewUser("demo", "secret1", "secret1"))  // "demo" is taken
        .Then(TakeDialogsAndCancel(&dialogs));
    EXPECT_EQ(Register(script), RegistrationEnd::kLeft);
    return dialogs;
  }
};

TEST_F(AccountPages, SuccessfulLoginLeadsToSettings) {
  std::vector<std::string> dialogs;
  PageScript script;
  script.Then([] {
          SetText(Field("Username:"), "demo");
          Type(Field("Password:"), "demo123");
          Press(kNext);
        })
      .Then(TakeDialogs(&dialogs))
      .Then([] { Press(kCancel); });
  RegisteredAccount account;
  EXPECT_EQ(Register(script, &account), RegistrationEnd::kLeft);
  EXPECT_TRUE(dialogs.empty()) << dialogs.front();
  ASSERT_EQ(script.Pages().size(), 3u);
  EXPECT_EQ(script.Pages()[1].compare(0, 8, "Settings"), 0) << script.Pages()[1];
  EXPECT_NE(account.userId, "");
  EXPECT_NE(account.ownerId, "0");
  EXPECT_EQ(account.login, "demo");
}

TEST_F(AccountPages, RefusedLoginShowsIncorrectUsernameOrPassword) {
  std::vector<std::string> dialogs;
  std::string heading;
  PageScript script;
  script.Then([] {
          SetText(Field("Username:"), "demo");
          Type(Field("Password:"), "wrong-password");
          Press(kNext);
        })
      .Then([&] {
        heading = Heading();
        TakeDialogsAndCancel(&dialogs)();
      });
  RegisteredAccount account;
  EXPECT_EQ(Register(script, &account), RegistrationEnd::kLeft);
  EXPECT_EQ(dialogs, std::vector<std::string>{"Incorrect username or password."});
  EXPECT_EQ(heading.compare(0, 8, "Register"), 0);
  EXPECT_EQ(account.userId, "");
}

TEST_F(AccountPages, NewAccountRoadCreatesTheUserAndRegistersTheComputer) {
  const char* const values[] = {"Ada", "Lovelace", "Engines", "ada@example.com", "555-0100"};
  std::vector<std::string> kept;
  PageScript script;
  script.Then([] { Press("New Account"); })  // 4 -> 17
      .Then([&] {
        FillPersonalData(values, "Spain");
        Press(kNext);  // 17 -> 18
      })
      .Then([] { Press(kBack); })  // 18 -> 17
      .Then([&] {
        for (const char* label : kPersonalLabels) kept.push_back(GetText(Field(label)));
        Press(kNext);  // 17 -> 18
      })
      .Then(SubmitNewUser("ada", "ada123", "ada123"))  // 18 -> 5
      .Then([] {
        SetText(Field("            Name: "), "ada-desk");
        Press(kNext);  // 5, the account password for the computer: registered
      });
  RegisteredAccount account;
  EXPECT_EQ(Register(script, &account), RegistrationEnd::kRegistered);
  EXPECT_TRUE(OpenDialogs().empty()) << DialogText(OpenDialogs().front());
  EXPECT_EQ(kept, std::vector<std::string>(values, values + 5));
  std::vector<std::string> headings;
  for (const std::string& h : script.Pages()) headings.push_back(h.substr(0, h.find(' ')));
  EXPECT_EQ(headings, (std::vector<std::string>{"Register", "Register", "Register", "Register",
                                                "Register", "Settings"}));

  std::string user = gServer->ShowUser("ada");
  EXPECT_NE(user.find("\"country_code\": 200"), std::string::npos) << user;
  EXPECT_NE(user.find("\"mail\": \"ada@example.com\""), std::string::npos) << user;
  EXPECT_NE(user.find("\"name\": \"ada-desk\""), std::string::npos) << user;
  EXPECT_NE(account.computerId, "");
  // Without a password of its own the computer takes the account's digest.
  EXPECT_EQ(account.computerPasswordDigest.size(), 48u);
}

TEST_F(AccountPages, RefusedPersonalDataShowMailDataError) {
  const char* const values[] = {"Bob", "Builder", "Yard", "not-a-mail", "555"};
  EXPECT_EQ(SendPersonalData(values), std::vector<std::string>{"mail data error"});
}

const char kTakenMessage[] = "The user name \"demo\" is already taken. Please choose another one.";

TEST_F(AccountPages, RefusedAccountShowsTheServerMessage) {
  EXPECT_EQ(RefuseTakenUserName(), std::vector<std::string>{kTakenMessage});
}

// The server refuses the computer once (its login has gone stale on the
// server's side), then accepts it: the refusal is shown over the Settings
// page, which is asked again and registers on its second Next.
TEST_F(AccountPages, RefusedComputerShowsTheServerMessageAndRetries) {
  const std::string login =
      dvtest::EncryptForTest("#USRID=987654\r\n#OWNID=615\r\n#STATUS=\r\n");
  const std::string unknown = dvtest::EncryptForTest(
      "#MSG=Your user account is unknown to the server. Please log in again.\r\n");
  const std::string registered =
      dvtest::EncryptForTest("#SRVID=9\r\n#RndPass=00112233445566778899AABBCCDDEEFF\r\n");
  int computerRequests = 0;
  LoopbackServer scripted([&](const RecordedRequest& request) {
    if (request.requestLine.find("machine.asp") == std::string::npos) return login;
    return ++computerRequests == 1 ? unknown : registered;
  });
  ResetAt(scripted.host());
  std::vector<std::string> dialogs;
  PageScript script;
  script.Then([] {
          SetText(Field("Username:"), "demo");
          Type(Field("Password:"), "demo123");
          Press(kNext);
        })
      .Then([] {
        SetText(Field("            Name: "), "lost-pc");
        Press(kNext);
      })
      .Then(TakeDialogs(&dialogs))
      .Then([&] {
        SetToggle(Control(kCheckBox), false, true);
        TypePasswords(kSettingsConfirmLabel, "secret1", "secret1");
        Press(kNext);
      });
  RegisteredAccount account;
  EXPECT_EQ(Register(script, &account), RegistrationEnd::kRegistered);
  EXPECT_EQ(dialogs, std::vector<std::string>{
                         "Your user account is unknown to the server. Please log in again."});
  EXPECT_EQ(computerRequests, 2);
  EXPECT_EQ(account.computer, "lost-pc");
  EXPECT_EQ(account.computerId, "9");
}

// A server message belongs to the request that brought it: after "already
// taken" on the new-account page, a Settings page whose server does not
// answer says so instead of showing the old message again.
TEST_F(AccountPages, UnansweredRequestAfterARefusalShowsNoStaleMessage) {
  ASSERT_EQ(RefuseTakenUserName(), std::vector<std::string>{kTakenMessage});

  dvtest::RefusingPort nobody;
  ResetAt(nobody.host());
  const char* const values[] = {"Quiet", "User", "Nowhere", "quiet@example.com", "555"};
  EXPECT_EQ(SendPersonalData(values),
            std::vector<std::string>{"The DIRoverizo server did not answer. Please try again."});
}

}  // namespace
