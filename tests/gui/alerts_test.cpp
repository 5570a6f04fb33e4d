// The two alert windows of start-up, built for real under a private X
// server: their lines, their OK row, their title, and the end of the window
// through OK or through the window manager.
#include <gtest/gtest.h>

#include <Xm/Xm.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/base_win.h"
#include "gui/alerts.h"
#include "tests/gui/gui_driver.h"

namespace {

using Names = std::vector<std::string>;

struct Seen {
  Names lines;
  Names row;
  std::string title;
};

// Runs an alert; while it is up, records what it shows and ends it with
// `finish` (press OK, or close through the window manager).
Seen RunAlert(void (*alert)(const char*), std::function<void()> finish,
              bool* ended) {
  Seen seen;
  bool finished = false;
  gui_test::Later([&] {
    ASSERT_NE(nullptr, currentWin);
    seen.lines = gui_test::ChildNames(currentWin->m_frameControls);
    Widget row = XtNameToWidget(buttonRow, "rowcolumn2");
    seen.row = gui_test::ChildNames(row);
    char* title = nullptr;
    XtVaGetValues(topLevel, XmNtitle, &title, nullptr);
    seen.title = title ? title : "";
    finish();
    finished = true;
  });
  // A watchdog, so that a window that does not end fails the test instead
  // of hanging it.
  bool expired = false;
  XtIntervalId dog = XtAppAddTimeOut(
      appContext, 5000,
      [](XtPointer data, XtIntervalId*) {
        *static_cast<bool*>(data) = true;
        if (currentWin) BaseWin::PressCancel(nullptr, nullptr, nullptr);
      },
      &expired);
  alert("ignored text");
  if (!expired) XtRemoveTimeOut(dog);
  *ended = finished && !expired;
  return seen;
}

void PressOk() { gui_test::Press(gui_test::FindByName(buttonRow, "   OK   ")); }

// The alerts open before the wizard: no frame.
class Alerts : public gui_test::ToolkitTest {
 protected:
  Alerts() : ToolkitTest(false) {}
};

}  // namespace

TEST_F(Alerts, NoAdminWindowLinesAndOkRow) {
  bool ended = false;
  Seen seen = RunAlert(AlertNoAdminMsgWindow, PressOk, &ended);
  EXPECT_TRUE(ended);
  EXPECT_EQ("DIRoverizo Alert", seen.title);
  EXPECT_EQ((Names{" ", std::string(44, ' '), "You can only install this product",
                   "if you have Administrator privileges.", " ", " "}),
            seen.lines);
  EXPECT_EQ((Names{std::string(14, ' '), "   OK   "}), seen.row);
  EXPECT_EQ(nullptr, currentWin);
}

TEST_F(Alerts, ConnectionNodeAlertLinesAndOkRow) {
  bool ended = false;
  Seen seen = RunAlert(AlertMsgWindow, PressOk, &ended);
  EXPECT_TRUE(ended);
  EXPECT_EQ("DIRoverizo Alert", seen.title);
  EXPECT_EQ((Names{" ", " ", "The connection node is unknown.",
                   "Try to download setup program again.",
                   "If you experience the same problem,",
                   "please send us an e-mail to support@diroverizo.example", " ", " "}),
            seen.lines);
  EXPECT_EQ((Names{std::string(17, ' '), "   OK   "}), seen.row);
}

TEST_F(Alerts, ClosingThroughTheWindowManagerActsAsOk) {
  for (void (*alert)(const char*) : {AlertNoAdminMsgWindow, AlertMsgWindow}) {
    bool ended = false;
    RunAlert(alert, [] { gui_test::SendWmDelete(topLevel); }, &ended);
    EXPECT_TRUE(ended) << "the window stayed after the close request";
  }
}

// The read-only-place alert names the place that cannot take new files and
// says that nothing changed.
TEST_F(Alerts, ReadOnlyPlaceAlertNamesThePlace) {
  bool ended = false;
  Seen seen = RunAlert([](const char*) { AlertReadOnlyPlaceWindow("/etc/systemd/system"); },
                       PressOk, &ended);
  EXPECT_TRUE(ended);
  EXPECT_EQ("DIRoverizo Alert", seen.title);
  const auto shows = [&](const std::string& line) {
    return std::find(seen.lines.begin(), seen.lines.end(), line) != seen.lines.end();
  };
  EXPECT_TRUE(shows("/etc/systemd/system is read-only or cannot take new files.")) << seen.lines.size();
  EXPECT_TRUE(shows("Nothing was changed and nothing was sent."));
}
