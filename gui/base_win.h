// The window toolkit: BaseWin, a small class over Motif widgets that every
// window of the installer is made of (the wizard pages, the alerts, the
// outcome page and the removal's pages). It is implemented by role in
// base_win_setup.cpp (the toolkit's start and the main window),
// base_win_builders.cpp (the widgets of a page) and base_win_events.cpp
// (the keys and the page's event loop), which share gui/base_win_shared.h.
//
// One process-wide main window (topLevel) holds, top to bottom, the logo strip
// (logoFrame), the framed page area (pageArea, 320 pixels high at 96 dpi) and the
// button row of the page being shown (buttonRow). A page object builds
// its control column ("frameControls") inside the page area line by line with
// the Add... builders, adds its button row with AddButtons or AddExitButton,
// and runs Show(), a nested event loop that ends when a button handler sets
// m_done; Show returns the page code the pressed button stands for.
//
// Every label, push button and toggle button is named by its English text:
// the builders pass the text as the widget name. In English the widget shows
// its name; in another language it shows the text's translation
// (gui/ui_text.h), laid out in the English text's columns or its own width
// where that is wider. Columns are counted in
// characters: labels made of spaces push controls to the right. Text is
// drawn in the fonts of gui/scaled_look.h, and the window, its margins and
// its logo scale with the display's resolution (gui/display_scale.h).
//
// Ownership and preconditions:
// - InitGUI runs before any window is built. The toolkit is never shut down;
//   a second InitGUI call reuses the window made by the first.
// - Init must be the first call on a new page object. Texts handed to the
//   builders are copied by the toolkit; the caller keeps its own.
// - Only the user-interface thread uses the toolkit; every handler runs
//   inside XtDispatchEvent on that thread.
// - Closing the main window through the window manager presses Cancel on the
//   page being shown (OK on an alert), so a page never waits for a button
//   nobody can reach.
// - The window opens in the normal state (never iconic), and every page
//   follows the desktop's keyboard conventions: it opens with the keyboard
//   focus on its first field (an editable text, a drop-down list or a
//   toggle), or on its default button where it has none; Return presses
//   the focused push button, and anywhere else the default button (Next,
//   Finish, or an alert's OK), subject to the page's checks; Escape presses
//   Cancel (OK on an alert). Keys reach a greyed button not at all.
// - Message dialogs open in the normal state, transient for the main window
//   and centred over it; Return (OK, their default button) and Escape close
//   them.
// - Password fields keep the real characters in the buffers of
//   gui/password_fields.h (one per mask kind, kMaskAccount...) and show
//   asterisks.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include <cstdint>

#include "gui/password_fields.h"
#include "gui/scaled_look.h"
#include "util/catalog.h"

class BaseWin;

// Item of a drop-down list: the code the server knows and the shown text.
struct ComboItem {
  int32_t code;
  char text[256];
};

enum : unsigned {
  kComboTextSize = 256,   // comboSelectionText
  kHeadingSize = 256,     // the page heading buffer
  kEditInitialSize = 128  // AddEditBoxS's copy of its initial text
};

// The name (and text) of an alert's OK button, made by AddExitButton.
inline constexpr char kOkButtonName[] = "   " N_("OK") "   ";

// Process-wide toolkit state. Xt has one application context and this
// program one top-level shell per process, and the toolkit's callbacks (the
// window manager's close, the keys, the drop-down lists' selection) reach
// the window only through these: they carry no user data that would lead
// back to an owner. Set by InitGUI and the page being shown; only the
// user-interface thread reads or writes them.
extern XtAppContext appContext;  // the one application context
extern Widget topLevel;          // the one top-level shell (the main window)
extern Widget mainColumn;    // the main window's column ("frameTotal")
extern Widget logoFrame;     // the logo strip ("frameLogo"; holds the logo in
                             // the wizard's frame only)
extern Widget pageArea;      // the framed page area ("frameFixed")
extern Widget buttonRow;     // button row of the page being shown, or null
extern BaseWin* currentWin;  // page whose event loop runs, or null; the
                             // window manager's close and the keys act on it
extern Pixmap iconPixmap;    // the window's icon
extern Pixmap logoPixmap;    // the logo (enlarged by the display's whole
                             // image factor)
// The last choice made in any drop-down list of the process, written by
// ComboSelection (whose client data is the list's item table, not a page)
// and read by the page that owns the list after its event loop ends
// (GetComboBoxItemText, GetComboBoxItemCode). User-interface thread only.
extern char comboSelectionText[kComboTextSize];  // its text
extern int32_t comboSelectionCode;               // its code, 0 before any

class BaseWin {
 public:
  Widget m_radioBox;      // radio box that AddRadio fills
  int32_t m_nextCode;     // code of Next (or Finish)
  int32_t m_backCode;     // code of Back, 0 for none
  int32_t m_result;       // code that Show returns
  Widget m_frameControls; // the page's control column
  bool m_done;            // true ends Show's event loop
  bool m_keep;            // Delete hides instead of destroying
  Widget m_defaultButton; // Next / Finish / OK of the button row, or null
  Widget m_cancelButton;  // Cancel / OK of the button row, or null

  BaseWin();
  virtual ~BaseWin();
  // Leave the page with m_backCode / m_nextCode (Show then returns it);
  // nothing happens when that code is kCodeNone.
  void GoBack();
  void GoNext();
  // Whether the page may move back / on; pages override NextFunc with
  // their field checks.
  virtual bool BackFunc();
  virtual bool NextFunc();
  // Whether Cancel (on an alert: OK, and the window manager's close) may
  // end the page now; a page that is busy overrides it to hold the close
  // back and act on it later.
  virtual bool CancelFunc();

  // Starts the toolkit and builds the main window; withFrame gives it the
  // logo and the fixed size, 510 by 430 at 96 dpi and scaled with the
  // display's Xft.dpi (wizard), without it the window takes
  // its natural size (alerts). argv may be rearranged by the toolkit.
  static void InitGUI(int argc, char** argv, bool withFrame);

  // Starts the page: its control column and, unless both are null, the
  // 80-column heading (title, then step flush right) and a separator. In a
  // proportional font the heading shows as many of the font's spaces as
  // put the step's end at column 80, which may be more or fewer than its
  // name holds.
  void Init(const char* title, const char* step);

  Widget AddLabel(const char* text, int blankLines);
  int AddNullLine(int count);
  // A read-only scrolled text of `rows` by `columns` characters ("TextBox")
  // showing `text`, its lines wrapped at word ends to the box's width, with
  // a vertical scroll bar only.
  Widget AddTextBox(int rows, int columns, const char* text);
  // An edit field in a row: a blank filler of 30 minus the label's length,
  // the label and the text widget "buf 01". With isPassword and maskKind
  // 0..4 the field shows asterisks and the characters go to the kind's
  // buffer. maxLength > 0 limits the characters the field takes (and cuts
  // the initial text to it); 0 leaves the toolkit's default.
  Widget AddEditBoxC(const char* label, const char* text, bool isPassword,
                     int maskKind, int maxLength = 0);
  // As AddEditBoxC with the initial text copied into a 128-byte buffer
  // (at most 127 characters kept).
  Widget AddEditBoxS(const char* label, const char* text, bool isPassword,
                     int maskKind, int maxLength = 0);
  // A drop-down list of `items` (the caller's table, which must outlive the
  // list) in a row after `label`; a choice sets comboSelectionText and, for
  // one of the items, comboSelectionCode.
  Widget AddComboBox(const char* label, const ComboItem* items, int count,
                     int visibleCount);
  void AddRadioBEGIN();
  Widget AddRadio(const char* label, bool set);
  void AddRadioEND();
  Widget AddCheck(const char* label, bool set);
  Widget AddCentralButton(const char* label, XtCallbackProc handler);
  // The wizard's button row: fillers, "  < Back  " (backCode != 0),
  // "  Next >  " or "  Finish  " (nextCode 999), "  Cancel  " (withCancel).
  Widget AddButtons(int backCode, int nextCode, bool withCancel);
  // An alert's row: a blank filler of `blanks` and the OK button
  // (kOkButtonName).
  Widget AddExitButton(int blanks);

  // Runs the page until a handler ends it, then takes it down (Delete);
  // returns m_result.
  int Show();
  // Shows the page and runs it as Show does, but leaves it on the screen
  // afterwards: its owner takes it down (Delete, or destroys it) when it is
  // done with it. With `resume` the page is on the screen already (an
  // earlier Run left it there) and is run again as it is, its focus where
  // the user left it.
  int Run(bool resume);
  // The widget that takes the keyboard focus when the page opens: its first
  // field, else its default button when that is not greyed; null for none.
  Widget FocusTarget() const;
  void ExitWin();
  void Delete();
  void DeleteButtons();

  // Changes the text a label shows (its name stays). In the wizard's frame
  // the page area keeps its fixed height, which the label's new size would
  // otherwise make the frame give up.
  static void SetLabelText(Widget label, const char* text);

  // A modeless dialog with only OK showing `text` in the wizard's language
  // (the install log names the English text); returns false.
  static bool MessageBox(const char* text);

  // Copies the field's text into `out` (caller owns it, XtFree); returns its
  // length in bytes.
  static int GetTextWidget(Widget w, char*& out);
  static void GetBoolWidget(Widget w, bool& out);
  // The last choice made in any drop-down list of the process: its text
  // (dest holds kComboTextSize bytes) and its code, 0 before any.
  static void GetComboBoxItemText(char* dest);
  static int GetComboBoxItemCode();

  static void PressBack(Widget w, XtPointer clientData, XtPointer callData);
  static void PressNext(Widget w, XtPointer clientData, XtPointer callData);
  static void PressCancel(Widget w, XtPointer clientData, XtPointer callData);

  // Builder helpers.
  // A horizontal row "rowcolumn2" in `parent`, not yet managed: the caller
  // fills it and then manages it.
  static Widget AddSubRow(Widget parent);
  static Widget AddSubBlanks(Widget parent, int n);
  static Widget AddSubLabel(Widget parent, const char* text, int n);
  static Widget AddSubComboBox(Widget parent, const ComboItem* items, int count,
                               int visibleCount);
  // Gives a label or push button the width of `columns` layout columns
  // (ScaledLook::cellPx each), or of its text where that is wider, with its
  // text placed by `alignment`: a proportional font's spaces and letters
  // then still line up in columns as the core font's do. Does nothing with
  // Motif's default core font at 96 dpi, where each character is a column.
  static void FitToColumns(Widget w, int columns, unsigned char alignment);

  // The fonts and scale the windows are drawn with (set by InitGUI).
  static const ScaledLook& Look();
};

// The selection handler of the drop-down lists: records the chosen text and,
// when the text is one of the list's items (clientData, set by
// AddSubComboBox), its code (Xt callback).
void ComboSelection(Widget w, XtPointer clientData, XtPointer callData);

// Composes the page heading into `out` (kHeadingSize bytes): the title, then,
// for a non-empty step, spaces up to column 80 minus the step and the step.
// Cut to fit the buffer. Exposed for tests.
void ComposeHeading(const char* title, const char* step, char* out);
