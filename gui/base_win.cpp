// The window toolkit: main window, page column builders, edit fields and
// drop-down lists, button rows, the page event loop and message dialogs.
// The password buffers and their masking are gui/password_fields.h.
#include "gui/base_win.h"

#include <Xm/ComboBox.h>
#include <Xm/DialogS.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <X11/keysym.h>
#include <X11/xpm.h>

#include <cctype>
#include <cstring>
#include <string>

#include "gui/images/images.h"
#include "gui/images/xpm_pixmap.h"
#include "gui/page_codes.h"
#include "gui/password_fields.h"
#include "gui/scaled_look.h"
#include "gui/ui_text.h"
#include "util/log.h"
#include "util/strings.h"

XtAppContext appContext = nullptr;
Widget topLevel = nullptr;
Widget mainColumn = nullptr;
Widget logoFrame = nullptr;
Widget pageArea = nullptr;
Widget buttonRow = nullptr;
BaseWin* currentWin = nullptr;
Pixmap iconPixmap = 0;
Pixmap iconMask = 0;
Pixmap logoPixmap = 0;
Pixmap logoMask = 0;
char szComboSelection[kComboTextSize] = "";
int32_t codeComboSelection = 0;

namespace {

// Fallback resources handed to the toolkit. No widget is named "logo", so
// they take no effect; they are kept as the application's defaults.
char kFallbackLine1[] = "*logo.labelType:        XmPIXMAP";
char kFallbackLine2[] = "*logo.labelPixmap:     logo.xpm";
String kFallbackResources[] = {kFallbackLine1, kFallbackLine2, nullptr};

char kWindowTitle[] = "DIRoverizo Setup";

bool g_framed = false;  // the main window has its logo and fixed size
// The window's 96 dpi sizes, scaled by g_look.scale.
const int kWindowWidth = 510;
const int kWindowHeight = 430;
const int kPageAreaHeight = 320;  // pageArea's height in the frame
const int kHeadingColumns = 80;

// The fonts and the scale of the windows, set once by InitGUI.
ScaledLook g_look;

// In the wizard's frame, gives the page area back its fixed height, which
// it gives up whenever its contents change size (see Show, SetLabelText).
void KeepPageAreaHeight() {
  if (g_framed)
    XtVaSetValues(pageArea, XmNheight, g_look.scale.Px(kPageAreaHeight), nullptr);
}

// Whether the labels' widths are counted in columns by FitToColumns: with
// Motif's default core font at 96 dpi every character already is one column
// wide, and the window is left exactly as the toolkit lays it out.
bool ColumnsFitted() { return g_look.antialiased || g_look.scale.Scaled(); }

// The width of `text` in the render table of `w` (its own, inherited from
// the shell), in pixels.
Dimension TextWidth(Widget w, const char* text) {
  XmRenderTable table = nullptr;
  XtVaGetValues(w, XmNrenderTable, &table, nullptr);
  if (table == nullptr) table = g_look.table;
  if (table == nullptr) return 0;
  XmString s = XmStringCreateLocalized(const_cast<char*>(text));
  Dimension width = XmStringWidth(table, s);
  XmStringFree(s);
  return width;
}

const char* OrEmpty(const char* s) { return s ? s : ""; }

// Shows a label's or button's English `text` (its widget name) in the
// wizard's language; in English the widget keeps showing its name.
void ShowInLanguage(Widget w, const char* text) {
  if (w == nullptr || UiLanguage() == Language::kEnglish) return;
  const std::string shown = UiText(text);
  if (shown == OrEmpty(text)) return;
  XmString s = XmStringCreateLocalized(const_cast<char*>(shown.c_str()));
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

// Closing the main window through the window manager: the page being shown
// ends as if its Cancel (on an alert: OK) button had been pressed.
void WindowManagerClose(Widget w, XtPointer, XtPointer) {
  if (currentWin == nullptr) return;
  Log("Window closed by the window manager: the page is cancelled");
  BaseWin::PressCancel(w, nullptr, nullptr);
}

void LoadPixmap(Display* dpy, const char* const* data, Pixmap* picture,
                Pixmap* mask, const char* what) {
  int rc = XpmPixmapFromData(dpy, data, picture, mask);
  if (rc != XpmSuccess) {
    Log("Cannot convert the %s image (Xpm error %d)", what, rc);
    *picture = 0;
    *mask = 0;
  }
}

void ApplyFrame() {
  const DisplayScale& scale = g_look.scale;
  const int width = scale.Px(kWindowWidth);
  const int height = scale.Px(kWindowHeight);
  XtVaSetValues(pageArea, XmNheight, scale.Px(kPageAreaHeight), XmNwidth, 10, nullptr);
  XtVaSetValues(topLevel, XmNwidth, width, XmNheight, height, XmNmaxWidth, width,
                XmNmaxHeight, height, XmNminWidth, width, XmNminHeight, height,
                nullptr);
  XtVaCreateManagedWidget("...", xmLabelWidgetClass, logoFrame,
                          XmNlabelType, XmPIXMAP, XmNlabelPixmap,
                          logoPixmap, XmNmarginHeight, 0,
                          XmNmarginWidth, 0, XmNmarginLeft, 0, nullptr);
  g_framed = true;
}

Widget PushButton(Widget parent, const char* label, XtCallbackProc handler) {
  Widget b = XtVaCreateManagedWidget(label, xmPushButtonWidgetClass, parent,
                                     nullptr);
  ShowInLanguage(b, label);
  BaseWin::FitToColumns(b, static_cast<int>(strlen(label)), XmALIGNMENT_CENTER);
  XtAddCallback(b, XmNactivateCallback, handler, nullptr);
  return b;
}

// --- keyboard conventions ------------------------------------------------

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

Widget NewButtonFrame() {
  buttonRow = XtVaCreateManagedWidget(
      "frameButtons", xmRowColumnWidgetClass, mainColumn, XmNorientation,
      XmVERTICAL, nullptr);
  return buttonRow;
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

void BaseWin::InitGUI(int argc, char** argv, bool withFrame) {
  if (topLevel != nullptr) {
    // The toolkit runs once per process; a later call only adds the frame.
    if (withFrame && !g_framed) ApplyFrame();
    return;
  }
  int ac = argc;
  // The application class stays "test": it is the window's WM_CLASS and the
  // class that users' X resources and window-manager rules name.
  topLevel = XtAppInitialize(&appContext, const_cast<char*>("test"), nullptr, 0,
                             &ac, argv, kFallbackResources, nullptr, 0);
  Display* dpy = XtDisplay(topLevel);
  // Before any widget below the shell: they take their fonts and margins
  // from it and from the display's resources.
  // In another language than English the labels' font must draw every
  // translated text; where no installed font does, the windows speak
  // English rather than show empty boxes.
  std::string cover, coverLang;
  if (const Catalog* catalog = CatalogOf(UiLanguage())) {
    for (size_t i = 0; i < catalog->count; ++i) cover += catalog->entries[i].msgstr;
    coverLang = LanguageCode(UiLanguage());
    for (char& c : coverLang) c = c == '_' ? '-' : static_cast<char>(tolower(c));
  }
  g_look = LoadScaledLook(topLevel, ReadDisplayScale(dpy), cover, coverLang);
  if (!g_look.covers) {
    Log("Language %s: no installed font draws its texts, the windows show English",
        LanguageCode(UiLanguage()));
    SetUiLanguage(Language::kEnglish);
  } else if (UiLanguage() != Language::kEnglish) {
    Log("Language %s, drawn in %s", LanguageCode(UiLanguage()), g_look.family.c_str());
  }
  LoadPixmap(dpy, icon_green_xpm, &iconPixmap, &iconMask, "icon");
  const int factor = g_look.scale.ImageFactor();
  if (factor > 1) {
    const XpmLines logo = ScaleXpmData(logo_xpm, factor);
    LoadPixmap(dpy, logo.Data(), &logoPixmap, &logoMask, "logo");
  } else {
    LoadPixmap(dpy, logo_xpm, &logoPixmap, &logoMask, "logo");
  }

  // The window opens in the normal state: an iconic start would leave the
  // screen empty under a window manager (nobody sees the wizard or an alert
  // waiting for its OK). It takes the keyboard focus when the window
  // manager gives it.
  XtVaSetValues(topLevel, XmNiconName, kWindowTitle, XmNiconPixmap,
                iconPixmap, XmNiconic, False, XmNinitialState, NormalState,
                XmNinput, True, nullptr);
  // The window manager's close button is handled by WindowManagerClose; the
  // shell itself does nothing, so the window and its page never disagree.
  XtVaSetValues(topLevel, XmNtitle, kWindowTitle, XmNdeleteResponse,
                XmDO_NOTHING, nullptr);
  Atom wmDelete = XmInternAtom(dpy, const_cast<char*>("WM_DELETE_WINDOW"),
                               False);
  XmAddWMProtocolCallback(topLevel, wmDelete, WindowManagerClose, nullptr);

  mainColumn = XtVaCreateWidget("frameTotal", xmRowColumnWidgetClass, topLevel,
                                XmNorientation, XmVERTICAL, nullptr);
  logoFrame = XtVaCreateManagedWidget("frameLogo", xmRowColumnWidgetClass, mainColumn,
                                      XmNorientation, XmVERTICAL, nullptr);
  pageArea = XtVaCreateWidget("frameFixed", xmFrameWidgetClass, mainColumn, nullptr);
  if (withFrame) ApplyFrame();
  XtManageChild(pageArea);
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
    const int room = kHeadingColumns * g_look.cellPx - TextWidth(label, OrEmpty(title)) -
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
  const int cells = columns > 0 ? columns * g_look.cellPx : 0;
  const int width = 2 * (marginWidth + shadow + highlight) + marginLeft + marginRight +
                    (cells > text ? cells : text);
  XtVaSetValues(w, XmNrecomputeSize, False, XmNwidth, width > 0 ? width : 1, XmNalignment,
                alignment, nullptr);
}

const ScaledLook& BaseWin::Look() { return g_look; }

Widget BaseWin::AddSubLabel(Widget parent, const char* text, int n) {
  Widget label = XtVaCreateManagedWidget(OrEmpty(text), xmLabelWidgetClass,
                                         parent, nullptr);
  // Text pushed right by leading spaces ends where its last column ends; a
  // blank line (which a page may fill later) starts at the left.
  ShowInLanguage(label, text);
  const char* t = OrEmpty(text);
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
  const char* name = label ? label : "";
  Widget row = AddSubRow(m_frameControls);
  const int columns = static_cast<int>(strlen(name));
  Widget filler = AddSubBlanks(row, 30 - columns);
  Widget caption = XtVaCreateManagedWidget(name, xmLabelWidgetClass, row,
                                           nullptr);
  ShowInLanguage(caption, name);
  // The caption ends at column 30, where the field starts.
  FitToColumns(caption, columns, XmALIGNMENT_END);
  if (UiLanguage() != Language::kEnglish && ColumnsFitted()) {
    // A translation, shorter or longer, ends there too: the caption takes
    // its text's width and the filler what the English caption's columns
    // leave of it (the row grows only when the text is wider than all 30).
    const std::string shown = UiText(name);
    FitToColumns(caption, 0, XmALIGNMENT_END);
    Dimension fillerWidth = 0;
    XtVaGetValues(filler, XmNwidth, &fillerWidth, nullptr);
    const int width = fillerWidth + columns * g_look.cellPx - TextWidth(caption, shown.c_str());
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
    XtAddCallback(field, XmNmodifyVerifyCallback, MaskHandler(maskKind), nullptr);
    XtAddCallback(field, XmNactivateCallback, MaskHandler(maskKind), nullptr);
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

Widget BaseWin::AddComboBox(const char* label, const CboElem* items, int count,
                            int visibleCount) {
  Widget row = AddSubRow(m_frameControls);
  Widget caption = XtVaCreateManagedWidget(OrEmpty(label), xmLabelWidgetClass, row, nullptr);
  ShowInLanguage(caption, label);
  FitToColumns(caption, static_cast<int>(strlen(OrEmpty(label))), XmALIGNMENT_END);
  Widget list = AddSubComboBox(row, items, count, visibleCount);
  XtManageChild(row);
  return list;
}

namespace {

// The items a drop-down list was built with (the caller's table), for the
// code of a choice; freed with the list.
struct DropDownItems {
  const CboElem* items;
  int count;
};

void FreeDropDownItems(Widget, XtPointer clientData, XtPointer) {
  delete static_cast<DropDownItems*>(clientData);
}

}  // namespace

void ComboSelection(Widget, XtPointer clientData, XtPointer callData) {
  const auto* table = static_cast<const DropDownItems*>(clientData);
  auto* choice = static_cast<XmComboBoxCallbackStruct*>(callData);
  if (choice == nullptr || choice->item_or_text == nullptr) return;
  char* text = static_cast<char*>(XmStringUnparse(
      choice->item_or_text, const_cast<char*>("FONTLIST_DEFAULT_TAG_STRING"),
      XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  if (text == nullptr) return;
  memset(szComboSelection, 0, sizeof szComboSelection);
  xstrlcpy(szComboSelection, text);
  for (int i = 0; table != nullptr && table->items != nullptr && i < table->count; ++i) {
    if (strcmp(table->items[i].szText, text) == 0) {
      codeComboSelection = table->items[i].iCode;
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
  Widget b = XtVaCreateWidget(OrEmpty(label), xmToggleButtonGadgetClass,
                              m_radioBox, nullptr);
  ShowInLanguage(b, label);
  if (set) XmToggleButtonGadgetSetState(b, True, False);
  XtManageChild(b);
  return b;
}

void BaseWin::AddRadioEND() { XtManageChild(m_radioBox); }

Widget BaseWin::AddCheck(const char* label, bool set) {
  Widget b = XtVaCreateManagedWidget(OrEmpty(label), xmToggleButtonGadgetClass,
                                     m_frameControls, nullptr);
  ShowInLanguage(b, label);
  XmToggleButtonGadgetSetState(b, set ? True : False, False);
  return b;
}

Widget BaseWin::AddCentralButton(const char* label, XtCallbackProc handler) {
  Widget row = AddSubRow(m_frameControls);
  AddSubBlanks(row, (80 - static_cast<int>(strlen(OrEmpty(label)))) / 2);
  Widget b = XtVaCreateManagedWidget(OrEmpty(label), xmPushButtonWidgetClass,
                                     row, nullptr);
  ShowInLanguage(b, label);
  FitToColumns(b, static_cast<int>(strlen(OrEmpty(label))), XmALIGNMENT_CENTER);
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

int BaseWin::Show() {
  BaseWin* outer = currentWin;
  currentWin = this;
  m_done = false;
  m_result = kCodeCancel;
  XtManageChild(m_frameControls);
  XtUnmanageChild(m_frameControls);
  XtManageChild(m_frameControls);
  XtManageChild(mainColumn);
  // While no page column was managed the frame shrank to nothing; a column
  // taller than the page area then asks for more than the fixed-size window
  // can give and is refused, which would leave the frame collapsed (only
  // the heading showing). Give the page area back its fixed height.
  KeepPageAreaHeight();
  XtRealizeWidget(topLevel);
  WatchKeys(topLevel);
  // The first focus is put as soon as the toolkit takes it (the widgets must
  // be shown first); until then it is tried again after each event.
  bool focusPending = true;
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
  Delete();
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
  FitToColumns(label, static_cast<int>(strlen(OrEmpty(text))), alignment);
  KeepPageAreaHeight();
}

bool BaseWin::MessageBox(const char* text) {
  // Named in the log, as the outcome page is: what the user was told.
  Log("Alert shown: %s", OrEmpty(text));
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
  xstrlcpy(dest, szComboSelection, kComboTextSize);
}

int BaseWin::GetComboBoxItemCode() { return codeComboSelection; }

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
