// Edit fields, password masking and the drop-down list of the toolkit.
//
// A password field shows one asterisk per character; the real characters
// live in the buffer of the field's kind. The masking handler applies every
// change of the field to the buffer at the same positions (typing at any
// place, replacing a selection, deleting backwards or forwards), so field and
// buffer always have the same length. Changes that cannot be mapped one
// character to one asterisk are refused: blocks of several characters (a
// paste), positions beyond the buffer, and text in another format.
#include <Xm/ComboBox.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Text.h>

#include <cstring>
#include <string>

#include "gui/base_win.h"
#include "gui/countries.h"
#include "util/strings.h"

char szComboSelection[kComboTextSize] = "";
int32_t codeComboSelection = 0;
char* userPasswd = nullptr;
char* macPasswd = nullptr;
char* remacPasswd = nullptr;
char* newPasswd = nullptr;
char* renewPasswd = nullptr;

char** PasswordBuffer(int maskKind) {
  switch (maskKind) {
    case kMaskUser: return &userPasswd;
    case kMaskMachine: return &macPasswd;
    case kMaskMachineConfirm: return &remacPasswd;
    case kMaskNew: return &newPasswd;
    case kMaskNewConfirm: return &renewPasswd;
    default: return nullptr;
  }
}

namespace {

// Overwrites a buffer's characters and frees it.
void FreeWiped(char* buffer) {
  if (buffer == nullptr) return;
  volatile char* p = buffer;
  for (size_t i = 0, n = strlen(buffer); i < n; ++i) p[i] = '\0';
  XtFree(buffer);
}

// Replaces the buffer with a copy of `text` (null drops it).
void SetBuffer(char** buffer, const char* text) {
  char* copy = XtNewString(text);
  FreeWiped(*buffer);
  *buffer = copy;
}

// The text a new password field of `kind` shows for the initial `text`, with
// the kind's buffer brought into step:
// - empty: the buffer is dropped (nothing typed into this field yet);
// - asterisks as many as the buffer holds characters (a page rebuilt with
//   what it read from the field before): the buffer is kept;
// - other asterisks: they stand for nothing known, field and buffer start
//   empty;
// - a real text: it becomes the buffer, the field shows its asterisks.
std::string BindPasswordField(int kind, const std::string& text) {
  char** buffer = PasswordBuffer(kind);
  if (text.empty()) {
    SetBuffer(buffer, nullptr);
    return std::string();
  }
  if (text.find_first_not_of('*') == std::string::npos) {
    if (*buffer != nullptr && strlen(*buffer) == text.size()) return text;
    SetBuffer(buffer, nullptr);
    return std::string();
  }
  SetBuffer(buffer, text.c_str());
  return std::string(text.size(), '*');
}

void MaskPassword(int kind, XtPointer callData) {
  auto* any = static_cast<XmAnyCallbackStruct*>(callData);
  if (any == nullptr || any->reason != XmCR_MODIFYING_TEXT_VALUE) return;
  auto* change = static_cast<XmTextVerifyCallbackStruct*>(callData);
  char** buffer = PasswordBuffer(kind);
  const size_t have = *buffer ? strlen(*buffer) : 0;
  const XmTextBlock block = change->text;
  const size_t inserted = block && block->ptr ? static_cast<size_t>(block->length) : 0;
  const XmTextPosition start = change->startPos;
  const XmTextPosition end = change->endPos;
  if (inserted > 1 || start < 0 || end < start ||
      static_cast<size_t>(end) > have ||
      (inserted == 1 && block->format != XmFMT_8_BIT)) {
    change->doit = False;
    return;
  }
  const size_t from = static_cast<size_t>(start);
  const size_t to = static_cast<size_t>(end);
  const size_t length = have - (to - from) + inserted;
  char* next = XtMalloc(static_cast<Cardinal>(length + 1));
  if (from > 0) memcpy(next, *buffer, from);
  if (inserted == 1) next[from] = block->ptr[0];
  if (have > to) memcpy(next + from + inserted, *buffer + to, have - to);
  next[length] = '\0';
  FreeWiped(*buffer);
  *buffer = next;
  if (inserted == 1) block->ptr[0] = '*';
}

}  // namespace

void WipePasswordFields() {
  for (char** buffer : {&userPasswd, &macPasswd, &remacPasswd, &newPasswd, &renewPasswd}) {
    FreeWiped(*buffer);
    *buffer = nullptr;
  }
}

void MaskUserPasswd(Widget, XtPointer, XtPointer call) { MaskPassword(kMaskUser, call); }
void MaskMacPasswd(Widget, XtPointer, XtPointer call) { MaskPassword(kMaskMachine, call); }
void MaskRemacPasswd(Widget, XtPointer, XtPointer call) {
  MaskPassword(kMaskMachineConfirm, call);
}
void MaskNewPasswd(Widget, XtPointer, XtPointer call) { MaskPassword(kMaskNew, call); }
void MaskRenewPasswd(Widget, XtPointer, XtPointer call) {
  MaskPassword(kMaskNewConfirm, call);
}

Widget BaseWin::AddEditBoxC(const char* label, const char* text,
                            bool isPassword, int maskKind, int maxLength) {
  static const XtCallbackProc kMaskHandlers[kMaskKinds] = {
      MaskUserPasswd, MaskMacPasswd, MaskRemacPasswd, MaskNewPasswd,
      MaskRenewPasswd};
  const char* name = label ? label : "";
  Widget row = AddSubRow(m_frameControls);
  AddSubBlanks(row, 30 - static_cast<int>(strlen(name)));
  Widget caption = XtVaCreateManagedWidget(name, xmLabelWidgetClass, row,
                                           nullptr);
  // The caption ends at column 30, where the field starts.
  FitToColumns(caption, static_cast<int>(strlen(name)), XmALIGNMENT_END);
  std::string initial = text ? text : "";
  if (maxLength > 0 && initial.size() > static_cast<size_t>(maxLength))
    initial.resize(static_cast<size_t>(maxLength));
  const bool masked = isPassword && maskKind >= 0 && maskKind < kMaskKinds;
  if (masked) initial = BindPasswordField(maskKind, initial);

  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNvalue, initial.c_str()); ++n;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_WIDGET); ++n;
  XtSetArg(args[n], XmNleftWidget, caption); ++n;
  if (maxLength > 0) {
    XtSetArg(args[n], XmNmaxLength, maxLength); ++n;
  }
  Widget field = XtCreateManagedWidget("buf 01", xmTextWidgetClass, row, args, n);
  if (masked) {
    XtAddCallback(field, XmNmodifyVerifyCallback, kMaskHandlers[maskKind], nullptr);
    XtAddCallback(field, XmNactivateCallback, kMaskHandlers[maskKind], nullptr);
  }
  XtManageChild(row);
  return field;
}

void ComboSelection(Widget, XtPointer, XtPointer callData) {
  auto* choice = static_cast<XmComboBoxCallbackStruct*>(callData);
  if (choice == nullptr || choice->item_or_text == nullptr) return;
  char* text = static_cast<char*>(XmStringUnparse(
      choice->item_or_text, const_cast<char*>("FONTLIST_DEFAULT_TAG_STRING"),
      XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  if (text == nullptr) return;
  memset(szComboSelection, 0, sizeof szComboSelection);
  xstrlcpy(szComboSelection, text);
  for (int i = 0; i < kCountryCount; ++i) {
    if (strcmp(cCountries[i].szText, text) == 0) {
      codeComboSelection = cCountries[i].iCode;
      break;
    }
  }
  XtFree(text);
}

Widget BaseWin::AddSubComboBox(Widget parent, const CboElem* items, int count,
                               int visibleCount) {
  Arg args[1];
  XtSetArg(args[0], XmNvisibleItemCount, visibleCount);
  Widget list = XmCreateDropDownList(parent, const_cast<char*>("comboBox"),
                                     args, 1);
  for (int i = 0; items != nullptr && i < count; ++i) {
    XmString item = XmStringCreateLocalized(const_cast<char*>(items[i].szText));
    XmComboBoxAddItem(list, item, 0, False);
    XmStringFree(item);
  }
  XtAddCallback(list, XmNselectionCallback, ComboSelection, nullptr);
  XtManageChild(list);
  return list;
}
