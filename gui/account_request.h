// The account requests of the wizard pages, run on a thread of their own
// (road/background_request.h) while the page stays alive.
//
// RunAccountRequest is called from a page's NextFunc. While the request
// runs, the page shows kMsgContacting at the start of its button row,
// the window shows a busy cursor, and Next, Back and the page's controls are
// greyed; Cancel stays usable and has the keyboard focus. The window's
// events are processed all the while (it repaints, and keys act at once on
// Cancel instead of waiting to be replayed). The request ends the wait, and
// so does anything that ends the page (Cancel, the window manager's close):
// the request is then abandoned, its thread ends on its own, and the page
// ends as its Cancel says. Afterwards the page is as before the request.
//
// Preconditions: called on the user-interface thread from the page being
// shown (currentWin). The request is a function of values: its RequestSite
// (SiteOf the wizard's server, road/account_steps.h) is made here, and the job
// captures its form by value; it runs on the other thread and touches no
// shared global and no widget, and its answer comes back by value in the
// end record. The page keeps an accepted answer (road/account_steps.h:
// Keep...); a cancelled request's answer is dropped unread. Without a thread
// (or without a window) the request runs on the calling thread, as a plain
// call would.
#pragma once

#include <functional>

#include "gui/base_win.h"
#include "protocol/account_requests.h"

// The status line while a request runs.
extern const char kMsgContacting[];  // "Contacting the DIRoverizo server..."

// What came of a request.
enum class RequestVerdict {
  kAccepted,   // the server accepted it
  kRefused,    // the server answered with a refusal or an unreadable answer
  kNoAnswer,   // no server could be reached or none answered in time
  kCancelled,  // the page was ended while the request ran
};

// One of the account requests (protocol/account_requests.h) with its form.
using AccountRequest = std::function<AccountAnswer(const RequestSite& site)>;

// Runs `request` for `page` as described above and says what came of it;
// *answer (may be null) receives the request's answer unless it was
// cancelled.
RequestVerdict RunAccountRequest(BaseWin* page, const AccountRequest& request,
                                 AccountAnswer* answer);

// The wait for data of each POST the pages send (0, the start value: the
// transport's default of 30 seconds). Tests shorten it.
void SetAccountRequestWaitPeriod(unsigned waitPeriodMs);
