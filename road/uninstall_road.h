// The standalone removal of DIRoverizo, one sequence for its front ends
// (RunUninstallRoad): whether anything is installed, the front end's
// confirmation, then the removal and the notice to the server while the
// front end shows it, then the outcome. The unattended mode
// (installer/unattended_uninstall.h) and the wizard's removal pages
// (installer/wizard_front_end.h over gui/uninstall_pages.h) implement
// UninstallFrontEnd.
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

#include <functional>
#include <string>

#include "deployment/init_system.h"  // InstallationPresent
#include "road/install_road.h"  // RoadArguments
#include "util/installation_layout.h"

// The removal's log, which survives the removal of "/root/KVO".
inline constexpr const char* kUninstallLogFolder = kStandardLayout.uninstallLogFolder;
inline constexpr const char* kUninstallLogName = kStandardLayout.uninstallLogName;
inline constexpr const char* kUninstallLogPath = kStandardLayout.uninstallLogPath;

// Where a removal run logs.
enum class UninstallLogPlace {
  kUninstallLog,  // kUninstallLogPath
  kInstallLog,    // kUninstallLogPath is a link or not a regular file: the
                  // install log in kLogFolder (util/log.h), which says so
};
// Sends the install log of this run to kUninstallLogPath (making /var/log
// when missing), a private log (LogAccess::kPrivate: 0600, root's alone,
// never written through a link; it names the computer the notice was
// about). Something at that path that is not a regular file (a link) is
// left untouched, and the run logs to the install log instead, with a line
// saying why. Called before the first line of a removal run.
UninstallLogPlace UseUninstallLog();

// (Whether anything of an installation is on the machine, InstallationPresent,
// is answered in deployment/init_system.h.)

// How a removal ended.
enum class RemovalEnd {
  kNothingInstalled,       // nothing found: nothing removed, nothing sent
  kRemoved,                // everything removed, the server told (or no
                           // computer to tell it about)
  kRemovedServerNotTold,   // everything removed, the notice failed
  kIncomplete,             // parts of the installation are left
  kCancelled,              // the front end did not confirm: nothing changed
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

// The removal itself, as the sequence hands it to its front end.
using RemovalJob = std::function<RemovalOutcome()>;

// What the removal's sequence asks of its front end and tells it, on the
// sequence's thread, in this order: ConfirmRemoval and Remove only when
// something is installed, Remove only when confirmed, and Finished exactly
// once on every way out.
class UninstallFrontEnd {
 public:
  virtual ~UninstallFrontEnd() = default;
  // Something is installed: whether to remove it now (the default: yes).
  virtual bool ConfirmRemoval() { return true; }
  // Runs `removal` while the front end shows that it runs, and returns its
  // outcome (the default runs it on the calling thread).
  virtual RemovalOutcome Remove(const RemovalJob& removal) { return removal(); }
  // The removal ends with `outcome`.
  virtual void Finished(const RemovalOutcome& outcome) = 0;
};

// InstallationPresent, the front end's confirmation, then
// RemoveThisInstallation through the front end's Remove; the outcome is
// reported to Finished and returned.
RemovalOutcome RunUninstallRoad(const RoadArguments& arguments, UninstallFrontEnd& frontEnd);
