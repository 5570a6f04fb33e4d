// The window toolkit's keys and event loop: the keyboard conventions of a
// page (Return, Escape), its first focus, Show's nested event loop, the
// buttons' handlers and the page's ends (gui/base_win.h).
#include "gui/base_win.h"

#include <Xm/ComboBox.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <X11/keysym.h>

#include "gui/base_win_shared.h"
#include "gui/page_codes.h"

namespace {

// A push button pressed from the keyboard, as the space bar presses it (the
// button shows the press); a greyed button takes no key.
void PressFromKeyboard(Widget button, XEvent* event) {
  if (button == nullptr || !XtIsSensitive(button)) return;
  XtCallActionProc(button, const_cast<char*>("ArmAndActivate"), event, nullptr, 0);
}

// Return and Escape on any widget of the page being shown (inserted ahead
// of the widget's own key handling, which then does not see them): Return
// on a push button presses that button, elsewhere the page's default button;
// Escape presses the page's cancel button. Keys with Control or Alt held
// are left to the widget.
void PageKeys(Widget w, XtPointer, XEvent* event, Boolean* continueToDispatch) {
  if (event->type != KeyPress || currentWin == nullptr) return;
  if (event->xkey.state & (ControlMask | Mod1Mask)) return;
  KeySym sym = XLookupKeysym(&event->xkey, 0);
  if (sym == XK_Return || sym == XK_KP_Enter)
    PressFromKeyboard(XmIsPushButton(w) ? w : currentWin->m_defaultButton, event);
  else if (sym == XK_Escape)
    PressFromKeyboard(currentWin->m_cancelButton, event);
  else
    return;
  *continueToDispatch = False;
}

// Puts PageKeys on `w` and every widget below it (gadgets take their keys
// through their parent). Adding it again to a widget only moves it ahead.
void WatchKeys(Widget w) {
  if (w == nullptr || !XtIsWidget(w)) return;
  XtInsertEventHandler(w, KeyPressMask, False, PageKeys, nullptr, XtListHead);
  if (!XtIsComposite(w)) return;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; ++i) WatchKeys(children[i]);
}

// What counts as a field for the first focus: an editable text, a
// drop-down list, a toggle (radio button or check box).
bool IsField(Widget w) {
  if (!XtIsManaged(w) || !XtIsSensitive(w)) return false;
  if (XmIsText(w)) return XmTextGetEditable(w) != False;
  return XmIsComboBox(w) || XmIsToggleButtonGadget(w) || XmIsToggleButton(w);
}

// The first field below `w`, depth first in the order of the column.
Widget FirstField(Widget w) {
  if (w == nullptr) return nullptr;
  if (IsField(w)) return w;
  if (!XtIsComposite(w)) return nullptr;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; ++i) {
    Widget found = FirstField(children[i]);
    if (found) return found;
  }
  return nullptr;
}

}  // namespace

BaseWin::BaseWin()
    : m_radioBox(nullptr),
      m_nextCode(kCodeNone),
      m_backCode(kCodeNone),
      m_result(kCodeCancel),
      m_frameControls(nullptr),
      m_done(false),
      m_keep(false),
      m_defaultButton(nullptr),
      m_cancelButton(nullptr) {}

BaseWin::~BaseWin() {
  Delete();
  if (currentWin == this) currentWin = nullptr;
}

bool BaseWin::BackFunc() { return true; }

bool BaseWin::NextFunc() { return true; }

bool BaseWin::CancelFunc() { return true; }

int BaseWin::Show() {
  const int code = Run(false);
  Delete();
  return code;
}

int BaseWin::Run(bool resume) {
  BaseWin* outer = currentWin;
  currentWin = this;
  m_done = false;
  m_result = kCodeCancel;
  // The first focus is put as soon as the toolkit takes it (the widgets must
  // be shown first); until then it is tried again after each event. A page
  // resumed where the user left it keeps its focus.
  bool focusPending = !resume;
  if (!resume) {
    XtManageChild(m_frameControls);
    XtUnmanageChild(m_frameControls);
    XtManageChild(m_frameControls);
    XtManageChild(mainColumn);
    // While no page column was managed the frame shrank to nothing; a
    // column taller than the page area then asks for more than the
    // fixed-size window can give and is refused, which would leave the
    // frame collapsed (only the heading showing). Give the page area back
    // its fixed height.
    KeepPageAreaHeight();
    XtRealizeWidget(topLevel);
    WatchKeys(topLevel);
  }
  // One X event, timer or input at a time, so that a handler run from any of
  // them ends the loop at once.
  while (!m_done) {
    if (focusPending) {
      Widget target = FocusTarget();
      focusPending = target != nullptr &&
                     XmProcessTraversal(target, XmTRAVERSE_CURRENT) == False;
    }
    XtAppProcessEvent(appContext, XtIMAll);
  }
  currentWin = outer;
  return m_result;
}

Widget BaseWin::FocusTarget() const {
  Widget field = FirstField(m_frameControls);
  if (field) return field;
  if (m_defaultButton && XtIsSensitive(m_defaultButton)) return m_defaultButton;
  return nullptr;
}

void BaseWin::ExitWin() { m_done = true; }

void BaseWin::GoBack() {
  if (m_backCode == kCodeNone) return;
  m_result = m_backCode;
  ExitWin();
}

void BaseWin::GoNext() {
  if (m_nextCode == kCodeNone) return;
  m_result = m_nextCode;
  ExitWin();
}

void BaseWin::Delete() {
  if (m_keep) {
    if (m_frameControls) XtUnmanageChild(m_frameControls);
    if (buttonRow) XtUnmanageChild(buttonRow);
    return;
  }
  if (m_frameControls == nullptr) return;
  XtUnmanageChild(m_frameControls);
  if (buttonRow) XtUnmanageChild(buttonRow);
  XtDestroyWidget(m_frameControls);
  if (buttonRow) XtDestroyWidget(buttonRow);
  m_frameControls = nullptr;
  buttonRow = nullptr;
  m_defaultButton = m_cancelButton = nullptr;
  m_radioBox = nullptr;
}

void BaseWin::DeleteButtons() {
  if (buttonRow == nullptr) return;
  XtUnmanageChild(buttonRow);
  XtDestroyWidget(buttonRow);
  buttonRow = nullptr;
  m_defaultButton = m_cancelButton = nullptr;
}

void BaseWin::PressBack(Widget, XtPointer, XtPointer) {
  if (currentWin && currentWin->BackFunc()) currentWin->GoBack();
}

void BaseWin::PressNext(Widget, XtPointer, XtPointer) {
  if (currentWin && currentWin->NextFunc()) currentWin->GoNext();
}

void BaseWin::PressCancel(Widget, XtPointer, XtPointer) {
  if (currentWin == nullptr || !currentWin->CancelFunc()) return;
  currentWin->m_result = kCodeCancel;
  currentWin->m_done = true;
}
