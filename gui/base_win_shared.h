// What the files of the window toolkit (BaseWin, gui/base_win.h) share
// among themselves and with nothing else: the look InitGUI sets, the
// window's title and the small helpers of text that the set-up, the
// builders and the event loop all use.
//
// The toolkit is one class implemented in three files by role:
// base_win_setup.cpp (the toolkit's start, the main window, its frame and
// images, the window manager's close), base_win_builders.cpp (the page's
// heading, rows, labels, fields, lists, buttons and message dialogs) and
// base_win_events.cpp (the keyboard conventions, the first focus, the page's
// event loop and its ends). Only those files include this header. Everything
// here is set by InitGUI on the user-interface thread and read on it.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "gui/scaled_look.h"

// The window's title and icon name ("DIRoverizo Setup").
extern const char kWindowTitle[];

// The fonts and the scale of the windows, set once by InitGUI. Process-wide
// because there is one main window per process and the toolkit's builders
// and callbacks (which carry no user data for it) all draw with it;
// user-interface thread only.
extern ScaledLook windowLook;

// In the wizard's frame, gives the page area back its fixed height, which
// it gives up whenever its contents change size (see Show, SetLabelText).
void KeepPageAreaHeight();

// Whether the labels' widths are counted in columns by FitToColumns: with
// Motif's default core font at 96 dpi every character already is one column
// wide, and the window is left exactly as the toolkit lays it out.
bool ColumnsFitted();

inline const char* OrEmpty(const char* s) { return s ? s : ""; }
