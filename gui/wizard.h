// The wizard driver: runs the pages one after the other until the user has
// finished or cancelled.
//
// Page codes (the result of every page function, gui/page_codes.h) name
// the next page.
//
// StartWizard fills and clears the installation record (installInfo), starts
// the toolkit and returns 0 or 999. The removal of an earlier installation
// is not the wizard's own: Next on the previous-version page (code 31) only
// says that it was chosen, as a value handed back to the caller (the
// installer's front end hands it to the road, which removes the earlier
// installation once the new computer is registered). Everything runs on the
// user-interface thread.
#pragma once

#include "gui/page_codes.h"

// The page function of a page code, or null for the outcomes and for codes
// the wizard does not know.
using PageFunction = int (*)();
PageFunction PageOfCode(int code);

// Runs the wizard: returns 999 when the user pressed Finish, 0 when the
// wizard was cancelled. argc and argv go to the toolkit. *earlierRemovalChosen
// (may be null: code 31 then has no page) becomes true when Next was
// pressed on the previous-version page.
int StartWizard(int argc, char** argv, bool* earlierRemovalChosen);

// The steps of StartWizard before the toolkit starts: records the service and
// script names and the installation folder (root's home + "/KVO"), decides
// the first page (30 when ExistPreviousVersion(), else 1), clears installInfo
// and offers the host name as the computer's name. Returns the first page
// code.
int PrepareWizard();

// PrepareWizard, then the toolkit's start with argc and argv; returns the
// first page code.
int StartWizardWindow(int argc, char** argv);

// The page loop once the toolkit runs: discards the new-account page of an
// earlier run (the page is built on its first visit), then shows pages
// from `firstCode` until 0 or 999 and returns that. Code 31 sets
// *earlierRemovalChosen and goes on with the Welcome page; without it (null)
// code 31 has no page. A code without a page ends the wizard as cancelled
// (logged).
int RunWizard(int firstCode, bool* earlierRemovalChosen);
// The same for a run that starts past the previous-version page.
int RunWizard(int firstCode);

// The installation folder, "/root/KVO" whatever root's home folder is.
const char* InstallationFolder();
