// The wizard as the road's front end (WizardFrontEnd) under Xvfb, its pages
// driven through their widgets by a page script: the pages in the road's
// order (RunConversation: the welcome, the license, the registration, the
// Finish page), the road's field checks shown as the pages' alerts in their
// order, a page asked again after a refusal going on where the user left
// it, and the passwords handed over once. Requests go to a loopback
// listener that answers nothing, so a test sees whether a check let the
// road get as far as its request; the account pages against the reference
// server are in wizard_account_pages_test.cpp, a request that waits for a
// silent server in wizard_requests_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gui/pages_fields.h"
#include "installer/wizard_front_end.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "road/install_road.h"
#include "road/registration_road.h"
#include "state/installation_record.h"
#include "state/account_texts.h"
#include "tests/gui/loopback_listener.h"
#include "tests/gui/page_script.h"
#include "tests/protocol/loopback_server.h"
#include "tests/protocol/protocol_test_util.h"
#include "tests/support/loopback.h"

using namespace pagetest;

namespace {

char gArg0[] = "wizard-tests";
char* gArgv[] = {gArg0, nullptr};

std::string Heading80(const std::string& title, const std::string& step) {
  return title + gui_test::Blanks(static_cast<int>(80 - title.size() - step.size())) + step;
}
const std::string kWelcomeHeading = Heading80("Welcome", "Step 1 of 5");
const std::string kLicenseHeading = Heading80("License Agreement", "Step 2 of 5");
const std::string kRegisterHeading = Heading80("Register", "Step 3 of 5");
const std::string kSettingsHeading = Heading80("Settings", "Step 4 of 5");
const std::string kFinishHeading = Heading80("Finish", "Step 5 of 5");

class WizardFrontEndTest : public NodePagesTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartTestGui()) << "no test display";
    ASSERT_TRUE(m_node.Ok());
    Reset();
  }
  void Reset() { ResetAt(m_node.HostText()); }

  // The registration road over the wizard's pages while `script` runs.
  RegistrationEnd Register(WizardFrontEnd& wizard, PageScript& script,
                           RequestResult* failed = nullptr) {
    script.Arm();
    const RegistrationEnd end = RunRegistrationRoad(wizard, PagesServer(), 0, nullptr, failed);
    EXPECT_TRUE(script.Done()) << "the road ended before every step had run";
    return end;
  }

  LoopbackListener m_node;
};

// ---------------------------------------------------------------------------
// The pages in the road's order.

// Every page before the deployment, left with Back, New Account, Next or
// Cancel wherever the road sends nothing: Back on the login shows the
// license again (not the welcome), Back on the license the welcome.
TEST_F(WizardFrontEndTest, PagesComeInTheRoadsOrderAndBackOnTheLoginShowsTheLicense) {
  WizardFrontEnd wizard(1, gArgv);
  PageScript script;
  script.Then([] { Press(kNext); })          // welcome -> license
      .Then([] { Press(kBack); })            // license -> welcome
      .Then([] { Press(kNext); })            // welcome -> license
      .Then(AcceptLicenseAndGoOn)            // license -> login
      .Then([] { Press(kBack); })            // login -> license
      .Then([] { Press(kNext); })            // license (still accepted) -> login
      .Then([] { Press("New Account"); })    // login -> new account
      .Then([] { Press(kBack); })            // new account -> login
      .Then([] { Press("New Account"); })    // login -> new account
      .Then([] { Press(kCancel); });         // new account: left
  script.Arm();
  EXPECT_EQ(RunConversation(wizard, PagesServer(), 0), RegistrationEnd::kLeft);
  EXPECT_TRUE(script.Done());
  const std::vector<std::string> expected = {
      kWelcomeHeading,  kLicenseHeading,  kWelcomeHeading,  kLicenseHeading,
      kRegisterHeading, kLicenseHeading,  kRegisterHeading, kRegisterHeading,
      kRegisterHeading, kRegisterHeading};
  EXPECT_EQ(script.Pages(), expected);
  EXPECT_EQ(m_node.Connections(), 0);
}

// Cancel on the welcome or the license ends the road there: nothing is
// asked afterwards, nothing sent.
TEST_F(WizardFrontEndTest, CancelBeforeTheLoginSendsNothing) {
  const struct {
    const char* name;
    std::vector<PageScript::Step> steps;
    std::vector<std::string> pages;
  } cases[] = {
      {"welcome", {[] { Press(kCancel); }}, {kWelcomeHeading}},
      {"license", {[] { Press(kNext); }, [] { Press(kCancel); }},
       {kWelcomeHeading, kLicenseHeading}},
      {"license window closed", {[] { Press(kNext); }, [] { CloseByWindowManager(); }},
       {kWelcomeHeading, kLicenseHeading}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardFrontEnd wizard(1, gArgv);
    PageScript script;
    for (const auto& step : c.steps) script.Then(step);
    script.Arm();
    EXPECT_EQ(RunConversation(wizard, PagesServer(), 0), RegistrationEnd::kLeft);
    EXPECT_EQ(script.Pages(), c.pages);
    EXPECT_EQ(m_node.Connections(), 0);
  }
}

// ---------------------------------------------------------------------------
// The road's checks on the pages: each refusal is the page's alert, and the
// page is asked again where the user left it.

struct CheckCase {
  const char* name;
  std::function<void()> fill;  // on the page, before Next
  const char* message;
  bool requestSent;
};

// Runs the road from the login to the page that the `toPage` steps lead to
// (their requests accepted), fills it, presses Next, takes
// the alert and cancels; checks what was shown and sent.
// `sent` counts what reached the server so far; `ledThere` the requests
// the steps to the page send. Returns the account the road kept.
RegisteredAccount CheckRefusals(const std::vector<PageScript::Step>& toPage, size_t ledThere,
                                const CheckCase& c, const std::function<size_t()>& sent,
                                const std::string& heading) {
  SCOPED_TRACE(c.name);
  WizardFrontEnd wizard(1, gArgv);
  const size_t connections = sent() + ledThere;
  std::vector<std::string> open;
  std::string shownAfter;
  PageScript script;
  for (const auto& step : toPage) script.Then(step);
  script.Then([&] {
          c.fill();
          Press(kNext);
        })
      .Then([&] {
        shownAfter = Heading();
        TakeDialogsAndCancel(&open)();
      });
  script.Arm();
  RegisteredAccount account;
  EXPECT_EQ(RunRegistrationRoad(wizard, PagesServer(), 0, &account), RegistrationEnd::kLeft);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(open, std::vector<std::string>{c.message});
  EXPECT_EQ(shownAfter, heading) << "the refused page is not the one asked again";
  EXPECT_EQ(sent(), connections + (c.requestSent ? 1 : 0));
  return account;
}

TEST_F(WizardFrontEndTest, LoginChecksRefuseInOrderWithThePagesAlerts) {
  auto login = [](const char* user, const char* password) {
    return [=] {
      SetText(Field("Username:"), user);
      Type(Field("Password:"), password);
    };
  };
  const CheckCase cases[] = {
      {"nothing typed", login("", ""), kMsgIncomplete, false},
      {"no user", login("", "secret1"), kMsgIncomplete, false},
      {"no password", login("demo", ""), kMsgIncomplete, false},
      {"five characters", login("demo", "abcde"), kMsgPasswordShort, false},
      // The listener takes the request and closes without an answer: that is
      // no refusal.
      {"six characters", login("demo", "abcdef"), kMsgNoAnswer, true},
  };
  for (const CheckCase& c : cases) {
    Reset();
    const RegisteredAccount account = CheckRefusals(
        {}, 0, c, [&] { return static_cast<size_t>(m_node.Connections()); }, kRegisterHeading);
    EXPECT_EQ(account.login, c.requestSent ? "demo" : "");
  }
}

TEST_F(WizardFrontEndTest, NewAccountChecksRefuseAtTheFirstEmptyFieldThenAskTheServer) {
  const char* const values[] = {"Ada", "Lovelace", "Engines Ltd", "ada@example.com", "555-0100"};
  for (int empty = 0; empty <= 5; ++empty) {
    Reset();
    const bool sent = empty == 5;
    const std::string name = "empty field " + std::to_string(empty);
    const CheckCase c = {name.c_str(),
                         [&] {
                           for (int i = 0; i < 5; ++i)
                             SetText(Field(kPersonalLabels[i]), i == empty ? "" : values[i]);
                         },
                         sent ? kMsgNoAnswer : kMsgIncomplete, sent};
    const RegisteredAccount account =
        CheckRefusals({[] { Press("New Account"); }}, 0, c,
                      [&] { return static_cast<size_t>(m_node.Connections()); }, kRegisterHeading);
    EXPECT_EQ(account.name, sent ? "Ada" : "");
    EXPECT_EQ(account.mail, sent ? "ada@example.com" : "");
    // No country chosen: code 0 and the empty text, without objection.
    EXPECT_EQ(account.countryCode, 0u);
    EXPECT_EQ(account.country, "");
  }
}

// The new-user and Settings pages, reached past the requests before them,
// which a scripted server accepts; it refuses the new user and the computer
// with a message of its own.
TEST_F(WizardFrontEndTest, NewUserAndSettingsChecksRefuseInOrder) {
  const char kRefusal[] = "refused by the test server";
  LoopbackServer server([&](const RecordedRequest& request) {
    const bool refused = request.requestLine.find("alta.asp") != std::string::npos ||
                         request.requestLine.find("machine.asp") != std::string::npos;
    return EncryptForTest(refused ? std::string("#MSG=") + kRefusal + "\r\n"
                                  : std::string("#USRID=1\r\n#OWNID=615\r\n#STATUS=\r\n"));
  });
  const char* const person[] = {"Ada", "Lovelace", "Engines", "ada@example.com", "555"};
  const std::vector<PageScript::Step> toNewUser = {
      [] { Press("New Account"); },
      [&] {
        FillPersonalData(person);
        Press(kNext);
      }};
  const std::vector<PageScript::Step> toSettings = {[] {
    SetText(Field("Username:"), "demo");
    Type(Field("Password:"), "demo123");
    Press(kNext);
  }};
  auto typed = [](const std::string& confirmLabel, const char* password, const char* confirm) {
    return [=] { TypePasswords(confirmLabel, password, confirm); };
  };
  auto newUser = [](const char* user, std::function<void()> passwords) {
    return [=] {
      SetText(Field(kUserNameLabel), user);
      passwords();
    };
  };
  auto settings = [](const char* name, bool own, std::function<void()> passwords) {
    return [=] {
      SetText(Field("            Name: "), name);
      if (own) SetToggle(Control(kCheckBox), false, true);
      passwords();
    };
  };
  const struct {
    CheckCase check;
    bool settings;  // else the new user
  } cases[] = {
      {{"new user, nothing typed", newUser("newbie", [] {}), kMsgIncomplete, false}, false},
      {{"new user, confirmation not typed",
        newUser("newbie", typed(kNewUserConfirmLabel, "secret1", "")), kMsgIncomplete, false},
       false},
      {{"new user, name empty", newUser("", typed(kNewUserConfirmLabel, "secret1", "secret1")),
        kMsgIncomplete, false},
       false},
      {{"new user, different", newUser("newbie", typed(kNewUserConfirmLabel, "secret1", "secret2")),
        kMsgPasswordDiffers, false},
       false},
      {{"new user, two characters", newUser("newbie", typed(kNewUserConfirmLabel, "ab", "ab")),
        kMsgPasswordShort, false},
       false},
      {{"new user, sent", newUser("newbie", typed(kNewUserConfirmLabel, "abcdef", "abcdef")),
        kRefusal, true},
       false},
      {{"settings, no name", settings("", false, typed(kSettingsConfirmLabel, "secret1", "secret1")),
        kMsgIncomplete, false},
       true},
      {{"settings, account password", settings("office-pc", false, [] {}), kRefusal, true}, true},
      {{"settings, own password not typed", settings("office-pc", true, [] {}), kMsgIncomplete,
        false},
       true},
      {{"settings, own password typed and deleted",
        settings("office-pc", true,
                 [] {
                   Type(Field(kPasswordLabel), "x");
                   Backspace(Field(kPasswordLabel));
                   Type(Field(kSettingsConfirmLabel), "secret1");
                 }),
        kMsgIncomplete, false},
       true},
      {{"settings, five characters", settings("office-pc", true, typed(kSettingsConfirmLabel, "abcde", "abcde")),
        kMsgPasswordShort, false},
       true},
      {{"settings, different", settings("office-pc", true, typed(kSettingsConfirmLabel, "abcdef", "abcdeg")),
        kMsgPasswordDiffers, false},
       true},
      {{"settings, own password sent", settings("office-pc", true, typed(kSettingsConfirmLabel, "abcdef", "abcdef")),
        kRefusal, true},
       true},
  };
  for (const auto& c : cases) {
    ResetAt(server.host());
    CheckRefusals(c.settings ? toSettings : toNewUser, 1, c.check,
                  [&] { return server.requests().size(); },
                  c.settings ? kSettingsHeading : kRegisterHeading);
  }
}

// A refused page is asked again as it was left: its alert over it, its
// fields as typed, but its password handed over and gone; each refusal opens
// its own alert.
TEST_F(WizardFrontEndTest, RefusedPageGoesOnAsLeftWithoutItsPassword) {
  WizardFrontEnd wizard(1, gArgv);
  Widget userField = nullptr;
  std::string userAfter = "unread", passwordAfter = "unread";
  size_t openAfterFirst = 0;
  PageScript script;
  script.Then([&] {
          userField = Field("Username:");
          SetText(userField, "demo");
          Type(Field("Password:"), "abcde");
          Press(kNext);  // too short
        })
      .Then([&] {
        openAfterFirst = OpenDialogs().size();
        EXPECT_EQ(Field("Username:"), userField) << "the page was built anew";
        userAfter = GetText(Field("Username:"));
        passwordAfter = GetText(Field("Password:"));
        Press(kNext);  // no password now
      })
      .Then([] { Press(kCancel); });
  EXPECT_EQ(Register(wizard, script), RegistrationEnd::kLeft);
  EXPECT_EQ(openAfterFirst, 1u);
  EXPECT_EQ(userAfter, "demo");
  EXPECT_EQ(passwordAfter, "");
  std::vector<std::string> texts;
  for (Widget d : OpenDialogs()) texts.push_back(DialogText(d));
  EXPECT_EQ(texts, (std::vector<std::string>{kMsgPasswordShort, kMsgIncomplete}));
  EXPECT_TRUE(accountPasswordBuffer == nullptr || *accountPasswordBuffer == '\0');
  EXPECT_EQ(m_node.Connections(), 0);
}

// A server that answers with an error status is named as it is, never as a
// refused login; the page stays.
TEST_F(WizardFrontEndTest, ErrorStatusOfTheServerIsNamedNotARefusedLogin) {
  dvtest::LoopbackServer server;
  ASSERT_TRUE(server.Start([](int& fd) {
    dvtest::ReadRequest(fd);
    dvtest::WriteAll(fd, "HTTP/1.0 404 Not Found\r\n\r\n<html>no such script</html>");
  }));
  ResetAt(server.Host());
  WizardFrontEnd wizard(1, gArgv);
  std::vector<std::string> open;
  std::string heading;
  PageScript script;
  script.Then([] {
          SetText(Field("Username:"), "demo");
          Type(Field("Password:"), "demo123");
          Press(kNext);
        })
      .Then([&] {
        heading = Heading();
        TakeDialogsAndCancel(&open)();
      });
  EXPECT_EQ(Register(wizard, script), RegistrationEnd::kLeft);
  EXPECT_EQ(open, std::vector<std::string>{TransportResultText(DL_HTTP_STATUS)});
  EXPECT_EQ(heading, kRegisterHeading);
  EXPECT_EQ(server.Accepted(), 1);
  server.Stop();
}

// The Finish page after the registration: Finish goes on to the
// deployment; closing the window there leaves the road without installing.
TEST_F(WizardFrontEndTest, FinishPageGoesOnOrIsLeftByClosingTheWindow) {
  const struct {
    const char* name;
    PageScript::Step step;
    StepAnswer answer;
  } cases[] = {
      {"Finish", [] { Press(kFinish); }, StepAnswer::kNext},
      {"window closed", [] { CloseByWindowManager(); }, StepAnswer::kCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardFrontEnd wizard(1, gArgv);
    std::vector<std::string> buttons;
    PageScript script;
    script.Then([&] {
      buttons = ButtonRow();
      c.step();
    });
    script.Arm();
    EXPECT_EQ(wizard.AskFinish(), c.answer);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.Pages(), std::vector<std::string>{kFinishHeading});
    ASSERT_FALSE(buttons.empty());
    EXPECT_EQ(buttons.back(), kFinish);  // Finish only: no Back, no Cancel
  }
}

}  // namespace
