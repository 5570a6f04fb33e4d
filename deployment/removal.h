// Removal of an installation: the notice to the server that the computer
// leaves, and the removal of the service, its init script and its folder,
// either of this machine's installation as a whole (UninstallationProcess)
// or of an earlier installation before a new one (when the wizard's
// previous-version page or --replace chose it, the road runs it once the new
// computer is registered, right before the download).
//
// Every operation reads its paths and names from the installation record
// (state/installation_record.h); external programs run through
// deployment/run_command.h, each logged with its exit status.
#pragma once

#include <string>

#include "deployment/service_stop.h"
#include "state/installation_record.h"

// Tells the server that this computer leaves, stops the service and removes
// its registrations through the init systems that made them
// (RemoveServiceRegistrations, deployment/init_system.h), stops what of
// the service still runs (StopService, deployment/service_stop.h: its own
// process only, never another user's process of the same name), deletes the
// process-id file and the installation folder. The notice names the
// settings file's computer key and goes to the settings file's server
// ("Host"), else to the stamped one.
// waitPeriodMs as for DownloadService.
void UninstallationProcess(InstallationRecord& info);
void UninstallationProcess(InstallationRecord& info, unsigned waitPeriodMs);
// The same when this run has registered the computer again before the
// removal: no notice is sent when the settings file's key is
// `keptComputerId` (the server kept the earlier computer's identifier for
// the new registration; the notice would drop the computer of the
// installation that follows). Null or empty: as above.
void UninstallationProcess(InstallationRecord& info, unsigned waitPeriodMs, const char* keptComputerId);

// What a removal did.
struct RemovalReport {
  bool noticeTried = false;  // the settings file named a computer to notify
  int noticeResult = 0;      // then the notice's transport result (DL_*)
  std::string computerId;    // the computer notified
  bool complete = false;     // no registration, run-level link,
                             // installation folder or running service
                             // process is left
};
// UninstallationProcess with its report; stopWaitMs: StopService's wait
// after SIGTERM.
RemovalReport RemoveInstallation(InstallationRecord& info, unsigned waitPeriodMs,
                                 const char* keptComputerId,
                                 unsigned stopWaitMs = kServiceStopWaitMs);
// The removal of an earlier installation that the wizard's previous-version
// page and the unattended --replace both run (deployment/removal.cpp), on
// the installation's own record: sets the record's service and script
// names for its installation folder, stops the service of that folder
// (StopService), runs UninstallationProcess on "/root/KVO" (with
// `keptComputerId`, the computer this run registered, as the kept one; may
// be null) and leaves the record's installation folder as it found it.
void RemoveEarlierInstallation(InstallationRecord& record, const char* keptComputerId,
                               unsigned waitPeriodMs);

// The two operations on the machine that the removal of an earlier
// installation runs, in this order: stopping its service and removing it.
// RealRemovalOperations() gives StopService (deployment/service_stop.h)
// and UninstallationProcess above; tests hand in their own.
struct RemovalOperations {
  ServiceStop (*stopService)(InstallationRecord& info);
  void (*uninstall)(InstallationRecord& info, unsigned waitPeriodMs, const char* keptComputerId);
};
const RemovalOperations& RealRemovalOperations();
// RemoveEarlierInstallation with `operations` in place of the real ones.
void RemoveEarlierInstallation(InstallationRecord& record, const char* keptComputerId,
                               unsigned waitPeriodMs, const RemovalOperations& operations);

// The removal notice's path on the server (its URL is the server's target
// Url of it): "main/execute.asp?" followed by "c=1&k=<computerId>" encrypted
// under the default password, as upper-case hex.
std::string RemovalNoticePath(const char* computerId);
