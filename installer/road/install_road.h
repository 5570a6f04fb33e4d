// The steps of the installation road that the wizard and the unattended mode
// share: the record's fixed fields and the server address before any page or
// request, and the deployment once the account and the computer are
// registered (download, settings file, init script, start).
//
// Both roads run them on one thread; they fill the global installation
// record (installInfo) and read the shared globals. The record's texts set
// here point to storage that lives until the process ends.
#pragma once

#include <string>

#include "installer/deploy/deploy_progress.h"
#include "installer/state/install_info.h"  // InstallationFolderFor

// What PrepareInstallation found.
enum PrepareResult {
  kPrepareOk = 0,
  kPrepareBadHome,   // root's home folder in the password database is not
                     // an absolute path (printed and logged)
  kPrepareNoServer,  // the parameter block names no server address (logged)
};

// Fills the record's fixed fields from argv[0], root's home folder
// (RootHomeFolder, not HOME) and the block, runs
// InitVars and LoadComInfo (which shows the alert when its hook is set), and
// sets the component URL and the service identifier.
PrepareResult PrepareInstallation(int argc, char** argv, const char* params);

// Sets the fixed fields again (the wizard clears the record).
void RestoreFixedFields();

// The folder PrepareInstallation chose.
const std::string& PreparedInstallationFolder();


// DownloadService, xRegCreateDoc of "/root/KVO/com.kvo.connect.service",
// CreateServiceScript and StartService, stopping at the first failure (what
// was done before stays). An init script that is not in place afterwards
// skips the start; a start after which ServiceRunning is false fails too. waitPeriodMs: the transport's wait for data (0:
// its 30-second default). observer (may be null) hears each step as it
// starts and the package's bytes (installer/deploy/deploy_progress.h).
DeployResult DeployInstallation(unsigned waitPeriodMs, DeployObserver* observer = nullptr);

// The deployment after a successful registration as both roads run it: the
// earlier installation is removed first when its removal was chosen
// (RemoveChosenEarlierInstallation, installer/deploy/deployment.h), then
// DeployInstallation. Same arguments and result as DeployInstallation.
DeployResult ReplaceAndDeploy(unsigned waitPeriodMs, DeployObserver* observer = nullptr);
