// A page on the screen while its front end waits for a job that runs on a
// thread of its own (the account request of a registration page): the page
// shows kMsgContacting at the start of its button row, the window shows a
// busy cursor, and Next, Back and the page's controls are greyed; Cancel
// stays usable and has the keyboard focus. The window's events are
// processed all the while (it repaints, and keys act at once on Cancel
// instead of waiting to be replayed). The job's end ends the wait, and so
// does anything that ends the page (Cancel, the window manager's close):
// the caller then abandons the job. Afterwards the page is as before the
// wait (its look and its focus).
//
// The job and its thread are the caller's (installer/wizard_front_end.h
// runs the account request of road/background_request.h): this file knows
// only the pipe that says the job has ended and a question whether it has.
//
// Preconditions: the user-interface thread; the page has been run
// (BaseWin::Run) and is still on the screen.
#pragma once

#include <functional>

#include "gui/base_win.h"

// The status line while a request runs.
extern const char kMsgContacting[];  // "Contacting the DIRoverizo server..."

// Whether the wizard's window is up (the toolkit started and its main
// window realized), so that a page can wait while a job runs elsewhere.
bool WindowUp();

// Processes the window's events with `page` busy as described above until
// `ended` returns true (it is asked each time `notifyFd` becomes readable)
// or the page ends (its m_done, set by Cancel or the window manager's
// close; m_result then says how). True when the job ended first. `page` is
// the page being shown (currentWin) while the wait lasts.
bool WaitWhileBusy(BaseWin* page, int notifyFd, const std::function<bool()>& ended);
