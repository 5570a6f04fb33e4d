/*
 * Provides the helpers that read and drive the wizard's Motif widgets, and the PageScript runner
 * that performs test steps from inside a page's own event loop. The page being read is always the
 * one in currentWin: helpers find its controls by widget name, either in its control column or in
 * the button row. They press, type, toggle and choose through the widgets' own callbacks and
 * actions. Arm starts an Xt timer, and the page function is then called and blocks in its loop.
 * Each Tick runs at most one step, skips any tick while the page is busy contacting the server,
 * and sends a client message afterwards so the loop wakes up. StartTestGui must succeed before
 * anything else runs, and NodePagesTest::ResetAt points the shared static server at the test's
 * host for each test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "page_script.h"

#include <Xm/ComboBox.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/SeparatoG.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include "gui/base_win.h"
#include "gui/busy_page.h"
#include "gui/countries.h"
#include "gui/pages_install.h"
#include "state/installation_record.h"
#include "state/params.h"
#include "state/account_texts.h"
#include "tests/gui/gui_driver.h"
#include "xvfb_env.h"

namespace pagetest {

namespace {

bool IsButton(Widget w) { return XmIsPushButton(w) || XmIsPushButtonGadget(w); }
bool IsToggle(Widget w) { return XmIsToggleButton(w) || XmIsToggleButtonGadget(w); }
// Push buttons and toggle buttons are subclasses of the Motif label, so they are excluded here.
// That leaves only static text and blank fillers as plain labels.
bool IsPlainLabel(Widget w) {
  return (XmIsLabel(w) || XmIsLabelGadget(w)) && !IsButton(w) && !IsToggle(w);
}

// The control's text is its widget name, so the prefix picks the state. For example, a set toggle
// named "X" with on "[x] " gives "[x] X".
std::string ToggleText(Widget w, const char* on, const char* off) {
  return std::string(ToggleState(w) ? on : off) + XtName(w);
}

// Joins the managed children of a row in order, with no separators, so hidden controls leave no
// trace. For example, a label named "Name: " followed by a text widget gives "Name: <text>".
std::string RowText(Widget row) {
  std::string out;
  for (Widget c : gui_test::Children(row)) {
    if (!XtIsManaged(c)) continue;
    if (XmIsText(c))
      out += "<text>";
    else if (XmIsComboBox(c))
      out += "<list>";
    else if (IsButton(c))
      out += std::string("[") + XtName(c) + "]";
    else
      out += XtName(c);
  }
  return out;
}

// Wakes the page's event loop: Show waits for X events, and a step run from
// a timer produces none of its own.
void Nudge() {
  // Before the shell is realized it has no window to send to, so the nudge is skipped quietly.
  if (!topLevel || !XtIsRealized(topLevel)) return;
  Display* dpy = XtDisplay(topLevel);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = XtWindow(topLevel);
  // The atom only labels the message, because the event's arrival is what makes the waiting loop
  // return.
  ev.xclient.message_type = XInternAtom(dpy, "DV_TEST_NUDGE", False);
  ev.xclient.format = 32;
  // With an empty event mask, XSendEvent delivers to the client that created the window, which is
  // this process.
  XSendEvent(dpy, XtWindow(topLevel), False, NoEventMask, &ev);
  // Flushes so the request leaves the output buffer now, and not only when the loop next flushes
  // on its own.
  XFlush(dpy);
}

// The first plain label below `w`, depth first (the button row's filler,
// where a busy page shows its status).
Widget FirstPlainLabel(Widget w) {
  // Each child is tested before its own subtree is searched, so the first plain label in tree
  // order wins.
  for (Widget c : gui_test::Children(w)) {
    if (IsPlainLabel(c)) return c;
    if (Widget found = FirstPlainLabel(c)) return found;
  }
  return nullptr;
}

// Whether the page shown waits for its request (gui/busy_page.h): its
// button row says that the server is contacted.
bool PageBusy() {
  // With no button row (no page built yet), or no label in it, the page counts as not busy.
  Widget status = buttonRow ? FirstPlainLabel(buttonRow) : nullptr;
  if (!status) return false;
  // rfind with position 0 tries only the start, so this is a prefix test: any status that begins
  // with kMsgContacting counts as busy.
  return StringResourceText(status, XmNlabelString).rfind(kMsgContacting, 0) == 0;
}

}  // namespace

// Can be called once per test: after the first success, topLevel is set and later calls return
// true at once.
bool StartTestGui() {
  if (topLevel) return true;
  // An empty display name means no Xvfb server is available, so false is returned before the
  // toolkit is touched.
  if (xvfb::Display().empty()) return false;
  // The arguments are static, non-const arrays so the argument vector stays valid and writable
  // after this returns.
  static char arg0[] = "gui-tests";
  static char* argv[] = {arg0, nullptr};
  BaseWin::InitGUI(1, argv, true);
  // Success is judged only by whether InitGUI created topLevel.
  return topLevel != nullptr;
}

std::string Heading() {
  if (!currentWin) return "";
  std::vector<Widget> children = gui_test::Children(currentWin->m_frameControls);
  // The heading is the first child of the control column, and only when that child is a plain
  // label. A page that starts with anything else has heading "".
  if (children.empty() || !IsPlainLabel(children[0])) return "";
  return XtName(children[0]);
}

std::vector<std::string> ButtonRow() {
  std::vector<std::string> out;
  // Only the inner row named "rowcolumn2" is listed. Unmanaged buttons are left out, and blank
  // fillers are included under their names.
  Widget row = buttonRow ? gui_test::FindByName(buttonRow, "rowcolumn2") : nullptr;
  for (Widget c : gui_test::Children(row))
    if (XtIsManaged(c)) out.push_back(XtName(c));
  return out;
}

std::vector<std::string> Layout() {
  std::vector<std::string> out;
  if (!currentWin) return out;
  for (Widget c : gui_test::Children(currentWin->m_frameControls)) {
    if (!XtIsManaged(c)) continue;
    // Order matters here: a radio box is itself a RowColumn, so it is tested before the generic
    // row case. Toggles and buttons are labels, so they are tested before the fallback, which
    // prints the name.
    if (XmIsSeparator(c) || XmIsSeparatorGadget(c)) {
      out.push_back("---");
    } else if (XmIsScrolledWindow(c)) {
      out.push_back("<TextBox>");
    } else if (XmIsRowColumn(c) && std::string(XtName(c)) == "radio_box") {
      std::string s = "{";
      for (Widget t : gui_test::Children(c)) {
        // A size over 1 means an item already follows "{", so "|" goes only between items. For
        // example, two toggles give "{(x) A|( ) B}".
        if (s.size() > 1) s += "|";
        s += ToggleText(t, "(x) ", "( ) ");
      }
      out.push_back(s + "}");
    } else if (XmIsRowColumn(c)) {
      out.push_back(RowText(c));
    } else if (IsToggle(c)) {
      out.push_back(ToggleText(c, "[x] ", "[ ] "));
    } else if (IsButton(c)) {
      out.push_back(std::string("[") + XtName(c) + "]");
    } else {
      out.push_back(XtName(c));
    }
  }
  return out;
}

Widget Field(const std::string& label) {
  Widget root = currentWin ? currentWin->m_frameControls : nullptr;
  Widget l = gui_test::FindByName(root, label);
  // EXPECT is used rather than ASSERT because gtest's ASSERT can only be used in functions
  // returning void.
  EXPECT_NE(l, nullptr) << "no field labelled \"" << label << "\" on page \"" << Heading() << "\"";
  if (!l) return nullptr;
  // The field is the first text or combo box among the label's siblings in its row, wherever it
  // sits in that row.
  for (Widget c : gui_test::Children(XtParent(l)))
    if (XmIsText(c) || XmIsComboBox(c)) return c;
  ADD_FAILURE() << "label \"" << label << "\" has no field beside it";
  return nullptr;
}

Widget Button(const std::string& name) {
  Widget w = currentWin ? gui_test::FindByName(currentWin->m_frameControls, name) : nullptr;
  // The button row is searched only when the control column has nothing of that name. A non-button
  // found there yields null even if the row has a button with the same name.
  if (!w && buttonRow) w = gui_test::FindByName(buttonRow, name);
  return w && IsButton(w) ? w : nullptr;
}

void Press(const std::string& name) {
  Widget w = Button(name);
  // In a void helper, a failed ASSERT returns from Press only, and the calling step goes on.
  ASSERT_NE(w, nullptr) << "no button \"" << name << "\" on page \"" << Heading() << "\"";
  gui_test::Press(w);
}

void SetText(Widget text, const std::string& value) {
  ASSERT_NE(text, nullptr);
  XmTextSetString(text, const_cast<char*>(value.c_str()));
}

std::string GetText(Widget text) {
  if (!text) return "";
  // XmTextGetString returns a fresh copy, so it is freed with XtFree once it has been copied into
  // the std::string.
  char* s = XmTextGetString(text);
  std::string out = s ? s : "";
  XtFree(s);
  return out;
}

void Type(Widget text, const std::string& chars) {
  ASSERT_NE(text, nullptr);
  // Moving the caret to the end first makes the keys append, wherever an earlier step left the
  // insertion point.
  XmTextSetInsertionPosition(text, XmTextGetLastPosition(text));
  gui_test::TypeText(text, chars);
}

void Backspace(Widget text) {
  ASSERT_NE(text, nullptr);
  XmTextPosition end = XmTextGetLastPosition(text);
  // An empty field has nothing to delete, so no action is sent.
  if (end == 0) return;
  XmTextSetInsertionPosition(text, end);
  // Runs the text widget's own delete action instead of rewriting its string, the way the
  // Backspace key does.
  gui_test::Action(text, "delete-previous-character");
}

Widget Control(const std::string& name) {
  return currentWin ? gui_test::FindByName(currentWin->m_frameControls, name) : nullptr;
}

void CloseByWindowManager() {
  ASSERT_TRUE(topLevel && XtIsRealized(topLevel));
  gui_test::SendWmDelete(topLevel);
}

bool IsEditable(Widget text) { return text && XmTextGetEditable(text); }

void SetToggle(Widget toggle, bool on, bool notify) {
  ASSERT_NE(toggle, nullptr);
  // Gadgets and widgets have separate state setters and getters, so the class decides which one is
  // called.
  if (XmIsToggleButtonGadget(toggle))
    XmToggleButtonGadgetSetState(toggle, on, notify);
  else
    XmToggleButtonSetState(toggle, on, notify);
}

bool ToggleState(Widget toggle) {
  if (!toggle) return false;
  return XmIsToggleButtonGadget(toggle) ? XmToggleButtonGadgetGetState(toggle)
                                        : XmToggleButtonGetState(toggle);
}

void ChooseListItem(Widget combo, int position) {
  ASSERT_NE(combo, nullptr);
  Widget list = gui_test::FindByName(combo, "List");
  ASSERT_NE(list, nullptr) << "drop-down list without its list";
  // Positions are 1-based. With notify True the list's selection callbacks run, as they do after a
  // click.
  XmListSelectPos(list, position, True);
}

int CountryPosition(const char* text) {
  // A linear scan of the country table. It returns i + 1 because list positions start at 1, so the
  // table's third entry gives 3.
  for (int i = 0; i < kCountryCount; ++i)
    if (std::strcmp(kCountries[i].text, text) == 0) return i + 1;
  return 0;
}

std::vector<Widget> Dialogs() {
  std::vector<Widget> out;
  // Message dialogs live in popup shells of topLevel. Only message boxes named "Warning" are
  // collected, in the order of the popup list, whether they are shown or hidden.
  for (Widget shell : gui_test::PopupChildren(topLevel))
    for (Widget c : gui_test::Children(shell))
      if (XmIsMessageBox(c) && std::string(XtName(c)) == "Warning") out.push_back(c);
  return out;
}

std::vector<Widget> OpenDialogs() {
  std::vector<Widget> out;
  for (Widget d : Dialogs())
    if (XtIsManaged(d)) out.push_back(d);
  return out;
}

std::string StringResourceText(Widget w, const char* resource) {
  XmString xs = nullptr;
  // For compound-string resources such as labelString and messageString, Motif hands out a copy,
  // which is freed once it has been unparsed.
  XtVaGetValues(w, resource, &xs, nullptr);
  if (!xs) return "";
  char* text = static_cast<char*>(
      XmStringUnparse(xs, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  XmStringFree(xs);
  std::string out = text ? text : "";
  XtFree(text);
  return out;
}

std::string DialogText(Widget dialog) { return StringResourceText(dialog, XmNmessageString); }

void CloseDialogs() {
  for (Widget d : OpenDialogs()) {
    // Pressing OK runs the dialog's own OK callbacks, as a user's click would. Any dialog still
    // managed afterwards is then hidden directly.
    if (Widget ok = XmMessageBoxGetChild(d, XmDIALOG_OK_BUTTON)) gui_test::Press(ok);
    if (XtIsManaged(d)) XtUnmanageChild(d);
  }
}

std::function<void()> TakeDialogs(std::vector<std::string>* texts) {
  // The vector is captured by pointer, so it must outlive the script's run. The texts are read
  // before CloseDialogs hides the boxes.
  return [texts] {
    for (Widget d : OpenDialogs()) texts->push_back(DialogText(d));
    CloseDialogs();
  };
}

std::function<void()> TakeDialogsAndCancel(std::vector<std::string>* texts) {
  return [texts] {
    TakeDialogs(texts)();
    // Cancel is pressed only after the dialogs are gone, so it reaches the page itself.
    Press(kCancel);
  };
}

void TypePasswords(const std::string& confirmLabel, const std::string& password,
                   const std::string& confirm) {
  Type(Field(kPasswordLabel), password);
  Type(Field(confirmLabel), confirm);
}

std::function<void()> SubmitNewUser(const std::string& user, const std::string& password,
                                    const std::string& confirm) {
  // The strings are captured by copy, so the step still works after the caller's arguments are
  // gone.
  return [=] {
    SetText(Field(kUserNameLabel), user);
    TypePasswords(kNewUserConfirmLabel, password, confirm);
    Press(kNext);
  };
}

void AcceptLicense() {
  // Both toggles are set with notify, so the page's value-changed callbacks see Accept go on and
  // Refuse go off, as a click in the radio box does.
  SetToggle(Control(kAccept), true, true);
  SetToggle(Control(kRefuse), false, true);
}

void AcceptLicenseAndGoOn() {
  AcceptLicense();
  Press(kNext);
}

void FillPersonalData(const char* const (&values)[5], const char* country) {
  // Exactly five values, matched in order to kPersonalLabels.
  for (int i = 0; i < 5; ++i) SetText(Field(kPersonalLabels[i]), values[i]);
  if (country != nullptr) ChooseListItem(Field(kCountryLabel), CountryPosition(country));
}

void ResetWizardState() {
  CloseDialogs();
  for (int kind = 0; kind < kMaskKinds; ++kind) {
    // Each kind of masked-password buffer is freed and nulled, so the next page shows and hands
    // over nothing from an earlier run. Null pointers at either level are skipped.
    char** buffer = PasswordBuffer(kind);
    if (buffer && *buffer) {
      XtFree(*buffer);
      *buffer = nullptr;
    }
  }
  // Clearing the first character empties the country text, and code 0 means no choice has been
  // made.
  comboSelectionText[0] = '\0';
  comboSelectionCode = 0;
}

PageScript::PageScript(unsigned tickMs) : m_tickMs(tickMs) {}

PageScript::~PageScript() {
  // A pending timer is removed so Tick can never run with a destroyed script. m_timer is 0
  // whenever no timer is pending.
  if (m_timer) XtRemoveTimeOut(m_timer);
}

PageScript& PageScript::Then(Step step) {
  m_steps.push_back(std::move(step));
  return *this;
}

// Must come before the page function is called, because that call blocks in the page's loop and
// steps only run from its timer.
void PageScript::Arm() { Schedule(m_tickMs); }

void PageScript::Schedule(unsigned ms) {
  // At most one timer is pending at a time: Tick clears m_timer before it schedules the next one.
  m_timer = XtAppAddTimeOut(appContext, ms, &PageScript::Tick, this);
}

void PageScript::Tick(XtPointer self, XtIntervalId*) {
  PageScript* s = static_cast<PageScript*>(self);
  // An Xt timer is gone once it has fired, so the id is forgotten before anything can try to
  // remove it.
  s->m_timer = 0;
  if (s->m_next < s->m_steps.size() && PageBusy()) {
    // The page waits for its request: the next step acts on what comes of
    // it (an alert, the page asked again, the next page).
    s->Schedule(s->m_tickMs);
  } else if (s->m_next < s->m_steps.size()) {
    // The heading is recorded before the step runs, so Pages() names the page that each step acted
    // on.
    s->m_pages.push_back(Heading());
    // m_next advances before the step runs, so Done() is already true while the last step leaves
    // its page.
    size_t i = s->m_next++;
    s->m_steps[i]();
    // The last step gets time to end its page before the page counts as
    // left waiting.
    s->Schedule(s->m_next < s->m_steps.size() ? s->m_tickMs : 3000);
  } else {
    // Steps ran out while a page still waits for the user.
    ADD_FAILURE() << "script ended while the page \"" << Heading() << "\" was still shown";
    if (currentWin) {
      // Result 0 and m_done end the page's loop, so the page function returns instead of hanging.
      currentWin->m_result = 0;
      currentWin->m_done = true;
    }
    // Ticking goes on, so a page that follows is also ended rather than waiting forever.
    s->Schedule(s->m_tickMs);
  }
  // Every tick sends a nudge, so the page's loop sees an event and notices what the step changed.
  Nudge();
}

namespace {
// The server the page tests' requests go to (NodePagesTest::ResetAt).
StampedServer& TestServer() {
  // A single server for the whole process, built on first use and shared by ResetAt, TearDown and
  // PagesServer.
  static StampedServer server;
  return server;
}
}  // namespace

const StampedServer& PagesServer() { return TestServer(); }

void NodePagesTest::ResetAt(const std::string& host) {
  ResetWizardState();
  StampedServer& server = TestServer();
  server = StampedServer();  // requests go to the test's server over http
  server.hasAddress = true;
  server.nodeHost = server.centralNodeHost = host;
  ParseRequestUrl(("http://" + host + "/").c_str(), &server.targets.node);
  server.targets.central = server.targets.node;
  server.ownerId = "0";
}

void NodePagesTest::TearDown() {
  CloseDialogs();
  // Resetting to a default server keeps the next test from reaching this test's host.
  TestServer() = StampedServer();
}

int NodePagesTest::Run(const std::function<int()>& page, PageScript& script) {
  script.Arm();
  int code = page();
  // Checked after the page returns: steps left over mean the page ended before the script reached
  // them.
  EXPECT_TRUE(script.Done()) << "the page was left before every step had run";
  return code;
}

}  // namespace pagetest
