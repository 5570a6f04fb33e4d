// The wizard's account pages while the road's request waits for a server
// that takes the connection and never answers (the wizard's front end runs
// it on a thread of its own): the page shows that the server is being
// contacted, the window keeps processing its events, Cancel ends the road
// at once, and a request without an answer is reported as such. The waits
// are shortened through the road's wait period, never by sleeping.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gui/base_win.h"
#include "gui/busy_page.h"
#include "gui/pages_fields.h"
#include "installer/wizard_front_end.h"
#include "road/background_request.h"
#include "road/registration_road.h"
#include "state/installation_record.h"
#include "state/account_texts.h"
#include "tests/gui/page_script.h"
#include "tests/protocol/protocol_test_util.h"
#include "tests/support/loopback.h"

using namespace pagetest;

namespace {

using Clock = std::chrono::steady_clock;

char gArg0[] = "wizard-tests";
char* gArgv[] = {gArg0, nullptr};

// The registration road over a fresh wizard's pages, each request waiting
// at most waitMs for data, while `script` runs; *account (may be null)
// receives what the road kept.
RegistrationEnd Register(PageScript& script, unsigned waitMs,
                         RegisteredAccount* account = nullptr) {
  WizardFrontEnd wizard(1, gArgv);
  script.Arm();
  const RegistrationEnd end = RunRegistrationRoad(wizard, PagesServer(), waitMs, account);
  EXPECT_TRUE(script.Done()) << "the road ended before every step had run";
  return end;
}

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
    // fill the shared globals: let it end before the next test resets them.
    EXPECT_TRUE(BackgroundRequest::WaitForAbandoned(20000));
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
  RegisteredAccount account;
  EXPECT_EQ(Register(script, kWaitMs, &account), RegistrationEnd::kLeft);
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
  EXPECT_EQ(account.userId, "");
}

// Keys typed while the request waits act at once on what has the focus
// (Cancel): a space ends the wizard instead of pressing New Account later.
TEST_F(AccountRequestPages, KeysTypedDuringTheRequestActOnCancelAtOnce) {
  const unsigned kWaitMs = 1500;
  std::vector<std::string> headings;
  PageScript script;
  script.Then([&] {
    FillLogin();
    gui_test::Later([] { SendKey(XK_space); }, 100);
    Press(kNext);
  });
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Register(script, kWaitMs), RegistrationEnd::kLeft);
  EXPECT_LT(MsSince(start), static_cast<long>(kWaitMs));
  EXPECT_EQ(script.Pages().size(), 1u);  // the login page only, never New Account
}

// A request that no server answers is reported as such on every account
// page, which stays shown with its controls usable again. The pages past
// the login and the personal data are reached through a server that
// accepts those two requests and keeps silent on the others.
TEST_F(AccountRequestPages, SilentServerIsReportedAsNotAnsweringOnEveryAccountPage) {
  const unsigned kWaitMs = 200;
  dvtest::LoopbackServer partlySilent;
  ASSERT_TRUE(partlySilent.Start([](int& fd) {
    const std::string request = dvtest::ReadRequest(fd);
    if (request.find("login.asp") != std::string::npos ||
        request.find("CheckMail.asp") != std::string::npos) {
      dvtest::WriteAll(fd, "HTTP/1.0 200 OK\r\n\r\n" +
                               EncryptForTest("#USRID=1\r\n#OWNID=615\r\n#STATUS=\r\n"));
      return;
    }
    // Held without an answer past the client's wait, then closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }));
  const char* const person[] = {"Ada", "Lovelace", "Engines", "ada@example.com", "555"};
  struct Case {
    const char* name;
    std::string host;
    std::vector<PageScript::Step> toPage;  // from the login
    std::function<void()> fill;
    const char* heading;
  };
  const Case cases[] = {
      {"login", m_silent.host(), {}, FillLogin, "Register"},
      {"personal data", m_silent.host(), {[] { Press("New Account"); }},
       [&] { FillPersonalData(person); }, "Register"},
      {"new user", partlySilent.Host(),
       {[] { Press("New Account"); },
        [&] {
          FillPersonalData(person);
          Press(kNext);
        }},
       [] {
         SetText(Field(kUserNameLabel), "ada");
         TypePasswords(kNewUserConfirmLabel, "secret1", "secret1");
       },
       "Register"},
      {"settings", partlySilent.Host(),
       {[] {
         FillLogin();
         Press(kNext);
       }},
       [] { SetText(Field("            Name: "), "ada-desk"); }, "Settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAt(c.host);
    std::vector<std::string> dialogs;
    std::string heading, statusAfter;
    bool nextSensitive = false, statusShown = false;
    PageScript script;
    for (const auto& step : c.toPage) script.Then(step);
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
    EXPECT_EQ(Register(script, kWaitMs), RegistrationEnd::kLeft);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(statusShown) << "the status is not shown inside the window";
    EXPECT_EQ(dialogs, std::vector<std::string>{kMsgNoAnswer});
    EXPECT_EQ(heading.compare(0, std::strlen(c.heading), c.heading), 0) << heading;
    EXPECT_TRUE(nextSensitive);
    EXPECT_EQ(statusAfter.find_first_not_of(' '), std::string::npos) << statusAfter;
  }
}

}  // namespace
