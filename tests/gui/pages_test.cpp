// The wizard pages driven through their widgets under Xvfb: what each page
// shows, every move of the page table that needs no server, the field checks
// with their messages in order, and the page memories. Requests go to a
// loopback listener that answers nothing, so a test sees whether a check got
// as far as its request; the account pages against the reference server are
// in account_pages_test.cpp.
#include <gtest/gtest.h>
#include <Xm/ScrolledW.h>
#include <Xm/Text.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gui/base_win.h"
#include "gui/countries.h"
#include "gui/license_text.h"
#include "gui/pages_fields.h"
#include "gui/pages_install.h"
#include "gui/wizard.h"
#include "gui/wizard_state.h"
#include "state/install_info.h"
#include "state/shared_state.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "tests/gui/loopback_listener.h"
#include "tests/support/loopback.h"
#include "page_script.h"

using namespace pagetest;

namespace {

using gui_test::Blanks;

std::string Heading80(const std::string& title, const std::string& step) {
  return title + Blanks(static_cast<int>(80 - title.size() - step.size())) + step;
}
// An edit field's row as the user sees it: label right-aligned at column 30.
std::string EditRow(const std::string& label) {
  return Blanks(static_cast<int>(30 - label.size())) + label + "<text>";
}

class Pages : public NodePagesTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartTestGui()) << "no test display";
    ASSERT_TRUE(m_node.Ok());
    Reset();
    m_dialogsBefore = Dialogs().size();
  }
  // A fresh wizard state whose requests go to the silent node.
  void Reset() { ResetAt(m_node.HostText()); }

  // The dialogs opened since the test began, and their texts.
  std::vector<std::string> NewDialogTexts() {
    std::vector<std::string> out;
    std::vector<Widget> all = Dialogs();
    for (size_t i = m_dialogsBefore; i < all.size(); ++i) out.push_back(DialogText(all[i]));
    return out;
  }

  LoopbackListener m_node;
  size_t m_dialogsBefore = 0;
};

// ---------------------------------------------------------------------------
// What every page shows.

struct LayoutCase {
  const char* name;
  int (*page)();
  std::vector<std::string> layout;
  std::vector<std::string> buttons;
  std::string leave;  // the button that ends the page afterwards
};

TEST_F(Pages, EveryPageShowsItsLinesFieldsAndButtons) {
  const LayoutCase cases[] = {
      {"Welcome",
       WelcomePage,
       {Heading80("Welcome", "Step 1 of 5"), "---", " ",
        "This wizard will install DIRoverizo on your computer.", " ", "To continue, click Next.",
        " ", "", " ", " ", " ", " ", " ", " ", " ", " "},
       {Blanks(40), Blanks(10), kNext, kCancel},
       kCancel},
      {"License",
       LicensePage,
       {Heading80("License Agreement", "Step 2 of 5"), "---", " ", "<TextBox>",
        "{( ) " + kAccept + "|(x) " + kRefuse + "}"},
       {Blanks(40), kBack, kNext, kCancel},
       kCancel},
      {"Login",
       LoginPage,
       {Heading80("Register", "Step 3 of 5"), "---", " ",
        "You must own a user account to use DIRoverizo.",
        "If you are not an existing user, create a new account here.", " ",
        Blanks(34) + "[New Account]", " ",
        "If you are a registered user, please enter your username and password here:", " ",
        EditRow("Username:"), EditRow("Password:"), " ", " "},
       {Blanks(40), kBack, kNext, kCancel},
       kCancel},
      {"NewAccount",
       NewAccountPage,
       {Heading80("Register", "Step 3 of 5"), "---",
        "You are about to create a new DIRoverizo user. Please enter  all the necessary",
        "information to complete the registration process.", EditRow("       Name: "),
        EditRow("    Surname: "), EditRow("    Company: "), EditRow("     E-mail: "),
        EditRow("  Telephone: "), kCountryLabel + "<list>"},
       {Blanks(40), kBack, kNext, kCancel},
       kCancel},
      {"NewUser",
       NewUserPage,
       {Heading80("Register", "Step 3 of 5"), "---", " ",
        "Please enter a username and password. For security reasons, they must contain a",
        "minimum of 6 characters each.", " ", " ", EditRow("        Username: "),
        EditRow("        Password: "), EditRow("Confirm Password: "), " ", " "},
       {Blanks(40), kBack, kNext, kCancel},
       kCancel},
      {"Settings",
       SettingsPage,
       {Heading80("Settings", "Step 4 of 5"), "---", " ",
        "Enter the name which will identify this PC and a password to allow you access it",
        "remotely using KVO connect.", EditRow("            Name: "), " ", "[x] " + kCheckBox,
        "your password must be at least 6 characters long.", EditRow("        Password: "),
        EditRow("Confirm password: "), " ", " "},
       {Blanks(40), kBack, kNext, kCancel},
       kCancel},
      {"Finish",
       FinishPage,
       {Heading80("Finish", "Step 5 of 5"), "---", " ", " ", "DIRoverizo Setup Completed", " ",
        "DIRoverizo Setup has successfully installed DIRoverizo. Click Finish to",
        "exit the wizard."},
       {Blanks(40), Blanks(10), Blanks(10), kFinish},
       kFinish},
      {"PreviousVersion",
       PreviousVersionPage,
       {Heading80("DIRoverizo Setup", " "), "---", " ", " ",
        "You currently have a previous version of DIRoverizo",
        "installed. If you continue, previous installation will be",
        "removed. Do you wish to continue anyway?", " ", " ", " ", " ", " ", " ", " ", " ", " "},
       {Blanks(40), Blanks(10), kNext, kCancel},
       kCancel},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> layout, buttons;
    PageScript script;
    script.Then([&] {
      layout = Layout();
      buttons = ButtonRow();
      Press(c.leave);
    });
    Run(c.page, script);
    EXPECT_EQ(layout, c.layout);
    EXPECT_EQ(buttons, c.buttons);
  }
}

TEST_F(Pages, LicensePageShowsTheLicenseReadOnly) {
  std::string text;
  bool editable = true;
  short rows = 0, columns = 0;
  PageScript script;
  script.Then([&] {
    Widget box = gui_test::FindByName(currentWin->m_frameControls, "TextBox");
    ASSERT_NE(box, nullptr);
    text = GetText(box);
    editable = IsEditable(box);
    XtVaGetValues(box, XmNrows, &rows, XmNcolumns, &columns, nullptr);
    Press(kCancel);
  });
  EXPECT_EQ(Run(LicensePage, script), kCodeCancel);
  EXPECT_EQ(text, kLicenseText);
  EXPECT_FALSE(editable);
  EXPECT_EQ(rows, 13);
  EXPECT_EQ(columns, 76);
}

// Laid out in the page, the license wraps at the box's width: no horizontal
// scroll bar, and every line of it that is in view starts and ends within
// the box, the longest paragraph too.
TEST_F(Pages, LicenseWrapsToThePageWidthWithOnlyAVerticalScrollBar) {
  Boolean wrap = False;
  bool horizontalShown = true, verticalShown = false;
  Dimension boxWidth = 0, areaWidth = 0;
  Position boxX = 0;
  std::vector<std::string> outside;
  size_t inView = 0;
  PageScript script;
  script.Then([&] {
    Widget box = gui_test::FindByName(currentWin->m_frameControls, "TextBox");
    ASSERT_NE(box, nullptr);
    XtVaGetValues(box, XmNwordWrap, &wrap, XmNwidth, &boxWidth, nullptr);
    Widget horizontal = nullptr, vertical = nullptr;
    XtVaGetValues(XtParent(box), XmNhorizontalScrollBar, &horizontal, XmNverticalScrollBar,
                  &vertical, XmNx, &boxX, nullptr);
    horizontalShown = horizontal != nullptr && XtIsManaged(horizontal);
    verticalShown = vertical != nullptr && XtIsManaged(vertical);
    XtVaGetValues(pageArea, XmNwidth, &areaWidth, nullptr);
    // Scroll through the text a view at a time; each character in view
    // must lie within the box.
    const XmTextPosition last = XmTextGetLastPosition(box);
    for (XmTextPosition top = 0; top < last;) {
      XmTextSetTopCharacter(box, top);
      XmTextPosition next = top;
      for (XmTextPosition pos = top; pos <= last; ++pos) {
        Position x = 0, y = 0;
        if (!XmTextPosToXY(box, pos, &x, &y)) {
          if (next > top) break;  // past the view's end
          continue;
        }
        ++inView;
        next = pos + 1;
        if (x < 0 || x > static_cast<Position>(boxWidth))
          outside.push_back(std::to_string(pos) + " at x " + std::to_string(x));
      }
      if (next <= top) break;
      top = next;
    }
    Press(kCancel);
  });
  EXPECT_EQ(Run(LicensePage, script), kCodeCancel);
  EXPECT_TRUE(wrap);
  EXPECT_FALSE(horizontalShown);
  EXPECT_TRUE(verticalShown);
  EXPECT_LE(boxX + boxWidth, areaWidth);
  EXPECT_GT(inView, std::strlen(kLicenseText) / 2) << "most of the text was never in view";
  EXPECT_TRUE(outside.empty()) << outside.size() << " characters outside the box, first "
                               << outside.front();
}

// ---------------------------------------------------------------------------
// Moves of the page table that need no server.

struct MoveCase {
  const char* name;
  int (*page)();
  std::function<void()> before;  // runs on the page before the button
  std::string button;
  int code;
};

TEST_F(Pages, ButtonsLeadToTheCodesOfThePageTable) {
  const MoveCase cases[] = {
      {"Welcome Next", WelcomePage, nullptr, kNext, kCodeLicense},
      {"Welcome Cancel", WelcomePage, nullptr, kCancel, kCodeCancel},
      {"License Back", LicensePage, nullptr, kBack, kCodeWelcome},
      {"License accepted Next", LicensePage, AcceptLicense, kNext, kCodeLogin},
      {"License Cancel", LicensePage, AcceptLicense, kCancel, kCodeCancel},
      {"Login Back", LoginPage, nullptr, kBack, kCodeLicense},
      {"Login New Account", LoginPage, nullptr, "New Account", kCodeNewAccount},
      {"Login Cancel", LoginPage, nullptr, kCancel, kCodeCancel},
      {"New account Back", NewAccountPage, nullptr, kBack, kCodeLogin},
      {"New account Cancel", NewAccountPage, nullptr, kCancel, kCodeCancel},
      {"New user Back", NewUserPage, nullptr, kBack, kCodeNewAccount},
      {"New user Cancel", NewUserPage, nullptr, kCancel, kCodeCancel},
      {"Settings Back", SettingsPage, nullptr, kBack, kCodeLogin},
      {"Settings Cancel", SettingsPage, nullptr, kCancel, kCodeCancel},
      {"Finish", FinishPage, nullptr, kFinish, kCodeFinished},
      {"Previous version Next", PreviousVersionPage, nullptr, kNext, kCodeRemove},
      {"Previous version Cancel", PreviousVersionPage, nullptr, kCancel, kCodeCancel},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    PageScript script;
    script.Then([&] {
      if (c.before) c.before();
      Press(c.button);
    });
    EXPECT_EQ(Run(c.page, script), c.code);
    EXPECT_EQ(m_node.Connections(), 0);
  }
}

TEST_F(Pages, PageOfCodeMapsEveryPageCodeAndNothingElse) {
  const struct {
    int code;
    int (*page)();
  } cases[] = {{kCodeWelcome, WelcomePage},        {kCodeLicense, LicensePage},
               {kCodeLogin, LoginPage},          {kCodeSettings, SettingsPage},
               {kCodeFinish, FinishPage},         {kCodeNewAccount, NewAccountPage},
               {kCodeNewUser, NewUserPage},       {kCodePreviousVersion, PreviousVersionPage},
               {kCodeCancel, nullptr},         {kCodeRemove, nullptr},
               {kCodeFinished, nullptr},       {3, nullptr},
               {6, nullptr},                   {-1, nullptr}};
  for (const auto& c : cases) EXPECT_EQ(PageOfCode(c.code), c.page) << "code " << c.code;
}

TEST_F(Pages, WizardEndsAsCancelledOnACodeWithoutPage) {
  EXPECT_EQ(RunWizard(42), kCodeCancel);
  EXPECT_EQ(RunWizard(kCodeFinished), kCodeFinished);
  EXPECT_EQ(RunWizard(kCodeCancel), kCodeCancel);
}

TEST_F(Pages, FreshInstallationRunsThroughThePagesInOrder) {
  // Every page of a fresh installation, left with Back, the New Account
  // button or Next wherever no request is involved.
  PageScript script;
  script.Then([] { Press(kNext); })                     // 1 -> 2
      .Then([] { Press(kBack); })                       // 2 -> 1
      .Then([] { Press(kNext); })                       // 1 -> 2
      .Then(AcceptLicenseAndGoOn)                       // 2 -> 4
      .Then([] { Press("New Account"); })               // 4 -> 17
      .Then([] { Press(kBack); })                       // 17 -> 4
      .Then([] { Press("New Account"); })               // 4 -> 17
      .Then([] { Press(kCancel); });                    // 17 -> 0
  EXPECT_EQ(Run([] { return RunWizard(kCodeWelcome); }, script), kCodeCancel);
  const std::vector<std::string> expected = {
      Heading80("Welcome", "Step 1 of 5"), Heading80("License Agreement", "Step 2 of 5"),
      Heading80("Welcome", "Step 1 of 5"), Heading80("License Agreement", "Step 2 of 5"),
      Heading80("Register", "Step 3 of 5"), Heading80("Register", "Step 3 of 5"),
      Heading80("Register", "Step 3 of 5"), Heading80("Register", "Step 3 of 5")};
  EXPECT_EQ(script.Pages(), expected);
}

// ---------------------------------------------------------------------------
// License page.

TEST_F(Pages, LicenseNextWithoutAcceptanceStaysWithoutMessage) {
  PageScript script;
  std::string heading;
  script.Then([] { Press(kNext); })
      .Then([&] {
        heading = Heading();
        Press(kCancel);
      });
  EXPECT_EQ(Run(LicensePage, script), kCodeCancel);
  EXPECT_EQ(heading, Heading80("License Agreement", "Step 2 of 5"));
  EXPECT_TRUE(NewDialogTexts().empty());
  EXPECT_FALSE(installInfo.bLicenseAccepted);
}

TEST_F(Pages, LicensePageRemembersTheAcceptedChoice) {
  std::vector<std::string> radioBefore, radioAfter;
  PageScript script;
  script.Then([&] {
          radioBefore = {Layout().back()};
          AcceptLicenseAndGoOn();  // 2 -> 4
        })
      .Then([] { Press(kBack); })  // 4 -> 2
      .Then([&] {
        radioAfter = {Layout().back()};
        Press(kCancel);
      });
  EXPECT_EQ(Run([] { return RunWizard(kCodeLicense); }, script), kCodeCancel);
  EXPECT_TRUE(installInfo.bLicenseAccepted);
  EXPECT_EQ(radioBefore, std::vector<std::string>{"{( ) " + kAccept + "|(x) " + kRefuse + "}"});
  EXPECT_EQ(radioAfter, std::vector<std::string>{"{(x) " + kAccept + "|( ) " + kRefuse + "}"});
}

// ---------------------------------------------------------------------------
// Login page.

struct LoginCase {
  const char* user;
  const char* password;  // typed key by key
  const char* message;
  bool requestSent;
};

TEST_F(Pages, LoginChecksRefuseInOrder) {
  const LoginCase cases[] = {
      {"", "", kMsgIncomplete, false},
      {"", "secret1", kMsgIncomplete, false},
      {"demo", "", kMsgIncomplete, false},
      {"demo", "abcde", kMsgPasswordShort, false},
      // The listener takes the request and closes without an answer: that is
      // no refusal (a refusal from a server: account_pages_test.cpp).
      {"demo", "abcdef", kMsgNoAnswer, true},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(std::string("user \"") + c.user + "\" password \"" + c.password + "\"");
    Reset();
    size_t before = Dialogs().size();
    int connections = m_node.Connections();
    std::vector<std::string> open;
    std::string passwordField;
    PageScript script;
    script.Then([&] {
            SetText(Field("Username:"), c.user);
            Type(Field("Password:"), c.password);
            passwordField = GetText(Field("Password:"));
            Press(kNext);
          })
        .Then(TakeDialogsAndCancel(&open));
    EXPECT_EQ(Run(LoginPage, script), kCodeCancel);
    EXPECT_EQ(passwordField, std::string(std::strlen(c.password), '*'));
    EXPECT_EQ(Dialogs().size(), before + 1);
    EXPECT_EQ(open, std::vector<std::string>{c.message});
    EXPECT_EQ(m_node.Connections() > connections, c.requestSent);
    // The user name is stored before anything is checked.
    EXPECT_STREQ(installInfo.szLoginUser, c.user);
    EXPECT_STREQ(wizardAccount.account.login.c_str(), c.requestSent ? c.user : "");
    // Copied only for the request, and wiped once its digest was made.
    EXPECT_STREQ(wizardAccount.userPassword.c_str(), "");
  }
}

TEST_F(Pages, NewAccountButtonLeavesLoginWithoutChecks) {
  PageScript script;
  script.Then([] {
    SetText(Field("Username:"), "typed");
    Type(Field("Password:"), "abc");
    Press("New Account");
  });
  EXPECT_EQ(Run(LoginPage, script), kCodeNewAccount);
  EXPECT_TRUE(NewDialogTexts().empty());
  EXPECT_STREQ(installInfo.szLoginUser, "");
  EXPECT_STREQ(wizardAccount.account.login.c_str(), "");
  EXPECT_EQ(m_node.Connections(), 0);
}

TEST_F(Pages, LoginPageShowsTheStoredUserAndAsManyAsterisksAsThePassword) {
  PageScript first;
  first.Then([] {
         SetText(Field("Username:"), "demo");
         Type(Field("Password:"), "abcdef");
         Press(kNext);  // refused: the node answers nothing
       })
      .Then([] {
        CloseDialogs();
        Type(Field("Password:"), "g");  // typed after the check, then Back
        Press(kBack);
      });
  EXPECT_EQ(Run(LoginPage, first), kCodeLicense);
  std::string user, password;
  PageScript second;
  second.Then([&] {
    user = GetText(Field("Username:"));
    password = GetText(Field("Password:"));
    Press(kCancel);
  });
  EXPECT_EQ(Run(LoginPage, second), kCodeCancel);
  EXPECT_EQ(user, "demo");
  EXPECT_EQ(password, "*******");
  ASSERT_NE(userPasswd, nullptr);
  EXPECT_STREQ(userPasswd, "abcdefg");
}

TEST_F(Pages, TwoFailedChecksOpenTwoDialogs) {
  PageScript script;
  script.Then([] { Press(kNext); }).Then([] { Press(kNext); }).Then([] { Press(kCancel); });
  EXPECT_EQ(Run(LoginPage, script), kCodeCancel);
  std::vector<std::string> texts = NewDialogTexts();
  EXPECT_EQ(texts, (std::vector<std::string>{kMsgIncomplete, kMsgIncomplete}));
  EXPECT_EQ(OpenDialogs().size(), 2u);
}

TEST_F(Pages, EditFieldsTakeNoMoreThanTheirGlobalsHold) {
  const struct {
    int (*page)();
    const char* label;
    size_t limit;
  } cases[] = {
      {LoginPage, "Username:", kTextLogin - 1},
      {LoginPage, "Password:", kTextLarge - 1},
      {NewAccountPage, "       Name: ", kTextPerson - 1},
      {NewAccountPage, "    Surname: ", kTextPerson - 1},
      {NewAccountPage, "    Company: ", kTextPerson - 1},
      {NewAccountPage, "     E-mail: ", kTextMail - 1},
      {NewAccountPage, "  Telephone: ", kTextPerson - 1},
      {NewUserPage, "        Username: ", kTextLogin - 1},
      {NewUserPage, "        Password: ", kTextLarge - 1},
      {NewUserPage, "Confirm Password: ", kTextLarge - 1},
      {SettingsPage, "            Name: ", kTextLarge - 1},
      {SettingsPage, "        Password: ", kTextLarge - 1},
      {SettingsPage, "Confirm password: ", kTextLarge - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int maxLength = 0;
    size_t typed = 0;
    PageScript script;
    script.Then([&] {
      Widget f = Field(c.label);
      XtVaGetValues(f, XmNmaxLength, &maxLength, nullptr);
      // Settings: the password fields take keys with the box clear.
      if (Widget box = Control(kCheckBox)) SetToggle(box, false, true);
      Type(f, std::string(c.limit + 3, 'x'));
      typed = GetText(f).size();
      Press(kCancel);
    });
    testing::internal::CaptureStdout();
    Run(c.page, script);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(maxLength, static_cast<int>(c.limit));
    EXPECT_EQ(typed, c.limit);
  }
}

// ---------------------------------------------------------------------------
// New-account page (17).

TEST_F(Pages, NewAccountChecksRefuseAtTheFirstEmptyFieldThenAskTheServer) {
  const char* const values[] = {"Ada", "Lovelace", "Engines Ltd", "ada@example.com", "555-0100"};
  const char* const* stored[] = {&installInfo.szAccName, &installInfo.szAccSurname,
                                 &installInfo.szAccCompany, &installInfo.szAccMail,
                                 &installInfo.szAccTelephone};
  for (int empty = 0; empty <= 5; ++empty) {
    SCOPED_TRACE("empty field " + std::to_string(empty));
    Reset();
    int connections = m_node.Connections();
    std::vector<std::string> open;
    PageScript script;
    script.Then([&] {
            for (int i = 0; i < 5; ++i) SetText(Field(kPersonalLabels[i]), i == empty ? "" : values[i]);
            Press(kNext);
          })
        .Then(TakeDialogsAndCancel(&open));
    EXPECT_EQ(Run(NewAccountPage, script), kCodeCancel);
    const bool sent = empty == 5;
    EXPECT_EQ(open, std::vector<std::string>{sent ? kMsgNoAnswer : kMsgIncomplete});
    EXPECT_EQ(m_node.Connections() > connections, sent);
    // Fields up to the empty one are stored, the rest are not read.
    for (int i = 0; i < 5; ++i)
      EXPECT_STREQ(*stored[i], i < empty ? values[i] : "") << kPersonalLabels[i];
    EXPECT_STREQ(wizardAccount.account.name.c_str(), sent ? "Ada" : "");
    EXPECT_STREQ(wizardAccount.account.surname.c_str(), sent ? "Lovelace" : "");
    EXPECT_STREQ(wizardAccount.account.company.c_str(), sent ? "Engines Ltd" : "");
    EXPECT_STREQ(wizardAccount.account.mail.c_str(), sent ? "ada@example.com" : "");
    EXPECT_STREQ(wizardAccount.account.telephone.c_str(), sent ? "555-0100" : "");
    // No country chosen: code 0 and the empty text, without objection.
    EXPECT_EQ(wizardAccount.account.countryCode, 0u);
    EXPECT_STREQ(wizardAccount.account.country.c_str(), "");
  }
}

TEST_F(Pages, CountryChoiceSetsCodeAndText) {
  const struct {
    const char* text;
    uint32_t code;
  } cases[] = {{"Afghanistan", 246}, {"Cote d'Ivoire", 52}, {"Fed. Rep. of Yugoslavia", 242},
               {"United Kingdom", 227}, {"Zimbabwe", 245}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_NE(CountryPosition(c.text), 0);
    std::string selection;
    int code = -1;
    PageScript script;
    script.Then([&] {
            for (int i = 0; i < 5; ++i) SetText(Field(kPersonalLabels[i]), "x@example.com");
            ChooseListItem(Field(kCountryLabel), CountryPosition(c.text));
            selection = szComboSelection;
            code = codeComboSelection;
            Press(kNext);
          })
        .Then([] {
          CloseDialogs();
          Press(kCancel);
        });
    EXPECT_EQ(Run(NewAccountPage, script), kCodeCancel);
    EXPECT_EQ(selection, c.text);
    EXPECT_EQ(code, static_cast<int>(c.code));
    EXPECT_EQ(wizardAccount.account.countryCode, c.code);
    EXPECT_STREQ(wizardAccount.account.country.c_str(), c.text);
  }
}

TEST_F(Pages, NewAccountPageKeepsItsContentsAcrossVisits) {
  const char* const values[] = {"Grace", "Hopper", "Navy", "grace@example.com", "555-0199"};
  std::vector<std::string> seen;
  std::string country;
  PageScript script;
  script.Then([] { Press("New Account"); })  // 4 -> 17
      .Then([&] {
        FillPersonalData(values, "United States");
        Press(kBack);  // 17 -> 4
      })
      .Then([] { Press(kBack); })                // 4 -> 2
      .Then([] { Press(kBack); })                // 2 -> 1
      .Then([] { Press(kNext); })                // 1 -> 2
      .Then(AcceptLicenseAndGoOn)                // 2 -> 4
      .Then([] { Press("New Account"); })        // 4 -> 17
      .Then([&] {
        for (const char* label : kPersonalLabels) seen.push_back(GetText(Field(label)));
        XmString item = nullptr;
        XtVaGetValues(Field(kCountryLabel), XmNselectedItem, &item, nullptr);
        if (item) {
          char* text = static_cast<char*>(
              XmStringUnparse(item, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
          country = text ? text : "";
          XtFree(text);
          XmStringFree(item);  // the list hands out a copy
        }
        Press(kCancel);
      });
  EXPECT_EQ(Run([] { return RunWizard(kCodeLogin); }, script), kCodeCancel);
  EXPECT_EQ(seen, std::vector<std::string>(values, values + 5));
  EXPECT_EQ(country, "United States");
  EXPECT_EQ(codeComboSelection, 228);
}

// ---------------------------------------------------------------------------
// New user name and password (18).

// A step that types into the page's two password fields (TypePasswords).
std::function<void()> Typing(const std::string& confirmLabel, const char* password,
                             const char* confirm) {
  return [=] { TypePasswords(confirmLabel, password, confirm); };
}

// A step that types a character into the password field and deletes it, then
// types "secret1" into the confirmation field: the password field is empty
// again.
std::function<void()> TypedAndDeleted(const std::string& confirmLabel) {
  return [=] {
    Type(Field(kPasswordLabel), "x");
    Backspace(Field(kPasswordLabel));
    Type(Field(confirmLabel), "secret1");
  };
}

// A server that answers with an error status: the page names the transport's
// result instead of saying that the server did not answer.
TEST_F(Pages, NewUserPageNamesAnErrorStatusOfTheServer) {
  dvtest::LoopbackServer server;
  ASSERT_TRUE(server.Start([](int& fd) {
    dvtest::ReadRequest(fd);
    dvtest::WriteAll(fd, "HTTP/1.0 404 Not Found\r\n\r\n<html>no such script</html>");
  }));
  ResetAt(server.Host());
  std::vector<std::string> open;
  PageScript script;
  script.Then(SubmitNewUser("newbie", "secret1", "secret1")).Then(TakeDialogsAndCancel(&open));
  EXPECT_EQ(Run(NewUserPage, script), kCodeCancel);
  EXPECT_EQ(open, std::vector<std::string>{TransportResultText(DL_HTTP_STATUS)});
  EXPECT_EQ(server.Accepted(), 1);
  server.Stop();
}

struct NewUserCase {
  const char* name;
  const char* user;
  std::function<void()> passwords;  // typing into the two password fields
  const char* message;
  const char* usrPwd;  // the draft's userPassword afterwards
  bool requestSent;
};

TEST_F(Pages, NewUserChecksRefuseInOrder) {
  auto type = [](const char* password, const char* confirm) {
    return Typing(kNewUserConfirmLabel, password, confirm);
  };
  const NewUserCase cases[] = {
      {"nothing typed", "newbie", [] {}, kMsgIncomplete, "", false},
      {"confirmation not typed", "newbie", type("secret1", ""), kMsgIncomplete, "", false},
      {"password not typed", "newbie", type("", "secret1"), kMsgIncomplete, "", false},
      {"user name empty", "", type("secret1", "secret1"), kMsgIncomplete, "secret1", false},
      {"password typed and deleted", "newbie", TypedAndDeleted(kNewUserConfirmLabel),
       kMsgIncomplete, "", false},
      {"different", "newbie", type("secret1", "secret2"), kMsgPasswordDiffers, "secret1", false},
      // The minimum of every password (road/field_checks.h), as the page's
      // label says.
      {"two characters", "newbie", type("ab", "ab"), kMsgPasswordShort, "ab", false},
      // The node answers nothing, so the page has no server message to
      // show. The password sent is wiped once its digest is made.
      {"six characters", "newbie", type("abcdef", "abcdef"), kMsgNoAnswer, "", true},
  };
  for (const NewUserCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    int connections = m_node.Connections();
    std::vector<std::string> open;
    PageScript script;
    script.Then([&] {
            SetText(Field(kUserNameLabel), c.user);
            c.passwords();
            Press(kNext);
          })
        .Then(TakeDialogsAndCancel(&open));
    EXPECT_EQ(Run(NewUserPage, script), kCodeCancel);
    EXPECT_EQ(open, std::vector<std::string>{c.message});
    EXPECT_STREQ(wizardAccount.userPassword.c_str(), c.usrPwd);
    EXPECT_EQ(m_node.Connections() > connections, c.requestSent);
    EXPECT_STREQ(wizardAccount.account.login.c_str(), c.requestSent ? c.user : "");
  }
}

TEST_F(Pages, NewUserPageShowsThePasswordsTypedOnAnEarlierVisit) {
  PageScript first;
  first.Then([] {
    SetText(Field("        Username: "), "newbie");
    Type(Field("        Password: "), "secret1");
    Type(Field("Confirm Password: "), "secret");
    Press(kBack);
  });
  EXPECT_EQ(Run(NewUserPage, first), kCodeNewAccount);
  std::string password, confirm;
  std::vector<std::string> open;
  PageScript second;
  second
      .Then([&] {
        password = GetText(Field("        Password: "));
        confirm = GetText(Field("Confirm Password: "));
        SetText(Field("        Username: "), "newbie");
        Press(kNext);  // the buffers still hold what was typed
      })
      .Then(TakeDialogsAndCancel(&open));
  EXPECT_EQ(Run(NewUserPage, second), kCodeCancel);
  EXPECT_EQ(password, "*******");
  EXPECT_EQ(confirm, "******");
  EXPECT_EQ(open, std::vector<std::string>{kMsgPasswordDiffers});
}

// ---------------------------------------------------------------------------
// Settings page (5).

struct SettingsCase {
  const char* name;
  const char* computer;
  bool useAccountPassword;
  std::function<void()> passwords;
  const char* message;
  bool requestSent;
  const char* computerPwd;  // the draft's computerPassword afterwards
  bool digest;              // the account's computerPasswordDigest holds a 48-digit digest
};

TEST_F(Pages, SettingsChecksRefuseInOrder) {
  auto type = [](const char* password, const char* confirm) {
    return Typing(kSettingsConfirmLabel, password, confirm);
  };
  const SettingsCase cases[] = {
      {"no name", "", true, [] {}, kMsgIncomplete, false, "", false},
      {"no name, own password", "", false, type("secret1", "secret1"), kMsgIncomplete, false, "",
       false},
      {"account password", "office-pc", true, [] {}, kMsgNoAnswer, true, "", false},
      {"nothing typed", "office-pc", false, [] {}, kMsgIncomplete, false, "", false},
      {"confirmation not typed", "office-pc", false, type("secret1", ""), kMsgIncomplete, false,
       "", false},
      {"password typed and deleted", "office-pc", false, TypedAndDeleted(kSettingsConfirmLabel),
       kMsgIncomplete, false, "", false},
      {"five characters", "office-pc", false, type("abcde", "abcde"), kMsgPasswordShort, false,
       "abcde", false},
      {"confirmation deleted", "office-pc", false,
       [] {
         Type(Field("        Password: "), "abcdef");
         Type(Field("Confirm password: "), "a");
         Backspace(Field("Confirm password: "));
       },
       kMsgIncomplete, false, "abcdef", false},
      {"different", "office-pc", false, type("abcdef", "abcdeg"), kMsgPasswordDiffers, false,
       "abcdef", false},
      // Sent: wiped once its checksum and digest are made.
      {"own password", "office-pc", false, type("abcdef", "abcdef"), kMsgNoAnswer, true, "",
       true},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // A digest left from an earlier attempt with an own password.
    const char* const stale = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    wizardAccount.account.computerPasswordDigest = stale;
    int connections = m_node.Connections();
    std::vector<std::string> open;
    PageScript script;
    script.Then([&] {
            SetText(Field("            Name: "), c.computer);
            if (!c.useAccountPassword) SetToggle(Control(kCheckBox), false, true);
            c.passwords();
            Press(kNext);
          })
        .Then(TakeDialogsAndCancel(&open));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(SettingsPage, script), kCodeCancel);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(open, std::vector<std::string>{c.message});
    EXPECT_EQ(installInfo.bUseAccountPassword, c.useAccountPassword);
    EXPECT_STREQ(installInfo.szMachineName, c.computer);
    EXPECT_EQ(m_node.Connections() > connections, c.requestSent);
    EXPECT_STREQ(wizardAccount.computerPassword.c_str(), c.computerPwd);
    EXPECT_STREQ(wizardAccount.account.computer.c_str(), c.requestSent ? c.computer : "");
    if (c.digest) {
      EXPECT_EQ(std::strlen(wizardAccount.account.computerPasswordDigest.c_str()), 48u);
      EXPECT_STRNE(wizardAccount.account.computerPasswordDigest.c_str(), stale);
    } else if (c.requestSent) {
      // The account password: no digest of an abandoned password is kept.
      EXPECT_STREQ(wizardAccount.account.computerPasswordDigest.c_str(), "");
    } else {
      EXPECT_STREQ(wizardAccount.account.computerPasswordDigest.c_str(), stale);  // refused before the digest
    }
  }
}

TEST_F(Pages, SettingsCheckBoxMakesThePasswordFieldsEditable) {
  std::vector<bool> editable;
  auto record = [&] {
    editable.push_back(IsEditable(Field("        Password: ")));
    editable.push_back(IsEditable(Field("Confirm password: ")));
  };
  PageScript script;
  script.Then([&] {
          record();                                  // box set at start
          SetToggle(Control(kCheckBox), false, true);
          record();                                  // cleared
          SetToggle(Control(kCheckBox), true, true);
          record();                                  // set again
          Press(kCancel);
        });
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run(SettingsPage, script), kCodeCancel);
  // The page's check box says nothing on standard output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(editable, (std::vector<bool>{false, false, true, true, false, false}));
}

TEST_F(Pages, SettingsPageShowsTheStoredChoiceAndFieldsFollowIt) {
  // An own password was chosen and the check refused later on: a new visit
  // shows the box clear and the password fields ready to take a password.
  PageScript first;
  first.Then([] {
         SetText(Field("            Name: "), "lab-pc");
         SetToggle(Control(kCheckBox), false, true);
         TypePasswords(kSettingsConfirmLabel, "abc", "abc");
         Press(kNext);  // too short
       })
      .Then([] {
        CloseDialogs();
        Press(kBack);
      });
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run(SettingsPage, first), kCodeLogin);
  std::vector<std::string> layout;
  bool editable = false;
  PageScript second;
  second.Then([&] {
    layout = Layout();
    editable = IsEditable(Field("        Password: ")) && IsEditable(Field("Confirm password: "));
    Press(kCancel);
  });
  EXPECT_EQ(Run(SettingsPage, second), kCodeCancel);
  testing::internal::GetCapturedStdout();
  ASSERT_GE(layout.size(), 8u);
  EXPECT_EQ(layout[7], "[ ] " + kCheckBox);
  EXPECT_TRUE(editable);
  EXPECT_STREQ(installInfo.szMachineName, "lab-pc");
}

// ---------------------------------------------------------------------------
// Closing the window through the window manager.

TEST_F(Pages, WindowManagerCloseActsAsCancel) {
  const struct {
    const char* name;
    int (*page)();
  } cases[] = {{"Welcome", WelcomePage}, {"Login", LoginPage}, {"New account", NewAccountPage},
               {"Settings", SettingsPage}, {"Previous version", PreviousVersionPage}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageScript script;
    script.Then([] { CloseByWindowManager(); });
    EXPECT_EQ(Run(c.page, script), kCodeCancel);
  }
  // The kept page is shown again with a working button row afterwards.
  PageScript again;
  again.Then([] { Press(kBack); });
  EXPECT_EQ(Run(NewAccountPage, again), kCodeLogin);
}

}  // namespace
