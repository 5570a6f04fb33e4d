/*
 * Drives Motif widgets from tests through their callbacks, actions and synthetic X events. Later
 * queues heap-owned closures as Xt timers, and ShowPage adds a watchdog timer so a page's Show()
 * returns even if the actions never end it. Lookup searches normal children before popups and
 * skips widgets being destroyed; the key helpers share KeyEvent's event setup.
 */
#include "tests/gui/gui_driver.h"

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <Xm/Xm.h>

#include <cstring>
#include <memory>

#include "tests/gui/xvfb_env.h"

namespace gui_test {
namespace {

void RunLater(XtPointer data, XtIntervalId*) {
  // Takes ownership of the closure Later allocated, so it is deleted right after its single run.
  std::unique_ptr<std::function<void()>> f(
      static_cast<std::function<void()>*>(data));
  (*f)();
}

char kProgram[] = "gui_test";

}  // namespace

void StartToolkit(bool withFrame) {
  static char* argv[] = {kProgram, nullptr};
  BaseWin::InitGUI(1, argv, withFrame);
}

void ToolkitTest::SetUp() {
  // Stops the test before touching the toolkit when no private display was set up.
  ASSERT_FALSE(xvfb::Display().empty());
  StartToolkit(m_withFrame);
}

bool CheckedPage::NextFunc() {
  ++checks;
  if (!refuse) return true;
  if (m_refusal != nullptr) MessageBox(m_refusal);
  return false;
}

void Later(std::function<void()> f, unsigned long ms) {
  // With ms of 0 the closure runs on the loop's next turn; RunLater frees the copy.
  XtAppAddTimeOut(appContext, ms, RunLater, new std::function<void()>(std::move(f)));
}

namespace {

// Lives on ShowPage's stack; its timer either fires during Show() or is removed before ShowPage
// returns.
struct Watchdog {
  BaseWin* page;
  bool expired;
};

void Expire(XtPointer data, XtIntervalId*) {
  auto* dog = static_cast<Watchdog*>(data);
  dog->expired = true;
  // Marks the page done with result 0, ending Show() as a cancel would.
  dog->page->m_result = 0;
  dog->page->m_done = true;
}

}  // namespace

int ShowPage(BaseWin& page, std::function<void()> actions, bool* timedOut,
             unsigned long limitMs) {
  Watchdog dog{&page, false};
  XtIntervalId id = XtAppAddTimeOut(appContext, limitMs, Expire, &dog);
  // Scheduled before Show() so that the actions run inside its nested loop.
  if (actions) Later(std::move(actions));
  int code = page.Show();
  // A fired timer is already gone, so only an unfired one is removed.
  if (!dog.expired) XtRemoveTimeOut(id);
  if (timedOut) *timedOut = dog.expired;
  return code;
}

void Drain() {
  // XSync first so that the server's pending events are queued; the loop then stops when none
  // remain instead of waiting.
  XSync(XtDisplay(topLevel), False);
  while (XtAppPending(appContext) != 0) XtAppProcessEvent(appContext, XtIMAll);
}

std::vector<Widget> Children(Widget parent) {
  std::vector<Widget> out;
  if (parent == nullptr || !XtIsComposite(parent)) return out;
  WidgetList list = nullptr;
  Cardinal n = 0;
  XtVaGetValues(parent, XmNchildren, &list, XmNnumChildren, &n, nullptr);
  for (Cardinal i = 0; i < n; ++i) {
    if (!list[i]->core.being_destroyed) out.push_back(list[i]);
  }
  return out;
}

std::vector<Widget> PopupChildren(Widget w) {
  std::vector<Widget> out;
  // Gadgets (toggle buttons, a message box's buttons) are objects without
  // the core part that holds the popup list.
  if (w == nullptr || !XtIsWidget(w)) return out;
  for (Cardinal i = 0; i < w->core.num_popups; ++i) {
    if (!w->core.popup_list[i]->core.being_destroyed)
      out.push_back(w->core.popup_list[i]);
  }
  return out;
}

std::vector<std::string> ChildNames(Widget parent) {
  std::vector<std::string> names;
  for (Widget w : Children(parent)) names.push_back(XtName(w));
  return names;
}

Widget FindByName(Widget root, const std::string& name) {
  if (root == nullptr) return nullptr;
  // The root matches before its children, and normal children are searched before popups.
  if (name == XtName(root)) return root;
  for (Widget w : Children(root)) {
    if (Widget found = FindByName(w, name)) return found;
  }
  for (Widget w : PopupChildren(root)) {
    if (Widget found = FindByName(w, name)) return found;
  }
  return nullptr;
}

void Press(Widget button) {
  XmPushButtonCallbackStruct cbs;
  memset(&cbs, 0, sizeof cbs);
  cbs.reason = XmCR_ACTIVATE;
  cbs.click_count = 1;
  XtCallCallbacks(button, XmNactivateCallback, &cbs);
}

namespace {

XKeyEvent KeyEvent(Widget w, KeySym sym) {
  XKeyEvent ev;
  memset(&ev, 0, sizeof ev);
  Display* dpy = XtDisplay(w);
  ev.type = KeyPress;
  ev.display = dpy;
  ev.window = XtWindow(w) ? XtWindow(w) : DefaultRootWindow(dpy);
  ev.root = DefaultRootWindow(dpy);
  ev.time = CurrentTime;
  ev.same_screen = True;
  ev.keycode = XKeysymToKeycode(dpy, sym);
  ev.state = 0;
  // Upper-case letters and shifted symbols need Shift on the usual keymaps.
  if (XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(ev.keycode), 0, 0) != sym)
    ev.state = ShiftMask;
  return ev;
}

}  // namespace

void TypeText(Widget text, const std::string& chars) {
  for (unsigned char c : chars) {
    // Latin-1 keysyms equal their character codes, so each byte serves as its own KeySym.
    XKeyEvent ev = KeyEvent(text, static_cast<KeySym>(c));
    XtCallActionProc(text, "self-insert", reinterpret_cast<XEvent*>(&ev),
                     nullptr, 0);
  }
}

void Action(Widget w, const char* action) {
  // The BackSpace key only supplies a well-formed event; the named action decides what happens.
  XKeyEvent ev = KeyEvent(w, XK_BackSpace);
  XtCallActionProc(w, action, reinterpret_cast<XEvent*>(&ev), nullptr, 0);
}

void KeyTo(Widget w, KeySym sym, unsigned state) {
  XmProcessTraversal(w, XmTRAVERSE_CURRENT);
  // Gadgets have no window, so the event targets the parent's.
  Widget windowed = XtIsWidget(w) ? w : XtParent(w);
  XKeyEvent ev = KeyEvent(windowed, sym);
  ev.state |= state;
  XtDispatchEvent(reinterpret_cast<XEvent*>(&ev));
}

void SendWmDelete(Widget shell) {
  Display* dpy = XtDisplay(shell);
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = XtWindow(shell);
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, XtWindow(shell), False, NoEventMask, &ev);
  XFlush(dpy);
}

// Zero or negative n gives an empty string.
std::string Blanks(int n) { return std::string(n > 0 ? static_cast<size_t>(n) : 0, ' '); }

}  // namespace gui_test
