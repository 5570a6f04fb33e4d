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

#include "deployment/deploy_progress.h"
#include "state/install_info.h"

// What PrepareInstallation found.
enum PrepareResult {
  kPrepareOk = 0,
  kPrepareNoServer,  // the parameter block names no server address (logged)
  kPrepareNoInitSystem,  // no init system that can start the service at boot
                         // (DetectInitSystem; logged): nothing is installed
};

// Fills the record's fixed fields from argv[0], the fixed installation
// folder "/root/KVO" (whatever root's home folder is) and the block, runs
// InitVars and LoadComInfo (which shows the alert when its hook is set),
// sets the component URL and the service identifier, and finds the init
// system in charge (kept in the record's initSystem).
PrepareResult PrepareInstallation(int argc, char** argv, const char* params);

// Sets the fixed fields again (the wizard clears the record).
void RestoreFixedFields();

// The folder PrepareInstallation chose.
const std::string& PreparedInstallationFolder();


// DownloadService, WriteSettingsFile of "/root/KVO/com.kvo.connect.service",
// RegisterService and StartRegisteredService with the record's init system
// (deployment/init_system.h), stopping at the first failure (what was
// done before stays). A registration that fails skips the start; a start
// that the init system does not report as running fails too. waitPeriodMs:
// the transport's wait for data (0: its 30-second default). observer (may be null) hears each step as it
// starts and the package's bytes (deployment/deploy_progress.h).
DeployResult DeployInstallation(unsigned waitPeriodMs, DeployObserver* observer = nullptr);

// The deployment after a successful registration as both roads run it: the
// earlier installation is removed first when its removal was chosen
// (RemoveChosenEarlierInstallation, deployment/deployment.h), then
// DeployInstallation. Same arguments and result as DeployInstallation.
DeployResult ReplaceAndDeploy(unsigned waitPeriodMs, DeployObserver* observer = nullptr);
