// Helpers that drive the toolkit's windows from a test, under the private X
// server of xvfb_env.h.
//
// A page's Show() runs a nested event loop; tests hand it the actions to
// perform with ShowPage(page, actions): the actions run from a toolkit timer
// inside that loop (like a user's clicks), and a watchdog cancels the page
// after a time limit so that a fault never hangs the test. Widgets are found
// by their names (which are also their visible texts). ToolkitTest is the
// base of such tests, CheckedPage a page with a Next check they control.
#pragma once

// gtest before the X headers, whose macros (None, Bool...) it would trip on.
#include <gtest/gtest.h>
#include <X11/Intrinsic.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/base_win.h"
#include "gui/inst_win.h"

namespace gui_test {

// The names of the wizard's buttons (their labels, padded as on the pages).
inline const std::string kNext = "  Next >  ";
inline const std::string kBack = "  < Back  ";
inline const std::string kCancel = "  Cancel  ";
inline const std::string kFinish = "  Finish  ";

// BaseWin::InitGUI(..., withFrame) once per process (later calls add the
// frame if asked, as InitGUI does).
void StartToolkit(bool withFrame = true);

// Runs `f` from the event loop after `ms` milliseconds.
void Later(std::function<void()> f, unsigned long ms = 0);

// Shows the page with `actions` run inside its loop; after `limitMs` the page
// is cancelled and *timedOut (when given) becomes true. Returns Show()'s code.
int ShowPage(BaseWin& page, std::function<void()> actions,
             bool* timedOut = nullptr, unsigned long limitMs = 5000);

// Processes the pending events (and timers) of the toolkit without waiting.
void Drain();

// First widget named `name` in the tree below `root` (depth first, popups
// included), or null.
Widget FindByName(Widget root, const std::string& name);
// The names of the (normal) children of a composite widget, in order.
std::vector<std::string> ChildNames(Widget parent);
std::vector<Widget> Children(Widget parent);
// Popup children (dialog shells) of a widget; none for a gadget or null.
std::vector<Widget> PopupChildren(Widget w);

// Presses a push button: runs its activate callbacks, as a single click does.
void Press(Widget button);
// Types the characters into a text widget through its "self-insert" action
// with key events, as the keyboard would.
void TypeText(Widget text, const std::string& chars);
// Runs a named action of a widget with a key event (e.g.
// "delete-previous-character", "delete-next-character").
void Action(Widget w, const char* action);

// Puts the keyboard focus on `w` (as Tab would) and sends it a key press
// through the toolkit's event dispatch, as the keyboard does (a gadget's
// keys go to its parent's window). `state` holds the modifiers.
void KeyTo(Widget w, KeySym sym, unsigned state = 0);

// Sends the window manager's WM_DELETE_WINDOW message to the shell's window.
void SendWmDelete(Widget shell);

// A string of n spaces.
std::string Blanks(int n);

// Base of the tests that build the toolkit's windows: SetUp requires the
// private X server and starts the toolkit on it (StartToolkit), with the
// wizard's frame unless the test asks for none.
class ToolkitTest : public ::testing::Test {
 protected:
  explicit ToolkitTest(bool withFrame = true) : m_withFrame(withFrame) {}
  void SetUp() override;

 private:
  bool m_withFrame;
};

// A page whose Next check counts its calls and refuses while `refuse` is
// set; a refusal shows `refusal` in a message dialog when it is given,
// else nothing (so that nothing else takes the keys).
class CheckedPage : public InstWin {
 public:
  explicit CheckedPage(const char* refusal = nullptr) : m_refusal(refusal) {}
  bool NextFunc() override;

  bool refuse = false;
  int checks = 0;

 private:
  const char* m_refusal;
};

}  // namespace gui_test
