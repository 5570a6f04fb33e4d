// The wizard's removal of DIRoverizo ("diroverizo-setup --uninstall"): the
// page that asks whether to remove, the removal, and the page that says
// how it ended; or, without an installation, the page that says so.
//
// The removal itself is handed in (UninstallActions): the installer passes
// the one the unattended --uninstall runs too (installer/uninstall_road.h);
// tests and screenshots pass their own. Everything, the removal included,
// runs on the user-interface thread: between the question and the closing
// page the window waits for the removal (the server's notice is bounded by
// the transport's limits).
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

// The pages alone, on a started toolkit (screenshots, tests).
int UninstallQuestionPage();                               // 31 remove, 0 cancel
void UninstallNotInstalledPage();
void UninstallDonePage(UninstallOutcome outcome, const char* logPath);
