// The wizard driver: runs the pages one after the other until the user has
// finished or cancelled, and removes an earlier installation in between.
//
// Page codes (the result of every page function, gui/page_codes.h) name
// the next page.
//
// StartWizard fills and clears the installation record (installInfo), starts
// the toolkit and returns 0 or 999. The removal of an earlier installation
// is not the wizard's own: the caller hands it in (WizardRemoval); the
// installer passes the one the unattended mode uses too
// (deployment/removal.h), tests pass their own. Everything runs on the
// user-interface thread.
#pragma once

#include "gui/page_codes.h"

// What the wizard asks of the removal of an earlier installation. The
// caller owns the functions; both are set wherever a WizardRemoval is taken
// (RunWizard(int) alone runs without one). They run on the user-interface
// thread.
struct WizardRemoval {
  // Code 31: the earlier installation in `installationFolder` (storage of
  // the wizard that lives until the process ends) is to be removed once the
  // new computer is registered; nothing is stopped or removed yet.
  void (*choose)(const char* installationFolder);
  // Before the first page: no removal chosen.
  void (*forget)();
};

// The page function of a page code, or null for the outcomes and for codes
// the wizard does not know.
using PageFunction = int (*)();
PageFunction PageOfCode(int code);

// Runs the wizard: returns 999 when the user pressed Finish, 0 when the
// wizard was cancelled. argc and argv go to the toolkit. `removal` forgets
// an earlier choice at the start and records the choice of code 31.
int StartWizard(int argc, char** argv, const WizardRemoval& removal);

// The steps of StartWizard before the toolkit starts: records the service and
// script names and the installation folder (root's home + "/KVO"), forgets
// any earlier removal choice (removal.forget), decides the first page (30
// when ExistPreviousVersion(), else 1), clears installInfo and offers the
// host name as the computer's name. Returns the first page code.
int PrepareWizard(const WizardRemoval& removal);

// The page loop once the toolkit runs: discards the new-account page of an
// earlier run (the page is built on its first visit), then shows pages
// from `firstCode` until 0 or 999 and returns that. A code
// without a page ends the wizard as cancelled (logged).
int RunWizard(int firstCode, const WizardRemoval& removal);
// The same for a run that starts past the previous-version page and is
// given no removal: code 31 then has no page either (logged, cancelled).
int RunWizard(int firstCode);

// Code 31: records that the earlier installation is to be removed
// (removal.choose for InstallationFolder()). Nothing is stopped or removed
// here: the road does it after Finish, once the new computer is registered,
// right before the download.
void RemovePreviousVersion(const WizardRemoval& removal);

// The installation folder, "/root/KVO" whatever root's home folder is.
const char* InstallationFolder();
