// The pages of a fresh installation and the page of an earlier installation.
//
// Each page function builds its page object from the installation record
// (installInfo) and the password buffers of the toolkit, shows it, and
// returns the page code the user left it with (see gui/page_codes.h for the
// codes). A page's NextFunc checks its fields in a fixed order, stores what
// was typed in installInfo and, through the account steps
// (road/account_steps.h), in the shared globals (bounded copies,
// edit fields limited to the width of the global they fill), runs the
// account request of the page (gui/account_request.h: on its own thread,
// the page alive and Cancel usable meanwhile), and refuses with a message
// dialog when anything fails; a request that no server answered shows kMsgNoAnswer,
// never a refusal.
//
// The new-account page is the one page object that lives across visits:
// Vane41_7 builds it on the first visit of a wizard run (CreatingVane41_7,
// into window_41_7) and shows it with a fresh button row each time, so its
// fields keep their contents. The wizard discards the page of an earlier
// run when it starts (DiscardVane41_7) rather than building the page then:
// its edit fields and country list are most of the widgets of the wizard,
// and building them before the first page would delay the window. Every
// other page is rebuilt on each visit.
//
// Preconditions: BaseWin::InitGUI has run; everything but the requests runs
// on the user-interface thread.
#pragma once

#include <X11/Intrinsic.h>

#include <initializer_list>

#include "gui/inst_win.h"
#include "state/shared_state.h"

// The fields' widths and the minimum password length are those of the
// shared globals (kMaxLoginChars... and kMinPasswordChars,
// state/shared_state.h).

// The refusal messages of the checks.
extern const char kMsgIncomplete[];      // "You must complete all the information requested."
extern const char kMsgPasswordShort[];   // "Your password must be at least 6 characters long."
extern const char kMsgPasswordDiffers[]; // "The password and confirm password fields must be identical."
extern const char kMsgLoginRefused[];    // "Incorrect username or password."
extern const char kMsgMailRefused[];     // "mail data error"
// Shown instead of an empty server message when a request failed without
// an answer from the server (unreachable, broken answer).
extern const char kMsgNoAnswer[];

// License Agreement (code 2).
class Concrect_2_7 : public InstWin {
 public:
  Widget m_accept = nullptr;  // "I accept the terms in the license agreement."
  Widget m_refuse = nullptr;
  // Stores the accept button's state in installInfo.bLicenseAccepted and
  // allows the move only when it is on (no message otherwise).
  bool NextFunc() override;
};

// New account: personal data (code 17), the persistent page object.
class Concrect_41_7 : public InstWin {
 public:
  Widget m_name = nullptr;
  Widget m_surname = nullptr;
  Widget m_company = nullptr;
  Widget m_mail = nullptr;
  Widget m_telephone = nullptr;
  Widget m_country = nullptr;
  bool NextFunc() override;
};

// Settings: the computer's name and remote-access password (code 5).
class Concrect5_7 : public InstWin {
 public:
  Widget m_name = nullptr;
  Widget m_check = nullptr;    // "Use my user account password by default"
  Widget m_password = nullptr;
  Widget m_confirm = nullptr;
  bool NextFunc() override;
};

// The persistent new-account page (null before CreatingVane41_7).
extern Concrect_41_7* window_41_7;
// The Settings page while it is built or shown, null otherwise.
extern Concrect5_7* current57;

int Vane1_7();   // Welcome
int Vane2_7();   // License Agreement
int Vane4_7();   // Register: login of an existing user
int Vane41_7();  // Register: new account, personal data (window_41_7)
int Vane42_7();  // Register: new account, user name and password
int Vane5_7();   // Settings
int Vane7_7();   // Finish
int Remove1_1(); // an earlier installation exists: remove it?

// A line of a text page and the blank lines below it.
struct PageLine {
  const char* text;
  int blankLines;
};

// Builds and shows a page of text alone (Welcome, Finish, the
// previous-version page) on a plain InstWin: Init with the title and step,
// `blankBefore` blank lines, the lines, `blankAfter` blank lines and the
// button row of AddButtons; returns the code the user left it with.
int ShowTextPage(const char* title, const char* step, int blankBefore,
                 std::initializer_list<PageLine> lines, int blankAfter, int backCode,
                 int nextCode, bool withCancel);

// Builds window_41_7 (Init, m_keep, lines, fields, country list; no button
// row). A page object left from an earlier wizard run is destroyed first.
void CreatingVane41_7();
// Destroys window_41_7 with its widgets (null afterwards); nothing when
// there is none.
void DiscardVane41_7();

// Activate handler of the login page's "New Account" button: leaves the
// page with code 17 without checking its fields.
void to41_7(Widget w, XtPointer clientData, XtPointer callData);
// Value-changed handler of the Settings page's check box: the password
// fields are editable exactly when the box is clear.
void toggledDefault(Widget w, XtPointer clientData, XtPointer callData);
