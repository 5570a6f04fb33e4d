// The values the wizard's pages fill and read while the wizard runs its
// own page loop: the page fields of the installation record (the pages'
// copy; the road's record is its own, road/install_road.h), the account
// that the pages' requests collect and keep, and the stamped server those
// requests (and the outcome page's proxy text) name. The wizard's front end
// (installer/wizard_front_end.h) sets the server and a fresh account before
// the pages run and takes the account back afterwards.
//
// Process-wide because the toolkit's callbacks that read and fill them take
// no user data for them. Touched on the user-interface thread only (the
// request thread gets copies, gui/account_request.h).
#pragma once

#include "road/account_steps.h"
#include "state/install_info.h"
#include "state/params.h"

// The pages' fields (the account pages' texts, the license's acceptance).
extern sInstallInfo installInfo;
// What the account pages' steps collect and what their accepted answers
// keep (road/account_steps.h).
extern AccountDraft wizardAccount;
// Where the pages' requests go.
extern StampedServer wizardServer;
