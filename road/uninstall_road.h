// The standalone removal of DIRoverizo, one sequence for its front ends
// (RunUninstallRoad): whether anything is installed, then the removal and
// the notice to the server, then the outcome. Its steps are here too: the
// wizard's removal pages (gui/uninstall_pages.h) take InstallationPresent
// and RemoveThisInstallation as their actions.
//
// The removal takes this machine's installation whole: the service is
// stopped and unregistered through the init system that registered it
// (systemd unit, OpenRC script, SysV script and its run-level links), the
// installation folder "/root/KVO" goes, and the server is told that the
// computer leaves (the settings file's computer key, to the settings file's
// server or else the one stamped into this installer). A notice that fails
// is reported but does not stop the removal. Run a second time it finds
// nothing and says so. Its log is kUninstallLogPath, outside the folder it
// removes.
//
// Runs as root on one thread (the wizard's pages run the removal on a
// thread of their own); the caller holds the instance lock.
#pragma once

#include <string>

#include "road/install_road.h"  // RoadArguments

// The removal's log, which survives the removal of "/root/KVO".
extern const char kUninstallLogFolder[];  // "/var/log/"
extern const char kUninstallLogName[];    // "diroverizo_uninstall.log"
extern const char kUninstallLogPath[];    // "/var/log/diroverizo_uninstall.log"

// Sends the install log of this run to kUninstallLogPath (making /var/log
// when missing). Called before the first line of a removal run.
void UseUninstallLog();

// Whether anything of an installation is on the machine: a registration
// (unit, OpenRC script, SysV script), the service program or the settings
// file.
bool InstallationPresent();

// How a removal ended.
enum class RemovalEnd {
  kNothingInstalled,       // nothing found: nothing removed, nothing sent
  kRemoved,                // everything removed, the server told (or no
                           // computer to tell it about)
  kRemovedServerNotTold,   // everything removed, the notice failed
  kIncomplete,             // parts of the installation are left
};
struct RemovalOutcome {
  RemovalEnd end = RemovalEnd::kNothingInstalled;
  std::string noticeError;  // kRemovedServerNotTold: the transport's text
};

// Reads the parameter block (the stamped server, for the notice; an
// installer without one still removes, without an alert) and removes the
// installation (never kNothingInstalled). arguments.waitPeriodMs: the
// notice's wait for data (0: 30 s).
RemovalOutcome RemoveThisInstallation(const RoadArguments& arguments);

// What the removal's sequence tells its front end.
class UninstallFrontEnd {
 public:
  virtual ~UninstallFrontEnd() = default;
  // Something is installed and its removal starts.
  virtual void Removing() {}
  // The removal ends with `outcome` (exactly once).
  virtual void Finished(const RemovalOutcome& outcome) = 0;
};

// InstallationPresent, then RemoveThisInstallation, reported to `frontEnd`.
RemovalOutcome RunUninstallRoad(const RoadArguments& arguments, UninstallFrontEnd& frontEnd);
