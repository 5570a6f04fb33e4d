// Test support for the wizard pages: finds the widgets of the page being
// shown by name and drives them the way a user would (button callbacks, field
// texts, typing into password fields, check boxes, the country list), and
// runs a script of such steps from inside the pages' nested event loops.
//
// A PageScript is armed before a page function (or the road over the
// wizard's front end) is called: an Xt timer runs one step per tick while
// the page waits for events, so steps always act on currentWin, the page
// being shown. While the page waits for its request (busy, gui/busy_page.h)
// no step runs: the next one acts on what comes of the request. When the
// steps run out while a page still waits, the script records a failure and
// cancels the page, so a test never hangs. The script removes its timers
// when it is destroyed.
//
// Preconditions: BaseWin::InitGUI has run (the Xvfb fixture provides the
// display); everything runs on the test's thread.
#pragma once

#include <X11/Intrinsic.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "state/params.h"
#include "tests/gui/gui_driver.h"

namespace pagetest {

using gui_test::kBack;
using gui_test::kCancel;
using gui_test::kFinish;
using gui_test::kNext;

// Texts of the pages' controls, which are also their names.
// The license page's two radio buttons.
inline const std::string kAccept = "I accept the terms in the license agreement.";
inline const std::string kRefuse = "I do not accept the terms in the license agreement.";
// The settings page's check box.
inline const std::string kCheckBox = "Use my user account password by default";
// The labels of the new-account page's five edit fields, top to bottom, and
// of its drop-down list of countries.
inline const char* const kPersonalLabels[] = {"       Name: ", "    Surname: ", "    Company: ",
                                              "     E-mail: ", "  Telephone: "};
inline const std::string kCountryLabel = "                      Country: ";
// The labels of the new-user page's fields, and of the password fields of
// the new-user and the settings page: the new-user page's confirmation field
// says "Password", the settings page's "password".
inline const std::string kUserNameLabel = "        Username: ";
inline const std::string kPasswordLabel = "        Password: ";
inline const std::string kNewUserConfirmLabel = "Confirm Password: ";
inline const std::string kSettingsConfirmLabel = "Confirm password: ";

// Starts the toolkit with the wizard frame on the test display (once per
// process); false when no display is available.
bool StartTestGui();

// The heading of the page being shown (its first label), "" without a page.
std::string Heading();
// The names of the widgets in the button row of the page being shown, left
// to right (blank fillers included).
std::vector<std::string> ButtonRow();
// The page's control column as the user sees it, one entry per line, top
// to bottom: a label gives its text (a blank line " ", an empty one ""), the
// separator "---", a row of controls the concatenation of its parts (labels
// and fillers as their text, a text widget "<text>", a drop-down list
// "<list>", a push button "[name]"), a check box "[x] name" or "[ ] name",
// a radio box "{(x) first|( ) second}", the scrolled text "<TextBox>".
std::vector<std::string> Layout();

// The text widget that follows the label `label` in its row on the page
// being shown; a failed assertion and null when there is none.
Widget Field(const std::string& label);
// Any push button of the page being shown (control column or button row).
Widget Button(const std::string& name);
// Calls the activate callbacks of the named button, as a click does.
void Press(const std::string& name);

void SetText(Widget text, const std::string& value);
std::string GetText(Widget text);
// Types `chars` at the end of the field with key events, as the keyboard
// does (a non-editable field takes nothing).
void Type(Widget text, const std::string& chars);
// Deletes the field's last character (Backspace at the end).
void Backspace(Widget text);
bool IsEditable(Widget text);
// Any control of the page being shown, by name (toggle buttons included).
Widget Control(const std::string& name);
// Sends the main window the window manager's close request
// (WM_PROTOCOLS / WM_DELETE_WINDOW), as a click on its close box does.
void CloseByWindowManager();

// Sets a toggle button (gadget or widget); with notify its value-changed
// callbacks run, as after a click.
void SetToggle(Widget toggle, bool on, bool notify);
bool ToggleState(Widget toggle);

// Chooses the item at `position` (1 = first) of the drop-down list below
// `combo`, the way a click into the list does.
void ChooseListItem(Widget combo, int position);

// The position of a country in the drop-down list (1 = first; the list
// shows the country table in order), 0 when the table has no such text.
int CountryPosition(const char* text);

// The message dialogs created so far (managed or not), oldest first.
std::vector<Widget> Dialogs();
// The dialogs that are on the screen.
std::vector<Widget> OpenDialogs();
// The text of a message dialog.
std::string DialogText(Widget dialog);
// The text of a compound-string resource of a widget (e.g. XmNlabelString),
// "" when it has none.
std::string StringResourceText(Widget w, const char* resource);
// Presses OK on every open dialog (the dialogs are hidden, not destroyed).
void CloseDialogs();
// A step that adds the texts of the open dialogs to *texts, then closes them.
std::function<void()> TakeDialogs(std::vector<std::string>* texts);
// A step that takes the open dialogs (TakeDialogs), then presses Cancel.
std::function<void()> TakeDialogsAndCancel(std::vector<std::string>* texts);

// Types `password` into the page's password field and `confirm` into its
// confirmation field, labelled `confirmLabel` (kNewUserConfirmLabel or
// kSettingsConfirmLabel).
void TypePasswords(const std::string& confirmLabel, const std::string& password,
                   const std::string& confirm);
// A step on the new-user page: sets the user name, types the two passwords
// and presses Next.
std::function<void()> SubmitNewUser(const std::string& user, const std::string& password,
                                    const std::string& confirm);

// Chooses "I accept" on the license page being shown, as the user's click
// does (the other button goes off).
void AcceptLicense();
// AcceptLicense, then Next: the license page's way on to the login page.
void AcceptLicenseAndGoOn();
// Sets the new-account page's five edit fields to `values`, top to bottom,
// and chooses `country` in its country list when one is given.
void FillPersonalData(const char* const (&values)[5], const char* country = nullptr);

// Back to the state of a fresh wizard run: no dialogs on the screen, empty
// password buffers and no drop-down choice.
void ResetWizardState();

class PageScript {
 public:
  using Step = std::function<void()>;
  explicit PageScript(unsigned tickMs = 5);
  ~PageScript();
  PageScript(const PageScript&) = delete;
  PageScript& operator=(const PageScript&) = delete;

  // Adds a step; steps run in order, one per tick.
  PageScript& Then(Step step);
  // Starts the ticks (call before the page function).
  void Arm();
  // True when every step has run.
  bool Done() const { return m_next == m_steps.size(); }
  // Headings of the pages on which the steps ran, one per step.
  const std::vector<std::string>& Pages() const { return m_pages; }

 private:
  static void Tick(XtPointer self, XtIntervalId* id);
  void Schedule(unsigned ms);

  std::vector<Step> m_steps;
  std::vector<std::string> m_pages;
  size_t m_next = 0;
  unsigned m_tickMs;
  XtIntervalId m_timer = 0;
  bool m_timedOut = false;
};

// The server the registration's requests go to in the page tests: the
// test's loopback server once ResetAt has pointed it there.
const StampedServer& PagesServer();

// Base of the tests whose pages talk to a node: ResetAt gives a fresh wizard
// state (ResetWizardState) and points PagesServer() (node and central node
// `host`, owner "0") at it; TearDown closes the dialogs left open and forgets
// the server. Run arms a script and runs a page function.

class NodePagesTest : public ::testing::Test {
 protected:
  // A clean wizard state, and PagesServer() at `host` over http.
  void ResetAt(const std::string& host);
  void TearDown() override;
  int Run(const std::function<int()>& page, PageScript& script);
};

}  // namespace pagetest
