// The wizard's removal of DIRoverizo ("diroverizo-setup --uninstall"): the
// page that asks whether to remove, the removal, and the page that says
// how it ended; or, without an installation, the page that says so.
//
// The removal itself is handed in (UninstallActions): the installer passes
// the one the unattended --uninstall runs too (road/uninstall_road.h);
// tests and screenshots pass their own. The pages run on the user-interface
// thread; the removal runs on a thread of its own
// (road/background_request.h) while a page says that it runs, so
// the window keeps repainting while the service stops and the server is
// told (bounded by the transport's limits). The removal must not touch
// widgets.
#pragma once

// How a removal ended.
enum class UninstallOutcome {
  kRemoved,               // everything removed, the server told (or no
                          // computer to tell it about)
  kRemovedServerNotTold,  // everything removed, the notice failed
  kIncomplete,            // parts of the installation are left
};

struct UninstallActions {
  bool (*installed)();          // whether anything of DIRoverizo is installed
  UninstallOutcome (*remove)(); // removes it
  const char* logPath;          // where the removal's log goes
};

// What the pages ended with.
enum class UninstallPagesResult {
  kNothingInstalled,  // the not-installed page was shown
  kCancelled,         // the user did not confirm: nothing changed
  kRemoved,           // the removal ran; *outcome holds how it ended
};

// Starts the toolkit with the wizard frame and runs the pages.
UninstallPagesResult RunUninstallPages(int argc, char** argv, const UninstallActions& actions,
                                       UninstallOutcome* outcome);

// The line of the page shown while the removal runs.
extern const char kUninstallRunning[];

// Runs remove on a thread of its own while a page without buttons says that
// the removal runs, and returns how it ended; on a started toolkit. A close
// through the window manager meanwhile is held back. Without a thread the
// removal runs here.
UninstallOutcome RunRemovalShowingProgress(UninstallOutcome (*remove)());

// The pages alone, on a started toolkit (screenshots, tests).
int UninstallQuestionPage();                               // 31 remove, 0 cancel
void UninstallNotInstalledPage();
void UninstallDonePage(UninstallOutcome outcome, const char* logPath);
