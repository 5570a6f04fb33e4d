// The window toolkit's builders: the page's heading and control column,
// rows, labels, text boxes, edit fields, drop-down lists, radio buttons and
// check boxes, button rows, label texts and message dialogs, and the
// readers of what the fields hold (gui/base_win.h).
#include "gui/base_win.h"

#include <Xm/ComboBox.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <cstring>
#include <string>

#include "gui/base_win_shared.h"
#include "gui/page_codes.h"
#include "gui/password_fields.h"
#include "gui/ui_text.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

const int kHeadingColumns = 80;

// The width of `text` in the render table of `w` (its own, inherited from
// the shell), in pixels.
Dimension TextWidth(Widget w, const char* text) {
  XmRenderTable table = nullptr;
  XtVaGetValues(w, XmNrenderTable, &table, nullptr);
  if (table == nullptr) table = windowLook.table;
  if (table == nullptr) return 0;
  XmString s = XmStringCreateLocalized(const_cast<char*>(text));
  Dimension width = XmStringWidth(table, s);
  XmStringFree(s);
  return width;
}

// Shows a label's or button's English `text` in the wizard's language; in
// English the widget keeps showing its name (the text without a context,
// EnglishText).
void ShowInLanguage(Widget w, const char* text) {
  if (w == nullptr || UiLanguage() == Language::kEnglish) return;
  const std::string shown = UiText(text);
  if (shown == EnglishText(text)) return;
  XmString s = XmStringCreateLocalized(const_cast<char*>(shown.c_str()));
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

Widget PushButton(Widget parent, const char* label, XtCallbackProc handler) {
  const std::string english = EnglishText(label);
  Widget b = XtVaCreateManagedWidget(english.c_str(), xmPushButtonWidgetClass, parent,
                                     nullptr);
  ShowInLanguage(b, label);
  BaseWin::FitToColumns(b, static_cast<int>(english.size()), XmALIGNMENT_CENTER);
  XtAddCallback(b, XmNactivateCallback, handler, nullptr);
  return b;
}

Widget NewButtonFrame() {
  buttonRow = XtVaCreateManagedWidget(
      "frameButtons", xmRowColumnWidgetClass, mainColumn, XmNorientation,
      XmVERTICAL, nullptr);
  return buttonRow;
}

// The items a drop-down list was built with (the caller's table), for the
// code of a choice; freed with the list.
struct DropDownItems {
  const ComboItem* items;
  int count;
};

void FreeDropDownItems(Widget, XtPointer clientData, XtPointer) {
  delete static_cast<DropDownItems*>(clientData);
}

}  // namespace

void ComposeHeading(const char* title, const char* step, char* out) {
  size_t len = xstrlcpy(out, OrEmpty(title), kHeadingSize);
  if (len >= kHeadingSize) len = kHeadingSize - 1;
  if (step == nullptr || step[0] == '\0') return;
  size_t stepLen = strlen(step);
  while (len + stepLen <= 79 && len + 1 < kHeadingSize) {
    out[len++] = ' ';
    out[len] = '\0';
  }
  xstrlcat(out, step, kHeadingSize);
}

void BaseWin::Init(const char* title, const char* step) {
  // adjustMargin off: a check box in the column must not indent every label
  // by its indicator's width (an 80-column heading would be cut off).
  m_frameControls = XtVaCreateWidget("frameControls", xmRowColumnWidgetClass,
                                     pageArea, XmNorientation, XmVERTICAL,
                                     XmNadjustMargin, False, nullptr);
  if (title == nullptr && step == nullptr) return;
  // The heading is composed of the title and step in the wizard's language.
  const std::string shownTitle = UiText(title), shownStep = UiText(step);
  if (title != nullptr) title = shownTitle.c_str();
  if (step != nullptr) step = shownStep.c_str();
  char heading[kHeadingSize];
  ComposeHeading(title, step, heading);
  Widget label = XtVaCreateManagedWidget(heading, xmLabelWidgetClass, m_frameControls,
                                         nullptr);
  const size_t titleLen = strlen(OrEmpty(title));
  const size_t stepLen = strlen(OrEmpty(step));
  if (ColumnsFitted() && stepLen > 0 && titleLen + stepLen < kHeadingColumns) {
    // The step stays flush right at column 80: as many spaces of the font
    // as fill the columns that title and step leave.
    const int room = kHeadingColumns * windowLook.cellPx - TextWidth(label, OrEmpty(title)) -
                     TextWidth(label, step);
    const int space = TextWidth(label, " ");
    const int spaces = space > 0 && room > space ? room / space : 1;
    std::string shown = std::string(OrEmpty(title)) + std::string(spaces, ' ') + step;
    XmString s = XmStringCreateLocalized(const_cast<char*>(shown.c_str()));
    XtVaSetValues(label, XmNlabelString, s, nullptr);
    XmStringFree(s);
    FitToColumns(label, kHeadingColumns, XmALIGNMENT_BEGINNING);
  }
  XtVaCreateManagedWidget("sep", xmSeparatorWidgetClass, m_frameControls,
                          nullptr);
}

Widget BaseWin::AddSubRow(Widget parent) {
  return XtVaCreateWidget("rowcolumn2", xmRowColumnWidgetClass, parent,
                          XmNorientation, XmHORIZONTAL, nullptr);
}

Widget BaseWin::AddSubBlanks(Widget parent, int n) {
  char blanks[256];
  if (n < 0) n = 0;
  if (n > 255) n = 255;
  memset(blanks, ' ', static_cast<size_t>(n));
  blanks[n] = '\0';
  Widget filler = XtVaCreateManagedWidget(blanks, xmLabelWidgetClass, parent, nullptr);
  FitToColumns(filler, n, XmALIGNMENT_BEGINNING);
  return filler;
}

void BaseWin::FitToColumns(Widget w, int columns, unsigned char alignment) {
  if (w == nullptr || !ColumnsFitted()) return;
  XmString s = nullptr;
  XmRenderTable table = nullptr;
  Dimension marginWidth = 0, marginLeft = 0, marginRight = 0, shadow = 0, highlight = 0;
  XtVaGetValues(w, XmNlabelString, &s, XmNrenderTable, &table, XmNmarginWidth, &marginWidth,
                XmNmarginLeft, &marginLeft, XmNmarginRight, &marginRight, XmNshadowThickness,
                &shadow, XmNhighlightThickness, &highlight, nullptr);
  Dimension text = 0;
  if (s != nullptr) {
    if (table != nullptr) text = XmStringWidth(table, s);
    XmStringFree(s);
  }
  const int cells = columns > 0 ? columns * windowLook.cellPx : 0;
  const int width = 2 * (marginWidth + shadow + highlight) + marginLeft + marginRight +
                    (cells > text ? cells : text);
  XtVaSetValues(w, XmNrecomputeSize, False, XmNwidth, width > 0 ? width : 1, XmNalignment,
                alignment, nullptr);
}

Widget BaseWin::AddSubLabel(Widget parent, const char* text, int n) {
  const std::string english = EnglishText(text);
  Widget label = XtVaCreateManagedWidget(english.c_str(), xmLabelWidgetClass,
                                         parent, nullptr);
  // Text pushed right by leading spaces ends where its last column ends; a
  // blank line (which a page may fill later) starts at the left.
  ShowInLanguage(label, text);
  const char* t = english.c_str();
  const bool pushedRight = t[0] == ' ' && t[strspn(t, " ")] != '\0';
  FitToColumns(label, static_cast<int>(strlen(t)),
               pushedRight ? XmALIGNMENT_END : XmALIGNMENT_BEGINNING);
  for (int i = 0; i < n; ++i)
    XtVaCreateManagedWidget(" ", xmLabelWidgetClass, parent, nullptr);
  return label;
}

Widget BaseWin::AddLabel(const char* text, int blankLines) {
  return AddSubLabel(m_frameControls, text, blankLines);
}

int BaseWin::AddNullLine(int count) {
  for (int i = 0; i < count; ++i)
    XtVaCreateManagedWidget(" ", xmLabelWidgetClass, m_frameControls, nullptr);
  return 0;
}

Widget BaseWin::AddTextBox(int rows, int columns, const char* text) {
  Arg args[6];
  Cardinal n = 0;
  XtSetArg(args[n], XmNrows, rows); ++n;
  XtSetArg(args[n], XmNcolumns, columns); ++n;
  XtSetArg(args[n], XmNeditable, False); ++n;
  XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT); ++n;
  // Lines wrap at the box's width; only a vertical scroll bar.
  XtSetArg(args[n], XmNwordWrap, True); ++n;
  XtSetArg(args[n], XmNscrollHorizontal, False); ++n;
  Widget box = XmCreateScrolledText(m_frameControls,
                                    const_cast<char*>("TextBox"), args, n);
  XmTextSetString(box, const_cast<char*>(OrEmpty(text)));
  XtManageChild(box);
  XtManageChild(XtParent(box));
  return box;
}

Widget BaseWin::AddEditBoxC(const char* label, const char* text,
                            bool isPassword, int maskKind, int maxLength) {
  // Named by its English text without a context (the tests find it so).
  const std::string english = EnglishText(label);
  const char* name = english.c_str();
  Widget row = AddSubRow(m_frameControls);
  const int columns = static_cast<int>(strlen(name));
  Widget filler = AddSubBlanks(row, 30 - columns);
  Widget caption = XtVaCreateManagedWidget(name, xmLabelWidgetClass, row,
                                           nullptr);
  ShowInLanguage(caption, label);
  // The caption ends at column 30, where the field starts.
  FitToColumns(caption, columns, XmALIGNMENT_END);
  if (UiLanguage() != Language::kEnglish && ColumnsFitted()) {
    // A translation, shorter or longer, ends there too: the caption takes
    // its text's width and the filler what the English caption's columns
    // leave of it (the row grows only when the text is wider than all 30).
    const std::string shown = UiText(label);
    FitToColumns(caption, 0, XmALIGNMENT_END);
    Dimension fillerWidth = 0;
    XtVaGetValues(filler, XmNwidth, &fillerWidth, nullptr);
    const int width = fillerWidth + columns * windowLook.cellPx - TextWidth(caption, shown.c_str());
    XtVaSetValues(filler, XmNwidth, width > 1 ? width : 1, nullptr);
  }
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
    char** buffer = PasswordBuffer(maskKind);
    XtAddCallback(field, XmNmodifyVerifyCallback, MaskPasswordField, buffer);
    XtAddCallback(field, XmNactivateCallback, MaskPasswordField, buffer);
  }
  XtManageChild(row);
  return field;
}

Widget BaseWin::AddEditBoxS(const char* label, const char* text,
                            bool isPassword, int maskKind, int maxLength) {
  char initial[kEditInitialSize];
  memset(initial, 0, sizeof initial);
  if (text != nullptr && text[0] != '\0') xstrlcpy(initial, text, sizeof initial);
  return AddEditBoxC(label, initial, isPassword, maskKind, maxLength);
}

Widget BaseWin::AddComboBox(const char* label, const ComboItem* items, int count,
                            int visibleCount) {
  Widget row = AddSubRow(m_frameControls);
  const std::string english = EnglishText(label);
  Widget caption = XtVaCreateManagedWidget(english.c_str(), xmLabelWidgetClass, row, nullptr);
  ShowInLanguage(caption, label);
  FitToColumns(caption, static_cast<int>(english.size()), XmALIGNMENT_END);
  Widget list = AddSubComboBox(row, items, count, visibleCount);
  XtManageChild(row);
  return list;
}

void ComboSelection(Widget, XtPointer clientData, XtPointer callData) {
  const auto* table = static_cast<const DropDownItems*>(clientData);
  auto* choice = static_cast<XmComboBoxCallbackStruct*>(callData);
  if (choice == nullptr || choice->item_or_text == nullptr) return;
  char* text = static_cast<char*>(XmStringUnparse(
      choice->item_or_text, const_cast<char*>("FONTLIST_DEFAULT_TAG_STRING"),
      XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  if (text == nullptr) return;
  memset(comboSelectionText, 0, sizeof comboSelectionText);
  xstrlcpy(comboSelectionText, text);
  for (int i = 0; table != nullptr && table->items != nullptr && i < table->count; ++i) {
    if (strcmp(table->items[i].text, text) == 0) {
      comboSelectionCode = table->items[i].code;
      break;
    }
  }
  XtFree(text);
}

Widget BaseWin::AddSubComboBox(Widget parent, const ComboItem* items, int count,
                               int visibleCount) {
  Arg args[1];
  XtSetArg(args[0], XmNvisibleItemCount, visibleCount);
  Widget list = XmCreateDropDownList(parent, const_cast<char*>("comboBox"),
                                     args, 1);
  for (int i = 0; items != nullptr && i < count; ++i) {
    XmString item = XmStringCreateLocalized(const_cast<char*>(items[i].text));
    XmComboBoxAddItem(list, item, 0, False);
    XmStringFree(item);
  }
  auto* table = new DropDownItems{items, count};
  XtAddCallback(list, XmNselectionCallback, ComboSelection, table);
  XtAddCallback(list, XmNdestroyCallback, FreeDropDownItems, table);
  XtManageChild(list);
  return list;
}

void BaseWin::AddRadioBEGIN() {
  m_radioBox = XmCreateRadioBox(m_frameControls,
                                const_cast<char*>("radio_box"), nullptr, 0);
}

Widget BaseWin::AddRadio(const char* label, bool set) {
  Widget b = XtVaCreateWidget(EnglishText(label).c_str(), xmToggleButtonGadgetClass,
                              m_radioBox, nullptr);
  ShowInLanguage(b, label);
  if (set) XmToggleButtonGadgetSetState(b, True, False);
  XtManageChild(b);
  return b;
}

void BaseWin::AddRadioEND() { XtManageChild(m_radioBox); }

Widget BaseWin::AddCheck(const char* label, bool set) {
  Widget b = XtVaCreateManagedWidget(EnglishText(label).c_str(), xmToggleButtonGadgetClass,
                                     m_frameControls, nullptr);
  ShowInLanguage(b, label);
  XmToggleButtonGadgetSetState(b, set ? True : False, False);
  return b;
}

Widget BaseWin::AddCentralButton(const char* label, XtCallbackProc handler) {
  Widget row = AddSubRow(m_frameControls);
  const std::string english = EnglishText(label);
  AddSubBlanks(row, (80 - static_cast<int>(english.size())) / 2);
  Widget b = XtVaCreateManagedWidget(english.c_str(), xmPushButtonWidgetClass,
                                     row, nullptr);
  ShowInLanguage(b, label);
  FitToColumns(b, static_cast<int>(english.size()), XmALIGNMENT_CENTER);
  XtAddCallback(b, XmNactivateCallback, handler, nullptr);
  XtManageChild(row);
  return row;
}

Widget BaseWin::AddButtons(int backCode, int nextCode, bool withCancel) {
  m_backCode = backCode;
  m_nextCode = nextCode;
  Widget row = AddSubRow(NewButtonFrame());
  XtVaSetValues(row, XmNentryAlignment, XmALIGNMENT_END, nullptr);
  AddSubBlanks(row, 40);
  if (backCode != kCodeNone)
    PushButton(row, "  " N_("< Back") "  ", PressBack);
  else
    AddSubBlanks(row, 10);
  if (!withCancel) AddSubBlanks(row, 10);
  m_defaultButton = PushButton(row, nextCode == kCodeFinished ? "  " N_("Finish") "  " : "  " N_("Next >") "  ",
                                PressNext);
  m_cancelButton = withCancel ? PushButton(row, "  " N_("Cancel") "  ", PressCancel) : nullptr;
  XtManageChild(row);
  return row;
}

Widget BaseWin::AddExitButton(int blanks) {
  Widget row = AddSubRow(NewButtonFrame());
  AddSubBlanks(row, blanks);
  m_defaultButton = m_cancelButton = PushButton(row, kOkButtonName, PressCancel);
  XtManageChild(row);
  return row;
}

void BaseWin::SetLabelText(Widget label, const char* text) {
  if (label == nullptr) return;
  // The columns are the English text's; a translation takes its own width
  // where that is wider.
  const std::string shown = UiText(text);
  XmString s = XmStringCreateLocalized(const_cast<char*>(shown.c_str()));
  XtVaSetValues(label, XmNlabelString, s, nullptr);
  XmStringFree(s);
  unsigned char alignment = XmALIGNMENT_BEGINNING;
  XtVaGetValues(label, XmNalignment, &alignment, nullptr);
  FitToColumns(label, static_cast<int>(EnglishText(text).size()), alignment);
  KeepPageAreaHeight();
}

bool BaseWin::MessageBox(const char* text) {
  // Named in the log, as the outcome page is: what the user was told.
  Log("Alert shown: %s", EnglishText(text).c_str());
  const std::string shown = UiText(text);
  XmString message = XmStringCreateLtoR(const_cast<char*>(shown.c_str()),
                                        const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNmessageString, message); ++n;
  // A dialog shell is transient for the main window; defaultPosition
  // centres it over that window. It opens in the normal state.
  XtSetArg(args[n], XmNiconPixmap, iconPixmap); ++n;
  XtSetArg(args[n], XmNtitle, kWindowTitle); ++n;
  XtSetArg(args[n], XmNdefaultPosition, True); ++n;
  Widget dialog = XmCreateMessageDialog(topLevel, const_cast<char*>("Warning"),
                                        args, n);
  XmStringFree(message);
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
  // OK is the default button (Return); Escape closes the dialog through
  // its hidden Cancel, as OK does.
  Widget ok = XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON);
  XtVaSetValues(dialog, XmNdefaultButton, ok, nullptr);
  XtManageChild(dialog);
  return false;
}

int BaseWin::GetTextWidget(Widget w, char*& out) {
  out = XmTextGetString(w);
  return out ? static_cast<int>(strlen(out)) : 0;
}

void BaseWin::GetBoolWidget(Widget w, bool& out) {
  out = XmToggleButtonGetState(w) != False;
}

void BaseWin::GetComboBoxItemText(char* dest) {
  xstrlcpy(dest, comboSelectionText, kComboTextSize);
}

int BaseWin::GetComboBoxItemCode() { return comboSelectionCode; }
