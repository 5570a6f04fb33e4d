// The wizard pages driven through their widgets under Xvfb: what each page
// shows, the code each of its buttons leaves it with, what a page hands
// over when left by Next (its passwords taken out of it), what it keeps
// between visits, and that no page sends anything: the node is a loopback
// listener that counts its connections. The checks of the values and the
// requests are the road's, through the wizard's front end
// (tests/installer/wizard_front_end_test.cpp).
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
#include "gui/page_codes.h"
#include "gui/pages_fields.h"
#include "gui/pages_install.h"
#include "gui/registration_pages.h"
#include "state/installation_record.h"
#include "state/account_texts.h"
#include "tests/gui/loopback_listener.h"
#include "page_script.h"

using namespace pagetest;

namespace {

using gui_test::Blanks;

// Pads between the title and the step text to make an 80-character line. For example, "Settings"
// (8) and "Step 4 of 5" (11) get 61 blanks between them.
std::string Heading80(const std::string& title, const std::string& step) {
  return title + Blanks(static_cast<int>(80 - title.size() - step.size())) + step;
}
// An edit field's row as the user sees it: label right-aligned at column 30.
std::string EditRow(const std::string& label) {
  // For example, "Username:" is 9 characters, so 21 blanks put its last character at column 30,
  // just before "<text>".
  return Blanks(static_cast<int>(30 - label.size())) + label + "<text>";
}

class Pages : public NodePagesTest {
 protected:
  // The order matters. The display and the listener must exist before Reset points the server at
  // the listener. The dialog count is taken last, because hidden dialogs from earlier tests remain
  // as widgets.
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
    // Only dialogs created after SetUp are read, whether they are still shown or already closed.
    for (size_t i = m_dialogsBefore; i < all.size(); ++i) out.push_back(DialogText(all[i]));
    return out;
  }

  // The node the requests would go to. It accepts connections and counts them, so a count of 0
  // shows that no page sent anything.
  LoopbackListener m_node;
  size_t m_dialogsBefore = 0;
};

// The pages of one wizard run and the values they show and hand over.
struct PageRun {
  // Pages kept or held belong to one RegistrationPages, so a test that revisits pages reuses the
  // same PageRun. A new PageRun starts with nothing kept.
  RegistrationPages pages;
  bool accepted = false;
  LoginFields login;
  PersonalFields person;
  NewUserFields newUser;
  ComputerFields computer;
  // The license page is a free function. It reads and writes the accepted choice through the
  // pointer, so a later visit with the same flag shows the stored choice.
  int License() { return LicensePage(&accepted); }
  int Login() { return pages.Login(&login); }
  int NewAccount() { return pages.NewAccount(&person); }
  int NewUser() { return pages.NewUser(&newUser); }
  int Settings() { return pages.Settings(&computer); }
};
// A page function of a fresh run, for the tables.
using PageOf = std::function<int(PageRun&)>;
// Each table entry adapts a page function to one signature. Pages outside RegistrationPages ignore
// the run.
const PageOf kWelcome = [](PageRun&) { return WelcomePage(); };
const PageOf kLicense = [](PageRun& r) { return r.License(); };
const PageOf kLogin = [](PageRun& r) { return r.Login(); };
const PageOf kNewAccount = [](PageRun& r) { return r.NewAccount(); };
const PageOf kNewUser = [](PageRun& r) { return r.NewUser(); };
const PageOf kSettings = [](PageRun& r) { return r.Settings(); };
const PageOf kFinishPage = [](PageRun&) { return FinishPage(); };
const PageOf kPreviousVersion = [](PageRun&) { return PreviousVersionPage(); };

// ---------------------------------------------------------------------------
// What every page shows.

struct LayoutCase {
  const char* name;
  PageOf page;
  std::vector<std::string> layout;
  std::vector<std::string> buttons;
  std::string leave;  // the button that ends the page afterwards
};

TEST_F(Pages, EveryPageShowsItsLinesFieldsAndButtons) {
  // Each case lists the expected Layout() lines of a fresh page and its button row, where the
  // Blanks entries are fillers named by their blanks. It also names the button that leaves the
  // page once the lines have been read.
  const LayoutCase cases[] = {
      {"Welcome",
       kWelcome,
       {Heading80("Welcome", "Step 1 of 5"), "---", " ",
        "This wizard will install DIRoverizo on your computer.", " ", "To continue, click Next.",
        " ", "", " ", " ", " ", " ", " ", " ", " ", " "},
       {Blanks(40), Blanks(10), kNext, kCancel},
       kCancel},
      {"License",
       kLicense,
       {Heading80("License Agreement", "Step 2 of 5"), "---", " ", "<TextBox>",
        "{( ) " + kAccept + "|(x) " + kRefuse + "}"},
       {Blanks(40), kBack, kNext, kCancel},
       kCancel},
      {"Login",
       kLogin,
       {Heading80("Register", "Step 3 of 5"), "---", " ",
        "You must own a user account to use DIRoverizo.",
        "If you are not an existing user, create a new account here.", " ",
        Blanks(34) + "[New Account]", " ",
        "If you are a registered user, please enter your username and password here:", " ",
        EditRow("Username:"), EditRow("Password:"), " ", " "},
       {Blanks(40), kBack, kNext, kCancel},
       kCancel},
      {"NewAccount",
       kNewAccount,
       {Heading80("Register", "Step 3 of 5"), "---",
        "You are about to create a new DIRoverizo user. Please enter  all the necessary",
        "information to complete the registration process.", EditRow("       Name: "),
        EditRow("    Surname: "), EditRow("    Company: "), EditRow("     E-mail: "),
        EditRow("  Telephone: "), kCountryLabel + "<list>"},
       {Blanks(40), kBack, kNext, kCancel},
       kCancel},
      {"NewUser",
       kNewUser,
       {Heading80("Register", "Step 3 of 5"), "---", " ",
        "Please enter a username and password. For security reasons, they must contain a",
        "minimum of 6 characters each.", " ", " ", EditRow("        Username: "),
        EditRow("        Password: "), EditRow("Confirm Password: "), " ", " "},
       {Blanks(40), kBack, kNext, kCancel},
       kCancel},
      {"Settings",
       kSettings,
       {Heading80("Settings", "Step 4 of 5"), "---", " ",
        "Enter the name which will identify this PC and a password to allow you access it",
        "remotely using KVO connect.", EditRow("            Name: "), " ", "[x] " + kCheckBox,
        "your password must be at least 6 characters long.", EditRow("        Password: "),
        EditRow("Confirm password: "), " ", " "},
       {Blanks(40), kBack, kNext, kCancel},
       kCancel},
      {"Finish",
       kFinishPage,
       {Heading80("Finish", "Step 5 of 5"), "---", " ", " ", "DIRoverizo Setup Completed", " ",
        "DIRoverizo Setup has successfully installed DIRoverizo. Click Finish to",
        "exit the wizard."},
       {Blanks(40), Blanks(10), Blanks(10), kFinish},
       kFinish},
      {"PreviousVersion",
       kPreviousVersion,
       {Heading80("DIRoverizo Setup", " "), "---", " ", " ",
        "You currently have a previous version of DIRoverizo",
        "installed. If you continue, previous installation will be",
        "removed. Do you wish to continue anyway?", " ", " ", " ", " ", " ", " ", " ", " ", " "},
       {Blanks(40), Blanks(10), kNext, kCancel},
       kCancel},
  };
  // No Reset between cases is needed, since each case only reads a fresh page and leaves it by the
  // button given.
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> layout, buttons;
    PageScript script;
    // The step reads the page while it is shown and then leaves it. The vectors are compared only
    // after Run returns, outside the page's loop.
    script.Then([&] {
      layout = Layout();
      buttons = ButtonRow();
      Press(c.leave);
    });
    PageRun run;
    Run([&] { return c.page(run); }, script);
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
    // The license box is found by its widget name. Its text, editability and the size it is given
    // in rows and columns are all read while the page is up.
    Widget box = gui_test::FindByName(currentWin->m_frameControls, "TextBox");
    // If the box is missing, ASSERT returns from the step before Cancel is pressed. The script's
    // final tick then fails the test and ends the page.
    ASSERT_NE(box, nullptr);
    text = GetText(box);
    editable = IsEditable(box);
    XtVaGetValues(box, XmNrows, &rows, XmNcolumns, &columns, nullptr);
    Press(kCancel);
  });
  bool accepted = false;
  EXPECT_EQ(Run([&] { return LicensePage(&accepted); }, script), kCodeCancel);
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
    // The scroll bars and the x position are resources of the scrolled window, which is the text
    // widget's parent.
    XtVaGetValues(XtParent(box), XmNhorizontalScrollBar, &horizontal, XmNverticalScrollBar,
                  &vertical, XmNx, &boxX, nullptr);
    horizontalShown = horizontal != nullptr && XtIsManaged(horizontal);
    verticalShown = vertical != nullptr && XtIsManaged(vertical);
    XtVaGetValues(pageArea, XmNwidth, &areaWidth, nullptr);
    // Scroll through the text a view at a time; each character in view
    // must lie within the box.
    const XmTextPosition last = XmTextGetLastPosition(box);
    // Scrolls one view at a time. For each top position it walks forward: XmTextPosToXY fails for
    // positions out of view, so failures before the first visible position are skipped, and the
    // first failure after one ends the view. The next view starts one past the last visible
    // position. For example, if 0 through 399 were visible, the next top is 400.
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
        // A character whose x lies left of the box or past its width was drawn outside the box, so
        // its position and x are recorded.
        if (x < 0 || x > static_cast<Position>(boxWidth))
          outside.push_back(std::to_string(pos) + " at x " + std::to_string(x));
      }
      // If nothing from top onward was visible, top would never advance, so the walk stops instead
      // of looping forever.
      if (next <= top) break;
      top = next;
    }
    Press(kCancel);
  });
  bool accepted = false;
  EXPECT_EQ(Run([&] { return LicensePage(&accepted); }, script), kCodeCancel);
  EXPECT_TRUE(wrap);
  EXPECT_FALSE(horizontalShown);
  EXPECT_TRUE(verticalShown);
  // The scrolled window's right edge, its x plus the box width, must lie within the page area.
  EXPECT_LE(boxX + boxWidth, areaWidth);
  // Requiring more than half of the characters to have been in view keeps the test from passing
  // after seeing only a little of the text.
  EXPECT_GT(inView, std::strlen(kLicenseText) / 2) << "most of the text was never in view";
  EXPECT_TRUE(outside.empty()) << outside.size() << " characters outside the box, first "
                               << outside.front();
}

// ---------------------------------------------------------------------------
// Moves of the page table that need no server.

struct MoveCase {
  const char* name;
  PageOf page;
  std::function<void()> before;  // runs on the page before the button
  std::string button;
  int code;
};

// Each case presses one button on a fresh page and checks the code the page returns. It also
// checks that the button raised no dialog and opened no connection to the node.
TEST_F(Pages, ButtonsLeadToTheCodesOfThePageTableAndNothingIsSent) {
  const MoveCase cases[] = {
      {"Welcome Next", kWelcome, nullptr, kNext, kCodeLicense},
      {"Welcome Cancel", kWelcome, nullptr, kCancel, kCodeCancel},
      {"License Back", kLicense, nullptr, kBack, kCodeWelcome},
      {"License accepted Next", kLicense, AcceptLicense, kNext, kCodeLogin},
      {"License Cancel", kLicense, AcceptLicense, kCancel, kCodeCancel},
      {"Login Back", kLogin, nullptr, kBack, kCodeLicense},
      {"Login New Account", kLogin, nullptr, "New Account", kCodeNewAccount},
      {"Login Next", kLogin, nullptr, kNext, kCodeSettings},
      {"Login Cancel", kLogin, nullptr, kCancel, kCodeCancel},
      {"New account Back", kNewAccount, nullptr, kBack, kCodeLogin},
      {"New account Next", kNewAccount, nullptr, kNext, kCodeNewUser},
      {"New account Cancel", kNewAccount, nullptr, kCancel, kCodeCancel},
      {"New user Back", kNewUser, nullptr, kBack, kCodeNewAccount},
      {"New user Next", kNewUser, nullptr, kNext, kCodeSettings},
      {"New user Cancel", kNewUser, nullptr, kCancel, kCodeCancel},
      {"Settings Back", kSettings, nullptr, kBack, kCodeLogin},
      {"Settings Next", kSettings, nullptr, kNext, kCodeFinish},
      {"Settings Cancel", kSettings, nullptr, kCancel, kCodeCancel},
      {"Finish", kFinishPage, nullptr, kFinish, kCodeFinished},
      {"Previous version Next", kPreviousVersion, nullptr, kNext, kCodeRemove},
      {"Previous version Cancel", kPreviousVersion, nullptr, kCancel, kCodeCancel},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh password buffers and combo choice, with the server at the
    // listener. A new PageRun also means no page is kept from the case before.
    Reset();
    PageScript script;
    script.Then([&] {
      // Only the license cases need a step first: Next leads on only once Accept is set.
      if (c.before) c.before();
      Press(c.button);
    });
    PageRun run;
    EXPECT_EQ(Run([&] { return c.page(run); }, script), c.code);
    // No page checks its fields or asks the server: no alert, nothing sent.
    EXPECT_TRUE(NewDialogTexts().empty());
    EXPECT_EQ(m_node.Connections(), 0);
  }
}

// A page left by Next stays on the screen until another page is shown or it
// is released; asked again meanwhile it goes on as it was, where the user
// left it, without being built anew. Any other way out takes it down.
TEST_F(Pages, PageLeftByNextIsHeldAndGoesOnWhenAskedAgain) {
  PageRun run;
  Widget userField = nullptr;
  std::string typedAfter;
  PageScript first;
  first.Then([&] {
    // The widget is kept so the second visit can show that the same widget, not a rebuilt one, is
    // displayed.
    userField = Field("Username:");
    SetText(userField, "demo");
    Type(Field("Password:"), "abcdef");
    Press(kNext);
  });
  EXPECT_EQ(Run([&] { return run.Login(); }, first), kCodeSettings);
  // After Next, the page stays held by RegistrationPages with its widgets still built.
  ASSERT_NE(run.pages.Held(), nullptr);
  EXPECT_EQ(run.pages.Held()->m_frameControls != nullptr, true);
  EXPECT_EQ(run.login.user, "demo");
  EXPECT_EQ(run.login.password, "abcdef");

  PageScript again;
  again.Then([&] {
    EXPECT_EQ(Field("Username:"), userField) << "the held page was built anew";
    EXPECT_EQ(GetText(Field("Username:")), "demo");
    // The password was handed over: its field is empty, as its buffer.
    EXPECT_EQ(GetText(Field("Password:")), "");
    Type(Field("Password:"), "xyz");
    typedAfter = GetText(Field("Password:"));
    Press(kBack);
  });
  // Cleared so that anything found in the password afterwards could only come from the second
  // visit.
  run.login.password.clear();
  EXPECT_EQ(Run([&] { return run.Login(); }, again), kCodeLicense);
  // The three typed characters show as three asterisks: the field masks what is typed.
  EXPECT_EQ(typedAfter, "***");
  // Back is one of the other ways out, so the held page is taken down.
  EXPECT_EQ(run.pages.Held(), nullptr);
  EXPECT_TRUE(run.login.password.empty()) << "Back hands over nothing";

  // Held, then another page: the held one goes.
  PageScript next;
  // Leaving by Next holds the login page again, so the next check can show that a different page
  // releases it.
  next.Then([] { Press(kNext); });
  EXPECT_EQ(Run([&] { return run.Login(); }, next), kCodeSettings);
  PageScript settings;
  std::string heading;
  settings.Then([&] {
    heading = Heading();
    Press(kCancel);
  });
  EXPECT_EQ(Run([&] { return run.Settings(); }, settings), kCodeCancel);
  EXPECT_EQ(heading, Heading80("Settings", "Step 4 of 5"));
  // Showing the settings page released the held login page.
  EXPECT_EQ(run.pages.Held(), nullptr);
}

// ---------------------------------------------------------------------------
// License page.

TEST_F(Pages, LicenseNextWithoutAcceptanceStaysWithoutMessage) {
  PageScript script;
  std::string heading;
  // The first Next is refused silently without acceptance. The page stays, so the second step
  // still finds the license heading there.
  script.Then([] { Press(kNext); })
      .Then([&] {
        heading = Heading();
        Press(kCancel);
      });
  bool accepted = false;
  EXPECT_EQ(Run([&] { return LicensePage(&accepted); }, script), kCodeCancel);
  EXPECT_EQ(heading, Heading80("License Agreement", "Step 2 of 5"));
  EXPECT_TRUE(NewDialogTexts().empty());
  EXPECT_FALSE(accepted);
}

TEST_F(Pages, LicensePageRemembersTheAcceptedChoice) {
  std::vector<std::string> radioBefore, radioAfter;
  bool accepted = false;
  PageScript first;
  first.Then([&] {
    // The radio box is the last line of the license page's layout.
    radioBefore = {Layout().back()};
    AcceptLicenseAndGoOn();
  });
  EXPECT_EQ(Run([&] { return LicensePage(&accepted); }, first), kCodeLogin);
  EXPECT_TRUE(accepted);
  PageScript second;
  second.Then([&] {
    radioAfter = {Layout().back()};
    Press(kCancel);
  });
  // The same flag is passed again, so this visit shows the stored Accept choice.
  EXPECT_EQ(Run([&] { return LicensePage(&accepted); }, second), kCodeCancel);
  EXPECT_EQ(radioBefore, std::vector<std::string>{"{( ) " + kAccept + "|(x) " + kRefuse + "}"});
  EXPECT_EQ(radioAfter, std::vector<std::string>{"{(x) " + kAccept + "|( ) " + kRefuse + "}"});
}

// ---------------------------------------------------------------------------
// Login page.

TEST_F(Pages, LoginHandsOverWhatWasTypedAndKeepsNoPassword) {
  const struct {
    const char* user;
    const char* password;  // typed key by key
  } cases[] = {{"", ""}, {"demo", ""}, {"", "secret1"}, {"demo", "abcde"}, {"demo", "abcdef"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("user \"") + c.user + "\" password \"" + c.password + "\"");
    Reset();
    PageRun run;
    std::string passwordField;
    PageScript script;
    script.Then([&] {
      SetText(Field("Username:"), c.user);
      Type(Field("Password:"), c.password);
      passwordField = GetText(Field("Password:"));
      Press(kNext);
    });
    EXPECT_EQ(Run([&] { return run.Login(); }, script), kCodeSettings);
    // One asterisk per typed character, so "secret1" shows as seven.
    EXPECT_EQ(passwordField, std::string(std::strlen(c.password), '*'));
    EXPECT_EQ(run.login.user, c.user);
    EXPECT_EQ(run.login.password, c.password);
    // The page keeps nothing of the password, and nothing was checked.
    EXPECT_EQ(accountPasswordBuffer == nullptr || *accountPasswordBuffer == '\0', true);
    EXPECT_TRUE(NewDialogTexts().empty());
    EXPECT_EQ(m_node.Connections(), 0);
  }
}

TEST_F(Pages, NewAccountButtonLeavesLoginWithoutReadingIt) {
  PageRun run;
  // A stored value that New Account must leave untouched, since that button reads no field.
  run.login.user = "stored";
  PageScript script;
  script.Then([] {
    SetText(Field("Username:"), "typed");
    Type(Field("Password:"), "abc");
    Press("New Account");
  });
  EXPECT_EQ(Run([&] { return run.Login(); }, script), kCodeNewAccount);
  EXPECT_TRUE(NewDialogTexts().empty());
  EXPECT_EQ(run.login.user, "stored");
  EXPECT_EQ(run.login.password, "");
  EXPECT_EQ(m_node.Connections(), 0);
}

TEST_F(Pages, LoginPageShowsTheStoredUserAndAsManyAsterisksAsAPasswordNotHandedOver) {
  PageRun run;
  run.login.user = "demo";
  PageScript first;
  first.Then([] {
    Type(Field("Password:"), "abcdefg");
    Press(kBack);  // nothing handed over
  });
  EXPECT_EQ(Run([&] { return run.Login(); }, first), kCodeLicense);
  std::string user, password;
  PageScript second;
  second.Then([&] {
    user = GetText(Field("Username:"));
    password = GetText(Field("Password:"));
    Press(kCancel);
  });
  EXPECT_EQ(Run([&] { return run.Login(); }, second), kCodeCancel);
  EXPECT_EQ(user, "demo");
  // Back handed nothing over, so the buffer kept all seven characters, "abcdefg", and the field
  // shows seven asterisks.
  EXPECT_EQ(password, "*******");
  ASSERT_NE(accountPasswordBuffer, nullptr);
  EXPECT_STREQ(accountPasswordBuffer, "abcdefg");
}

TEST_F(Pages, EditFieldsTakeNoMoreThanTheirGlobalsHold) {
  const struct {
    PageOf page;
    const char* label;
    size_t limit;
  } cases[] = {
      {kLogin, "Username:", kTextLogin - 1},
      {kLogin, "Password:", kTextLarge - 1},
      {kNewAccount, "       Name: ", kTextPerson - 1},
      {kNewAccount, "    Surname: ", kTextPerson - 1},
      {kNewAccount, "    Company: ", kTextPerson - 1},
      {kNewAccount, "     E-mail: ", kTextMail - 1},
      {kNewAccount, "  Telephone: ", kTextPerson - 1},
      {kNewUser, "        Username: ", kTextLogin - 1},
      {kNewUser, "        Password: ", kTextLarge - 1},
      {kNewUser, "Confirm Password: ", kTextLarge - 1},
      {kSettings, "            Name: ", kTextLarge - 1},
      {kSettings, "        Password: ", kTextLarge - 1},
      {kSettings, "Confirm password: ", kTextLarge - 1},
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
      // Three characters beyond the limit are typed, so any overflow would show up as extra
      // length.
      Type(f, std::string(c.limit + 3, 'x'));
      typed = GetText(f).size();
      Press(kCancel);
    });
    PageRun run;
    Run([&] { return c.page(run); }, script);
    // Both the maxLength resource and the length actually taken must equal the limit.
    EXPECT_EQ(maxLength, static_cast<int>(c.limit));
    EXPECT_EQ(typed, c.limit);
  }
}

// ---------------------------------------------------------------------------
// New-account page (17).

TEST_F(Pages, NewAccountHandsOverItsFieldsAndCountry) {
  const struct {
    const char* text;
    uint32_t code;
  } cases[] = {{nullptr, 0},          {"Afghanistan", 246}, {"Cote d'Ivoire", 52},
               {"Fed. Rep. of Yugoslavia", 242}, {"United Kingdom", 227}, {"Zimbabwe", 245}};
  const char* const values[] = {"Ada", "Lovelace", "", "ada@example.com", "555-0100"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no country chosen");
    Reset();
    if (c.text) {
      // The country must be in the table. A 0 position would not be a real choice in the list.
      ASSERT_NE(CountryPosition(c.text), 0);
    }
    std::string selection;
    int code = -1;
    PageScript script;
    script.Then([&] {
      FillPersonalData(values, c.text);
      // The combo globals are read before Next, while the page still shows the choice.
      selection = comboSelectionText;
      code = comboSelectionCode;
      Press(kNext);
    });
    PageRun run;
    EXPECT_EQ(Run([&] { return run.NewAccount(); }, script), kCodeNewUser);
    EXPECT_EQ(selection, c.text ? c.text : "");
    EXPECT_EQ(code, static_cast<int>(c.code));
    const PersonalFields& p = run.person;
    // The five fields come back in label order, the empty company included.
    EXPECT_EQ((std::vector<std::string>{p.name, p.surname, p.company, p.mail, p.telephone}),
              std::vector<std::string>(values, values + 5));
    EXPECT_EQ(p.countryCode, c.code);
    EXPECT_EQ(p.country, c.text ? c.text : "");
    EXPECT_TRUE(NewDialogTexts().empty());
    EXPECT_EQ(m_node.Connections(), 0);
  }
}

TEST_F(Pages, NewAccountPageKeepsItsContentsAcrossVisits) {
  const char* const values[] = {"Grace", "Hopper", "Navy", "grace@example.com", "555-0199"};
  std::vector<std::string> seen;
  std::string country;
  PageRun run;
  PageScript first;
  first.Then([&] {
    // Back leaves the new-account page without handing anything over. The way back to it goes
    // through the login page's New Account button.
    FillPersonalData(values, "United States");
    Press(kBack);
  });
  EXPECT_EQ(Run([&] { return run.NewAccount(); }, first), kCodeLogin);
  PageScript between;
  between.Then([] { Press("New Account"); });
  EXPECT_EQ(Run([&] { return run.Login(); }, between), kCodeNewAccount);
  PageScript second;
  second.Then([&] {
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
  EXPECT_EQ(Run([&] { return run.NewAccount(); }, second), kCodeCancel);
  EXPECT_EQ(seen, std::vector<std::string>(values, values + 5));
  EXPECT_EQ(country, "United States");
  // The code kept for "United States" after the second visit is still the one set by the first
  // visit's choice.
  EXPECT_EQ(comboSelectionCode, 228);

  // Another run starts from an empty page.
  std::string nameShown = "unread";
  // A fresh PageRun keeps nothing from the first run, so its new-account page starts empty.
  PageRun another;
  PageScript fresh;
  fresh.Then([&] {
    nameShown = GetText(Field(kPersonalLabels[0]));
    Press(kCancel);
  });
  EXPECT_EQ(Run([&] { return another.NewAccount(); }, fresh), kCodeCancel);
  EXPECT_EQ(nameShown, "");
}

// ---------------------------------------------------------------------------
// New user name and password (18).

// A step that types into the page's two password fields (TypePasswords).
std::function<void()> Typing(const std::string& confirmLabel, const char* password,
                             const char* confirm) {
  // The label and the passwords are copied into the step, so it can run after the caller's values
  // are gone.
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

TEST_F(Pages, NewUserHandsOverTheNameAndBothPasswordsAndKeepsNone) {
  const struct {
    const char* name;
    std::function<void()> passwords;
    const char* password;
    const char* confirm;
  } cases[] = {
      {"nothing typed", [] {}, "", ""},
      {"different", Typing(kNewUserConfirmLabel, "secret1", "secret2"), "secret1", "secret2"},
      {"typed and deleted", TypedAndDeleted(kNewUserConfirmLabel), "", "secret1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    PageRun run;
    std::vector<std::string> after;
    PageScript script;
    script.Then([&] {
      SetText(Field(kUserNameLabel), "newbie");
      c.passwords();
      Press(kNext);
    });
    EXPECT_EQ(Run([&] { return run.NewUser(); }, script), kCodeSettings);
    EXPECT_EQ(run.newUser.user, "newbie");
    EXPECT_EQ(run.newUser.password, c.password);
    EXPECT_EQ(run.newUser.confirm, c.confirm);
    // After Next, both of the page's password buffers are null or empty.
    EXPECT_TRUE(newUserPasswordBuffer == nullptr || *newUserPasswordBuffer == '\0');
    EXPECT_TRUE(newUserPasswordConfirmBuffer == nullptr || *newUserPasswordConfirmBuffer == '\0');
    EXPECT_EQ(m_node.Connections(), 0);
  }
}

TEST_F(Pages, NewUserPageShowsThePasswordsTypedOnAnEarlierVisit) {
  PageRun run;
  PageScript first;
  first.Then([] {
    SetText(Field("        Username: "), "newbie");
    Type(Field("        Password: "), "secret1");
    Type(Field("Confirm Password: "), "secret");
    Press(kBack);
  });
  EXPECT_EQ(Run([&] { return run.NewUser(); }, first), kCodeNewAccount);
  std::string user, password, confirm;
  PageScript second;
  second.Then([&] {
    user = GetText(Field("        Username: "));
    password = GetText(Field("        Password: "));
    confirm = GetText(Field("Confirm Password: "));
    SetText(Field("        Username: "), "newbie");
    // The user name is set again because the second visit showed it empty.
    Press(kNext);  // the buffers still hold what was typed
  });
  EXPECT_EQ(Run([&] { return run.NewUser(); }, second), kCodeSettings);
  EXPECT_EQ(user, "");  // read by Next only
  // The masks count the kept characters: seven for "secret1" and six for "secret".
  EXPECT_EQ(password, "*******");
  EXPECT_EQ(confirm, "******");
  EXPECT_EQ(run.newUser.password, "secret1");
  EXPECT_EQ(run.newUser.confirm, "secret");
}

// ---------------------------------------------------------------------------
// Settings page (5).

TEST_F(Pages, SettingsHandsOverTheNameAndOnlyAnOwnPassword) {
  const struct {
    const char* name;
    bool useAccountPassword;
    std::function<void()> passwords;
    const char* password;
    const char* confirm;
  } cases[] = {
      {"account password", true, [] {}, "", ""},
      {"own password", false, Typing(kSettingsConfirmLabel, "abcdef", "abcdeg"), "abcdef",
       "abcdeg"},
      {"own password, nothing typed", false, [] {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    PageRun run;
    // The page must offer the stored name in its field before the step replaces it.
    run.computer.name = "offered";
    std::string offered;
    PageScript script;
    script.Then([&] {
      offered = GetText(Field("            Name: "));
      SetText(Field("            Name: "), "office-pc");
      // The box is set at the start, so it is cleared only in the own-password cases, which makes
      // the password fields take keys.
      if (!c.useAccountPassword) SetToggle(Control(kCheckBox), false, true);
      c.passwords();
      Press(kNext);
    });
    EXPECT_EQ(Run([&] { return run.Settings(); }, script), kCodeFinish);
    EXPECT_EQ(offered, "offered");
    EXPECT_EQ(run.computer.name, "office-pc");
    EXPECT_EQ(run.computer.useAccountPassword, c.useAccountPassword);
    EXPECT_EQ(run.computer.password, c.password);
    EXPECT_EQ(run.computer.confirm, c.confirm);
    // Whatever was handed over, both of the settings page's buffers are empty afterwards.
    EXPECT_TRUE(computerPasswordBuffer == nullptr || *computerPasswordBuffer == '\0');
    EXPECT_TRUE(computerPasswordConfirmBuffer == nullptr || *computerPasswordConfirmBuffer == '\0');
    EXPECT_EQ(m_node.Connections(), 0);
  }
}

TEST_F(Pages, SettingsCheckBoxMakesThePasswordFieldsEditable) {
  std::vector<bool> editable;
  // Each call records two entries, password then confirmation, so three calls make six.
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
  // Standard output is captured before the page runs, so anything the check box callbacks print is
  // caught.
  testing::internal::CaptureStdout();
  PageRun run;
  EXPECT_EQ(Run([&] { return run.Settings(); }, script), kCodeCancel);
  // The page's check box says nothing on standard output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // With the box set, both fields are read-only. Clearing it makes both editable, and setting it
  // again makes them read-only once more.
  EXPECT_EQ(editable, (std::vector<bool>{false, false, true, true, false, false}));
}

TEST_F(Pages, SettingsPageShowsTheStoredChoiceAndFieldsFollowIt) {
  // An own password was chosen and handed over: a new visit shows the box
  // clear and the password fields ready to take a password.
  PageRun run;
  PageScript first;
  first.Then([] {
    SetText(Field("            Name: "), "lab-pc");
    SetToggle(Control(kCheckBox), false, true);
    TypePasswords(kSettingsConfirmLabel, "abc", "abc");
    Press(kNext);
  });
  EXPECT_EQ(Run([&] { return run.Settings(); }, first), kCodeFinish);
  // Release drops the held page, so the second visit builds the page anew from the stored choice.
  run.pages.Release();
  std::vector<std::string> layout;
  bool editable = false;
  std::string password;
  PageScript second;
  second.Then([&] {
    layout = Layout();
    editable = IsEditable(Field("        Password: ")) && IsEditable(Field("Confirm password: "));
    password = GetText(Field("        Password: "));
    Press(kCancel);
  });
  EXPECT_EQ(Run([&] { return run.Settings(); }, second), kCodeCancel);
  ASSERT_GE(layout.size(), 8u);
  // Index 7 is the check box line: heading, separator, blank line, two lines of text, the name
  // row, a blank line, then the box.
  EXPECT_EQ(layout[7], "[ ] " + kCheckBox);
  EXPECT_TRUE(editable);
  EXPECT_EQ(password, "");  // handed over: not kept
  EXPECT_EQ(run.computer.name, "lab-pc");
}

// ---------------------------------------------------------------------------
// Closing the window through the window manager.

TEST_F(Pages, WindowManagerCloseActsAsCancel) {
  const struct {
    const char* name;
    PageOf page;
  } cases[] = {{"Welcome", kWelcome}, {"Login", kLogin}, {"New account", kNewAccount},
               {"Settings", kSettings}, {"Previous version", kPreviousVersion}};
  // A single run serves every case, so pages are kept across the window-manager closes.
  PageRun run;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageScript script;
    // The window manager's close request must end each page with the cancel code, as the Cancel
    // button does.
    script.Then([] { CloseByWindowManager(); });
    EXPECT_EQ(Run([&] { return c.page(run); }, script), kCodeCancel);
  }
  // The kept page is shown again with a working button row afterwards.
  PageScript again;
  // Back on the kept new-account page must still lead to the login page, which shows that its
  // button row still works after the close.
  again.Then([] { Press(kBack); });
  EXPECT_EQ(Run([&] { return run.NewAccount(); }, again), kCodeLogin);
}

}  // namespace
