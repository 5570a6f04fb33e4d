// The keyboard conventions of the toolkit's windows under a private X
// server: where the focus is when a page opens, and what Return and Escape
// press (the default button, the focused push button, Cancel, an alert's
// OK), with the page's checks still deciding whether Next moves on.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/base_win.h"
#include "gui/inst_win.h"
#include "tests/gui/gui_driver.h"

using gui_test::FindByName;
using gui_test::kBack;
using gui_test::kCancel;
using gui_test::kFinish;
using gui_test::kNext;
using gui_test::ShowPage;

namespace {

// The pages' Next checks refuse without a dialog, so that nothing else takes
// the keys.
using KeyPage = gui_test::CheckedPage;

class PageKeys : public gui_test::ToolkitTest {};

// The page kinds of the wizard and the alerts, as the tests build them.
enum class Kind {
  LabelsOnly,      // Welcome: text and Next / Cancel
  TextBoxAndRadio, // License: read-only text, radio box
  ButtonAndFields, // login: a central button above two edit fields
  FinishOnly,      // Finish: no Back, no Cancel
  Alert,           // an alert's OK
  GreyedOk,        // the outcome page while the deployment runs
};

// Builds the page; returns the widget that must have the focus when it
// opens (null for none).
Widget Build(KeyPage& page, Kind kind) {
  switch (kind) {
    case Kind::LabelsOnly:
      page.Init("Welcome", "Step 1 of 5");
      page.AddLabel("This wizard will install DIRoverizo on your computer.", 1);
      page.AddButtons(0, 2, true);
      return XtNameToWidget(buttonRow, ("*" + kNext).c_str());
    case Kind::TextBoxAndRadio: {
      page.Init("License Agreement", "Step 2 of 5");
      page.AddTextBox(5, 40, "terms");
      page.AddRadioBEGIN();
      Widget accept = page.AddRadio("accept", false);
      page.AddRadio("refuse", true);
      page.AddRadioEND();
      page.AddButtons(1, 4, true);
      return accept;
    }
    case Kind::ButtonAndFields: {
      page.Init("Register", "Step 3 of 5");
      page.AddCentralButton("New Account", [](Widget, XtPointer, XtPointer) {});
      Widget user = page.AddEditBoxS("Username:", "", false, 0);
      page.AddEditBoxS("Password:", "", true, kMaskAccount);
      page.AddButtons(2, 5, true);
      return user;
    }
    case Kind::FinishOnly:
      page.Init("Finish", "Step 5 of 5");
      page.AddLabel("Done.", 0);
      page.AddButtons(0, 999, false);
      return XtNameToWidget(buttonRow, ("*" + kFinish).c_str());
    case Kind::Alert:
      page.Init(nullptr, nullptr);
      page.AddLabel("The connection node is unknown.", 0);
      page.AddExitButton(17);
      return XtNameToWidget(buttonRow, (std::string("*") + kOkButtonName).c_str());
    case Kind::GreyedOk: {
      page.Init("Installing DIRoverizo", "");
      page.AddLabel("Downloading", 0);
      page.AddExitButton(70);
      XtSetSensitive(XtNameToWidget(buttonRow, (std::string("*") + kOkButtonName).c_str()),
                     False);
      return nullptr;
    }
  }
  return nullptr;
}

const char* Name(Kind kind) {
  static const char* const names[] = {"labels only", "text box and radio", "button and fields",
                                      "Finish only", "alert", "greyed OK"};
  return names[static_cast<int>(kind)];
}

}  // namespace

TEST_F(PageKeys, PageOpensWithTheFocusOnItsFirstFieldOrItsDefaultButton) {
  for (Kind kind : {Kind::LabelsOnly, Kind::TextBoxAndRadio, Kind::ButtonAndFields,
                    Kind::FinishOnly, Kind::Alert, Kind::GreyedOk}) {
    SCOPED_TRACE(Name(kind));
    KeyPage page;
    Widget expected = Build(page, kind);
    EXPECT_EQ(expected, page.FocusTarget());
    Widget focused = reinterpret_cast<Widget>(-1);
    bool timedOut = false;
    ShowPage(page, [&] {
      gui_test::Drain();
      focused = XmGetFocusWidget(topLevel);
      page.ExitWin();
    }, &timedOut);
    EXPECT_FALSE(timedOut);
    if (expected != nullptr) {
      EXPECT_EQ(expected, focused) << "focus on " << (focused ? XtName(focused) : "nothing");
    } else {
      // Nothing of the page (no greyed button) holds the focus.
      EXPECT_TRUE(focused == nullptr || !XmIsPushButton(focused));
    }
  }
}

TEST_F(PageKeys, ReturnPressesTheDefaultOrFocusedButtonAndEscapeCancels) {
  const int kStayed = -1;  // the page did not end on the key
  struct Case {
    const char* what;
    Kind kind;
    bool refuse;
    KeySym key;
    unsigned state;
    // Where the key is pressed: the page's first focus, or a named button.
    std::string button;
    int code;    // what Show returns, kStayed when the key ended nothing
    int checks;  // Next checks run
  } cases[] = {
      {"Return on Next", Kind::LabelsOnly, false, XK_Return, 0, "", 2, 1},
      {"Return in a text field", Kind::ButtonAndFields, false, XK_Return, 0, "", 5, 1},
      {"keypad Enter in a text field", Kind::ButtonAndFields, false, XK_KP_Enter, 0, "", 5, 1},
      {"Return in a text field, check refuses", Kind::ButtonAndFields, true, XK_Return, 0, "",
       kStayed, 1},
      {"Return on a radio button", Kind::TextBoxAndRadio, false, XK_Return, 0, "", 4, 1},
      {"Return on the focused Back", Kind::TextBoxAndRadio, false, XK_Return, 0, kBack, 1, 0},
      {"Return on the focused Cancel", Kind::LabelsOnly, false, XK_Return, 0, kCancel, 0, 0},
      {"Return on the central button presses it, not Next", Kind::ButtonAndFields, false,
       XK_Return, 0, "New Account", kStayed, 0},
      {"Return on Finish", Kind::FinishOnly, false, XK_Return, 0, "", 999, 1},
      {"Ctrl+Return is left to the field", Kind::ButtonAndFields, false, XK_Return, ControlMask,
       "", kStayed, 0},
      {"Escape in a text field", Kind::ButtonAndFields, false, XK_Escape, 0, "", 0, 0},
      {"Escape on a radio button", Kind::TextBoxAndRadio, false, XK_Escape, 0, "", 0, 0},
      {"Escape on a page without Cancel", Kind::FinishOnly, false, XK_Escape, 0, "", kStayed, 0},
      {"Return on an alert", Kind::Alert, false, XK_Return, 0, "", 0, 0},
      {"Escape on an alert", Kind::Alert, false, XK_Escape, 0, "", 0, 0},
      {"Return beside a greyed OK", Kind::GreyedOk, false, XK_Return, 0, "", kStayed, 0},
      {"Escape beside a greyed OK", Kind::GreyedOk, false, XK_Escape, 0, "", kStayed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyPage page;
    page.refuse = c.refuse;
    Widget first = Build(page, c.kind);
    bool timedOut = false;
    int code = ShowPage(page, [&] {
      gui_test::Drain();
      Widget target = first;
      if (!c.button.empty()) target = FindByName(mainColumn, c.button);
      if (target == nullptr) target = XtNameToWidget(page.m_frameControls, "Downloading");
      ASSERT_NE(nullptr, target);
      gui_test::KeyTo(target, c.key, c.state);
      gui_test::Drain();
      if (!page.m_done) {
        page.m_result = kStayed;
        page.ExitWin();
      }
    }, &timedOut);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(c.code, code);
    EXPECT_EQ(c.checks, page.checks);
  }
}

TEST_F(PageKeys, WindowsOpenInTheNormalState) {
  // What the window manager reads: an iconic start leaves nothing on the
  // screen (nobody sees the wizard or an alert waiting for its OK).
  XtRealizeWidget(topLevel);
  Display* dpy = XtDisplay(topLevel);
  XWMHints* hints = XGetWMHints(dpy, XtWindow(topLevel));
  ASSERT_NE(nullptr, hints);
  EXPECT_TRUE(hints->flags & StateHint);
  EXPECT_EQ(NormalState, hints->initial_state);
  EXPECT_TRUE((hints->flags & InputHint) && hints->input) << "the window takes no focus";
  EXPECT_TRUE(hints->flags & IconPixmapHint);
  EXPECT_EQ(iconPixmap, hints->icon_pixmap);
  XFree(hints);

  // A message dialog: normal, transient for the main window, centred by the
  // toolkit over it, OK for both Return and Escape.
  EXPECT_FALSE(BaseWin::MessageBox("Not yet."));
  std::vector<Widget> shells = gui_test::PopupChildren(topLevel);
  ASSERT_FALSE(shells.empty());
  Widget shell = shells.back();
  gui_test::Drain();
  Window transientFor = 0;
  EXPECT_TRUE(XGetTransientForHint(dpy, XtWindow(shell), &transientFor));
  EXPECT_EQ(XtWindow(topLevel), transientFor);
  hints = XGetWMHints(dpy, XtWindow(shell));
  ASSERT_NE(nullptr, hints);
  EXPECT_NE(IconicState, (hints->flags & StateHint) ? hints->initial_state : NormalState);
  XFree(hints);
  Widget box = FindByName(shell, "Warning");
  ASSERT_NE(nullptr, box);
  Widget ok = XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON);
  Widget defaultButton = nullptr;
  Boolean centred = False;
  XtVaGetValues(box, XmNdefaultButton, &defaultButton, XmNdefaultPosition, &centred, nullptr);
  EXPECT_EQ(ok, defaultButton);
  EXPECT_TRUE(centred);
  XtDestroyWidget(shell);

  // Return and Escape both close a dialog (its OK).
  for (KeySym key : {XK_Return, XK_Escape}) {
    SCOPED_TRACE(key == XK_Return ? "Return" : "Escape");
    BaseWin::MessageBox("Not yet.");
    Widget dialog = gui_test::PopupChildren(topLevel).back();
    gui_test::Drain();
    ASSERT_TRUE(XtIsManaged(FindByName(dialog, "Warning")));
    gui_test::KeyTo(XmMessageBoxGetChild(FindByName(dialog, "Warning"), XmDIALOG_OK_BUTTON),
                    key);
    gui_test::Drain();
    EXPECT_FALSE(XtIsManaged(FindByName(dialog, "Warning")));
    XtDestroyWidget(dialog);
  }
}
