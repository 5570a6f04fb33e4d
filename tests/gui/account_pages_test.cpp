// The account pages against the reference central server: the login, the
// creation of a new account and the registration of the computer, with the
// server's refusals shown as the pages describe.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/base_win.h"
#include "gui/pages_install.h"
#include "gui/wizard.h"
#include "gui/wizard_state.h"
#include "state/install_info.h"
#include "state/params.h"
#include "state/shared_state.h"
#include "page_script.h"
#include "road/account_steps.h"
#include "tests/support/loopback.h"
#include "tests/support/reference_server.h"

using namespace pagetest;

namespace {

using dvtest::ReferenceServer;

// The suite's one reference server, shared by every AccountPages test; left null when it fails to
// start or to take the user "demo".
ReferenceServer* gServer = nullptr;

class AccountPages : public NodePagesTest {
 protected:
  // Runs once for the suite; on either failure the server is deleted and nulled, so each test's
  // SetUp stops at its assertion instead of running against a half-ready server.
  static void SetUpTestSuite() {
    gServer = new ReferenceServer;
    if (!gServer->Start() ||
        !gServer->AddUser({"--login", "demo", "--password", "demo123"}, nullptr, nullptr)) {
      delete gServer;
      gServer = nullptr;
    }
  }
  // Deleting a null pointer does nothing, so this also covers a failed start.
  static void TearDownTestSuite() {
    delete gServer;
    gServer = nullptr;
  }

  // The order matters: ResetAt uses gServer->host(), so it runs only after both the server and the
  // test display are confirmed.
  void SetUp() override {
    ASSERT_NE(gServer, nullptr) << "the reference server did not start";
    ASSERT_TRUE(StartTestGui()) << "no test display";
    ResetAt(gServer->host());
  }

  // The new-account page asked for the user name "demo", which is taken, then
  // cancelled; the dialogs it showed.
  std::vector<std::string> RefuseTakenUserName() {
    // The personal data is set straight on the shared account, not typed into a page; the script
    // only submits the user name and the two passwords.
    wizardAccount.account.name = "Carl";
    wizardAccount.account.surname = "Copy";
    wizardAccount.account.mail = "carl@example.com";
    std::vector<std::string> dialogs;
    PageScript script;
    script.Then(SubmitNewUser("demo", "secret1", "secret1"))  // "demo" is taken
        .Then(TakeDialogsAndCancel(&dialogs));
    // Cancelling from the refusal dialog ends the page with kCodeCancel.
    EXPECT_EQ(Run(NewUserPage, script), kCodeCancel);
    return dialogs;
  }
};

TEST_F(AccountPages, SuccessfulLoginLeadsToSettings) {
  std::vector<std::string> dialogs;
  PageScript script;
  // Three steps: fill and submit the login page, collect any dialogs on the page it led to, then
  // cancel there.
  script.Then([] {
          SetText(Field("Username:"), "demo");
          Type(Field("Password:"), "demo123");
          Press(kNext);
        })
      .Then(TakeDialogs(&dialogs))
      .Then([] { Press(kCancel); });
  EXPECT_EQ(Run([] { return RunWizard(kCodeLogin); }, script), kCodeCancel);
  // gtest streams the message only when the check fails, so front() is read only when dialogs is
  // not empty.
  EXPECT_TRUE(dialogs.empty()) << dialogs.front();
  // Three headings for three steps; the second is the page reached after Next.
  ASSERT_EQ(script.Pages().size(), 3u);
  EXPECT_EQ(script.Pages()[1].compare(0, 8, "Settings"), 0) << script.Pages()[1];
  // A successful login fills userId and an ownerId other than "0".
  EXPECT_STRNE(wizardAccount.account.userId.c_str(), "");
  EXPECT_STRNE(wizardAccount.account.ownerId.c_str(), "0");
  EXPECT_STREQ(wizardAccount.account.login.c_str(), "demo");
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
        // The heading is read before the dialogs are taken, so it names the page the refusal left
        // open: one starting with "Register".
        heading = Heading();
        TakeDialogsAndCancel(&dialogs)();
      });
  EXPECT_EQ(Run(LoginPage, script), kCodeCancel);
  EXPECT_EQ(dialogs, std::vector<std::string>{"Incorrect username or password."});
  EXPECT_EQ(heading.compare(0, 8, "Register"), 0);
  // A refused login leaves userId empty.
  EXPECT_STREQ(wizardAccount.account.userId.c_str(), "");
}

TEST_F(AccountPages, NewAccountRoadCreatesTheUserAndRegistersTheComputer) {
  const char* const values[] = {"Ada", "Lovelace", "Engines", "ada@example.com", "555-0100"};
  std::vector<std::string> dialogs, kept;
  PageScript script;
  // The trailing numbers are the page codes each step moves between.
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
        Press(kNext);  // 5 -> 7, the account password for the computer
      })
      .Then(TakeDialogs(&dialogs))
      .Then([] { Press(kFinish); });
  EXPECT_EQ(Run([] { return RunWizard(kCodeLogin); }, script), kCodeFinished);
  EXPECT_TRUE(dialogs.empty()) << dialogs.front();
  EXPECT_EQ(kept, std::vector<std::string>(values, values + 5));
  std::vector<std::string> headings;
  // Only each heading's first word is kept, so "Register" and "Settings" are compared whatever
  // follows them.
  for (const std::string& h : script.Pages()) headings.push_back(h.substr(0, h.find(' ')));
  EXPECT_EQ(headings, (std::vector<std::string>{"Register", "Register", "Register", "Register",
                                                "Register", "Settings", "Finish", "Finish"}));

  std::string user = gServer->ShowUser("ada");
  // The country "Spain" reaches the server as country code 200.
  EXPECT_NE(user.find("\"country_code\": 200"), std::string::npos) << user;
  EXPECT_NE(user.find("\"mail\": \"ada@example.com\""), std::string::npos) << user;
  EXPECT_NE(user.find("\"name\": \"ada-desk\""), std::string::npos) << user;
  EXPECT_STRNE(wizardAccount.account.computerId.c_str(), "");
  // Without a password of its own the computer takes the account's digest.
  EXPECT_EQ(std::strlen(wizardAccount.account.computerPasswordDigest.c_str()), 48u);
}

TEST_F(AccountPages, RefusedPersonalDataShowMailDataError) {
  std::vector<std::string> dialogs;
  PageScript script;
  script.Then([] {
          const char* const values[] = {"Bob", "Builder", "Yard", "not-a-mail", "555"};
          // The malformed mail "not-a-mail" is what draws the refusal.
          FillPersonalData(values);
          Press(kNext);
        })
      .Then(TakeDialogsAndCancel(&dialogs));
  EXPECT_EQ(Run(NewAccountPage, script), kCodeCancel);
  EXPECT_EQ(dialogs, std::vector<std::string>{"mail data error"});
}

// Expected by both tests that go through RefuseTakenUserName.
const char kTakenMessage[] = "The user name \"demo\" is already taken. Please choose another one.";

TEST_F(AccountPages, RefusedAccountShowsTheServerMessage) {
  EXPECT_EQ(RefuseTakenUserName(), std::vector<std::string>{kTakenMessage});
}

TEST_F(AccountPages, RefusedComputerShowsTheServerMessageAndRetries) {
  // The server knows no user "987654", so the first registration of the computer is refused.
  wizardAccount.account.userId = "987654";  // no such user on the server
  std::vector<std::string> dialogs;
  PageScript script;
  script.Then([] {
          SetText(Field("            Name: "), "lost-pc");
          Press(kNext);
        })
      .Then(TakeDialogs(&dialogs))
      .Then([&] {
        // The user logs in again elsewhere: the same page now succeeds.
        ASSERT_TRUE(LoginUser(wizardAccount, wizardServer, "demo", "demo123", 0).Accepted());
        SetToggle(Control(kCheckBox), false, true);
        TypePasswords(kSettingsConfirmLabel, "secret1", "secret1");
        Press(kNext);
      });
  // The page's stdout is captured and thrown away so it does not reach the test log.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run(SettingsPage, script), kCodeFinish);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(dialogs, std::vector<std::string>{
                         "Your user account is unknown to the server. Please log in again."});
  EXPECT_STREQ(wizardAccount.account.computer.c_str(), "lost-pc");
  // The computer password is wiped once its checksum and digest are made.
  EXPECT_TRUE(wizardAccount.computerPassword.empty());
  EXPECT_STRNE(wizardAccount.account.computerId.c_str(), "");
}

// A server message belongs to the request that brought it: after "already
// taken" on the new-account page, a Settings page whose server does not
// answer says so instead of showing the old message again.
TEST_F(AccountPages, UnansweredRequestAfterARefusalShowsNoStaleMessage) {
  // The refusal comes first, so a message from an earlier request exists and could be shown again.
  ASSERT_EQ(RefuseTakenUserName(), std::vector<std::string>{kTakenMessage});

  // This port refuses every connection, so the next request gets no answer at all.
  dvtest::RefusingPort nobody;
  static std::string host;
  host = nobody.host();
  wizardServer.nodeHost = wizardServer.centralNodeHost = host;  // requests go to the test's server over http
  // Node and central targets both point at the refusing port, so the request cannot reach any
  // server.
  ParseRequestUrl(("http://" + std::string(host) + "/").c_str(), &wizardServer.targets.node);
  wizardServer.targets.central = wizardServer.targets.node;
  wizardAccount.account.userId = "1";
  std::vector<std::string> dialogs;
  PageScript settings;
  settings.Then([] {
            SetText(Field("            Name: "), "quiet-pc");
            Press(kNext);
          })
      .Then(TakeDialogsAndCancel(&dialogs));
  // The message expected here is the one for no answer, not kTakenMessage from the refusal above.
  EXPECT_EQ(Run(SettingsPage, settings), kCodeCancel);
  EXPECT_EQ(dialogs, std::vector<std::string>{"The DIRoverizo server did not answer. Please try again."});
}

}  // namespace
