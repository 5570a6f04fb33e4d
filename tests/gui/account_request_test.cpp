// The account pages while their request waits for a server that takes the
// connection and never answers: the page shows that the server is being
// contacted, the window keeps processing its events, Cancel ends the wizard
// at once, and a request without an answer is reported as such. The waits
// are shortened through the pages' wait period, never by sleeping.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gui/account_request.h"
#include "gui/base_win.h"
#include "gui/pages_fields.h"
#include "gui/pages_install.h"
#include "gui/wizard.h"
#include "gui/wizard_state.h"
#include "road/background_request.h"
#include "state/install_info.h"
#include "state/shared_state.h"
#include "page_script.h"
#include "tests/support/loopback.h"

using namespace pagetest;

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool Sensitive(const std::string& button) {
  Widget w = Button(button);
  return w && XtIsSensitive(w);
}

// The label at the start of the button row, where the status shows.
Widget StatusLabel() {
  for (Widget row : gui_test::Children(buttonRow))
    for (Widget c : gui_test::Children(row))
      if (XmIsLabel(c) && !XmIsPushButton(c)) return c;
  return nullptr;
}

std::string StatusText() {
  Widget label = StatusLabel();
  return label ? StringResourceText(label, XmNlabelString) : "";
}

// Whether the status says the server is being contacted and lies wholly
// inside the window, where the user sees it.
bool StatusShown() {
  Widget label = StatusLabel();
  if (!label || !XtIsManaged(label)) return false;
  if (StatusText().compare(0, std::strlen(kMsgContacting), kMsgContacting) != 0) return false;
  Position x = 0, y = 0, winX = 0, winY = 0;
  XtTranslateCoords(label, 0, 0, &x, &y);
  XtTranslateCoords(topLevel, 0, 0, &winX, &winY);
  Dimension width = 0, height = 0, winWidth = 0, winHeight = 0;
  XtVaGetValues(label, XmNwidth, &width, XmNheight, &height, nullptr);
  XtVaGetValues(topLevel, XmNwidth, &winWidth, XmNheight, &winHeight, nullptr);
  return width > 0 && height > 0 && x >= winX && y >= winY && x + width <= winX + winWidth &&
         y + height <= winY + winHeight;
}

// Counts the client messages of one type that reach the main window through
// the toolkit's event dispatch.
class MessageCounter {
 public:
  MessageCounter() {
    m_type = XInternAtom(XtDisplay(topLevel), "DV_TEST_PING", False);
    XtAddEventHandler(topLevel, NoEventMask, True, &MessageCounter::Handle, this);
  }
  ~MessageCounter() {
    XtRemoveEventHandler(topLevel, NoEventMask, True, &MessageCounter::Handle, this);
  }
  MessageCounter(const MessageCounter&) = delete;
  MessageCounter& operator=(const MessageCounter&) = delete;

  void Send() {
    Display* dpy = XtDisplay(topLevel);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = XtWindow(topLevel);
    ev.xclient.message_type = m_type;
    ev.xclient.format = 32;
    XSendEvent(dpy, XtWindow(topLevel), False, NoEventMask, &ev);
    XFlush(dpy);
  }
  int Seen() const { return m_seen; }

 private:
  static void Handle(Widget, XtPointer self, XEvent* ev, Boolean*) {
    auto* c = static_cast<MessageCounter*>(self);
    if (ev->type == ClientMessage && ev->xclient.message_type == c->m_type) ++c->m_seen;
  }
  Atom m_type = 0;
  int m_seen = 0;
};

// Sends a key press and release to the main window, as the keyboard does
// while the window has the focus.
void SendKey(KeySym sym) {
  Display* dpy = XtDisplay(topLevel);
  for (int type : {KeyPress, KeyRelease}) {
    XEvent ev{};
    ev.xkey.type = type;
    ev.xkey.display = dpy;
    ev.xkey.window = XtWindow(topLevel);
    ev.xkey.root = DefaultRootWindow(dpy);
    ev.xkey.subwindow = None;
    ev.xkey.time = CurrentTime;
    ev.xkey.same_screen = True;
    ev.xkey.keycode = XKeysymToKeycode(dpy, sym);
    XSendEvent(dpy, XtWindow(topLevel), True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
               &ev);
  }
  XFlush(dpy);
}

class AccountRequestPages : public NodePagesTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartTestGui()) << "no test display";
    ResetAt(m_silent.host());
  }
  void TearDown() override {
    // A request abandoned by Cancel may still wait for the silent server and
    // fill the wizard's account: let it end before the next test resets it.
    EXPECT_TRUE(BackgroundRequest::WaitForAbandoned(20000));
    SetAccountRequestWaitPeriod(0);
    NodePagesTest::TearDown();
  }

  dvtest::SilentPort m_silent;
};

void FillLogin() {
  SetText(Field("Username:"), "demo");
  Type(Field("Password:"), "demo123");
}

// While the login waits for the silent server: what the page shows, and a
// window that still handles its events; then Cancel ends the wizard long
// before the request's waits are over.
TEST_F(AccountRequestPages, WhileTheServerIsSilentThePageStaysAliveAndCancelEndsTheWizard) {
  const unsigned kWaitMs = 1500;  // two POSTs: three seconds without an answer
  SetAccountRequestWaitPeriod(kWaitMs);
  MessageCounter messages;
  std::vector<std::string> dialogs;
  bool statusShown = false;
  bool nextSensitive = true, backSensitive = true, newAccountSensitive = true;
  bool cancelSensitive = false, userSensitive = true;
  int seenWhileWaiting = -1;
  Clock::time_point cancelled{};
  std::vector<std::string> visited;

  PageScript script;
  script.Then([&] {
    FillLogin();
    gui_test::Later(
        [&] {
          statusShown = StatusShown();
          nextSensitive = Sensitive(kNext);
          backSensitive = Sensitive(kBack);
          cancelSensitive = Sensitive(kCancel);
          newAccountSensitive = Sensitive("New Account");
          Widget user = Field("Username:");
          userSensitive = user && XtIsSensitive(XtParent(user));
          messages.Send();
        },
        100);
    gui_test::Later(
        [&] {
          seenWhileWaiting = messages.Seen();
          TakeDialogs(&dialogs)();
          cancelled = Clock::now();
          Press(kCancel);
        },
        400);
    Press(kNext);
  });
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Run([] { return RunWizard(kCodeLogin); }, script), kCodeCancel);
  const long total = MsSince(start);

  EXPECT_TRUE(statusShown) << "the page did not show that it contacts the server";
  EXPECT_FALSE(nextSensitive);
  EXPECT_FALSE(backSensitive);
  EXPECT_FALSE(newAccountSensitive);
  EXPECT_FALSE(userSensitive);
  EXPECT_TRUE(cancelSensitive);
  EXPECT_EQ(seenWhileWaiting, 1) << "the window did not handle its events during the request";
  EXPECT_TRUE(dialogs.empty()) << dialogs.front();
  ASSERT_NE(cancelled, Clock::time_point{}) << "Cancel was never pressed";
  EXPECT_LT(MsSince(cancelled), 1000) << "Cancel did not end the wizard promptly";
  EXPECT_LT(total, static_cast<long>(kWaitMs)) << "the wizard waited for the request";
  // Nothing of the login was taken as accepted.
  EXPECT_STREQ(wizardAccount.account.userId.c_str(), "");
}

// Keys typed while the request waits act at once on what has the focus
// (Cancel): a space ends the wizard instead of pressing New Account later.
TEST_F(AccountRequestPages, KeysTypedDuringTheRequestActOnCancelAtOnce) {
  const unsigned kWaitMs = 1500;
  SetAccountRequestWaitPeriod(kWaitMs);
  std::vector<std::string> headings;
  PageScript script;
  script.Then([&] {
    FillLogin();
    gui_test::Later([] { SendKey(XK_space); }, 100);
    Press(kNext);
  });
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Run([] { return RunWizard(kCodeLogin); }, script), kCodeCancel);
  EXPECT_LT(MsSince(start), static_cast<long>(kWaitMs));
  EXPECT_EQ(script.Pages().size(), 1u);  // the login page only, never New Account
}

// A request that no server answers is reported as such on every account
// page, which stays shown with its controls usable again.
TEST_F(AccountRequestPages, SilentServerIsReportedAsNotAnsweringOnEveryAccountPage) {
  SetAccountRequestWaitPeriod(200);
  struct Case {
    const char* name;
    int (*page)();
    std::function<void()> fill;
    const char* heading;
  };
  const Case cases[] = {
      {"login", LoginPage, FillLogin, "Register"},
      {"personal data", NewAccountPage,
       [] {
         const char* const values[] = {"Ada", "Lovelace", "Engines", "ada@example.com", "555"};
         FillPersonalData(values);
       },
       "Register"},
      {"new user", NewUserPage,
       [] {
         SetText(Field("        Username: "), "ada");
         TypePasswords(kNewUserConfirmLabel, "secret1", "secret1");
       },
       "Register"},
      {"settings", SettingsPage, [] { SetText(Field("            Name: "), "ada-desk"); }, "Settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAt(m_silent.host());
    std::vector<std::string> dialogs;
    std::string heading, statusAfter;
    bool nextSensitive = false, statusShown = false;
    PageScript script;
    script.Then([&] {
            c.fill();
            gui_test::Later([&] { statusShown = StatusShown(); }, 50);
            Press(kNext);
          })
        .Then([&] {
          heading = Heading();
          statusAfter = StatusText();
          nextSensitive = Sensitive(kNext);
          TakeDialogsAndCancel(&dialogs)();
        });
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(c.page, script), kCodeCancel);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(statusShown) << "the status is not shown inside the window";
    EXPECT_EQ(dialogs, std::vector<std::string>{kMsgNoAnswer});
    EXPECT_EQ(heading.compare(0, std::strlen(c.heading), c.heading), 0) << heading;
    EXPECT_TRUE(nextSensitive);
    EXPECT_EQ(statusAfter.find_first_not_of(' '), std::string::npos) << statusAfter;
  }
}

}  // namespace
