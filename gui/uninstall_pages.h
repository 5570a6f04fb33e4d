// The pages of the wizard's removal of DIRoverizo ("diroverizo-setup
// --uninstall"): the page that asks whether to remove, the page shown while
// the removal runs, the page that says how it ended, and the page that says
// that nothing is installed. The order in which they come is the removal's
// sequence (road/uninstall_road.h); the wizard's front end of that sequence
// (installer/wizard_front_end.h) shows them.
//
// The pages run on the user-interface thread of a toolkit started with
// StartUninstallWindow. The removal runs on a thread of its own
// (road/background_request.h) while a page says that it runs, so the window
// keeps repainting while the service stops and the server is told (bounded
// by the transport's limits). The removal must not touch widgets.
#pragma once

#include "road/uninstall_road.h"  // RemovalOutcome, RemovalJob

// Starts the toolkit with the wizard's frame (argv may be rearranged).
void StartUninstallWindow(int argc, char** argv);

// The line of the page shown while the removal runs.
extern const char kUninstallRunning[];

// Runs `remove` on a thread of its own while a page without buttons says
// that the removal runs, and returns how it ended; on a started toolkit. A
// close through the window manager meanwhile is held back. Without a thread
// the removal runs here.
RemovalOutcome RunRemovalShowingProgress(const RemovalJob& remove);

// The pages, on a started toolkit.
int UninstallQuestionPage();                               // 31 remove, 0 cancel
void UninstallNotInstalledPage();
void UninstallDonePage(RemovalEnd end, const char* logPath);  // removed or incomplete
