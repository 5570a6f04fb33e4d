// The pages of a fresh installation and the page of an earlier installation.
//
// Each page function builds its page object from the installation record
// (installInfo) and the password buffers of the toolkit, shows it, and
// returns the page code the user left it with (see gui/page_codes.h for the
// codes). A page's NextFunc checks its fields with the road's checks
// (road/field_checks.h, the unattended mode's too) in a fixed order, stores what
// was typed in installInfo and, through the account steps
// (road/account_steps.h), in the shared globals (bounded copies,
// edit fields limited to the width of the global they fill), runs the
// account request of the page (gui/account_request.h: on its own thread,
// the page alive and Cancel usable meanwhile), and refuses with a message
// dialog when anything fails; a request that no server answered shows kMsgNoAnswer,
// never a refusal (the messages and the helpers of the checks are
// gui/pages_fields.h).
//
// The new-account page is the one page object that lives across visits:
// NewAccountPage builds it on the first visit of a wizard run
// (BuildNewAccountPage, into newAccountPage) and shows it with a fresh
// button row each time, so its fields keep their contents. The wizard
// discards the page of an earlier run when it starts
// (DiscardNewAccountPage) rather than building the page then: its edit
// fields and country list are most of the widgets of the wizard, and
// building them before the first page would delay the window. Every other
// page is rebuilt on each visit.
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

// New account: personal data (code 17), the persistent page object.
class NewAccountWin : public InstWin {
 public:
  Widget m_name = nullptr;
  Widget m_surname = nullptr;
  Widget m_company = nullptr;
  Widget m_mail = nullptr;
  Widget m_telephone = nullptr;
  Widget m_country = nullptr;
  bool NextFunc() override;
};

// The persistent new-account page (null before BuildNewAccountPage).
extern NewAccountWin* newAccountPage;

int WelcomePage();          // Welcome (code 1)
int LicensePage();          // License Agreement (code 2)
int LoginPage();            // Register: login of an existing user (code 4)
int NewAccountPage();       // Register: new account, personal data (code 17, newAccountPage)
int NewUserPage();          // Register: new account, user name and password (code 18)
int SettingsPage();         // Settings (code 5)
int FinishPage();           // Finish (code 7)
int PreviousVersionPage();  // an earlier installation exists: remove it? (code 30)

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

// Builds newAccountPage (Init, m_keep, lines, fields, country list; no button
// row). A page object left from an earlier wizard run is destroyed first.
void BuildNewAccountPage();
// Destroys newAccountPage with its widgets (null afterwards); nothing when
// there is none.
void DiscardNewAccountPage();
