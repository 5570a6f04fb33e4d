// The pages of the wizard around its registration: the welcome, the
// license, the Finish page and the page of an earlier installation (the
// registration's own pages are gui/registration_pages.h).
//
// Each page function builds its page, shows it, takes it down and returns
// the page code the user left it with (see gui/page_codes.h for the codes).
//
// Preconditions: BaseWin::InitGUI has run; the user-interface thread.
#pragma once

#include <initializer_list>

#include "gui/inst_win.h"

int WelcomePage();          // Welcome (code 1)
// License Agreement (code 2): shows the choice in *accepted (not accepted
// at first) and stores the one made when Next is pressed, which leaves the
// page only when "I accept" is chosen (no message otherwise).
int LicensePage(bool* accepted);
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
