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
// shown (currentWin), after the page's fields are in the shared globals the
// request reads. The request runs on the other thread and touches only the
// shared globals, never a widget. Without a thread (or without a window) the
// request runs on the calling thread, as a plain call would.
#pragma once

#include "gui/base_win.h"

// The status line while a request runs.
extern const char kMsgContacting[];  // "Contacting the DIRoverizo server..."

// What came of a request.
enum class RequestVerdict {
  kAccepted,   // the server accepted it
  kRefused,    // the server answered with a refusal or an unreadable answer
  kNoAnswer,   // no server could be reached or none answered in time
  kCancelled,  // the page was ended while the request ran
};

// One of the account requests (protocol/account_requests.h).
using AccountRequest = bool (*)(unsigned waitPeriodMs);

// Runs `request` for `page` as described above and says what came of it.
RequestVerdict RunAccountRequest(BaseWin* page, AccountRequest request);

// The wait for data of each POST the pages send (0, the start value: the
// transport's default of 30 seconds). Tests shorten it.
void SetAccountRequestWaitPeriod(unsigned waitPeriodMs);
