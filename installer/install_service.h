// The installation road: what the installer does once it runs as root.
//
// InstallService fills the installation record (installInfo), reads the
// embedded parameter block, runs the wizard and, when the user pressed
// Finish, downloads and places the service, writes its settings file, writes
// and registers the init script and starts the service. A failure ends the
// road where it happens; what was done before stays (there is no rollback):
//   no server address in the block   the connection-node alert; result 1
//   wizard left without Finish       nothing installed; result 1
//   download or unpack failed        "Error!" on standard output; result 0
//   settings file not written        log line "Error:Creation XML File Fail";
//                                    no script, no start; result 1
//   no init script in place, or no   a log line "Error:..."; result 1
//   service running after the start
//   no init system that starts      the front end's noInitSystem alert;
//   services at boot                 nothing installed; result 1
// The installation folder is "/root/KVO", whatever root's home folder is.
//
// The record's texts set here point to storage that lives until the process
// ends. Runs on the user-interface thread. After Finish the deployment runs
// on a thread of its own while the front end shows its steps and then its
// outcome; the road returns when the user has closed it.
//
// The road has no window of its own: the front end (the wizard and the
// outcome page) is handed in. The installer passes the real one
// (installer/wizard_front_end.h); tests pass stand-ins.
#pragma once

#include "deployment/background_deploy.h"  // BackgroundDeployment::Job
#include "deployment/deploy_progress.h"    // DeployResult
#include "road/install_road.h"

// What the road shows: both functions are set and run on the calling thread.
struct InstallFrontEnd {
  // The wizard: 999 when the user pressed Finish, 0 when it was left
  // without. `folder` is the installation folder the road chose; a removal
  // of an earlier installation is chosen through deployment/removal.h.
  int (*wizard)(int argc, char** argv, const char* params, const char* folder);
  // Runs `job` (with waitPeriodMs) while its progress and then its outcome
  // are shown, until the user closes it; returns the job's result.
  DeployResult (*outcome)(BackgroundDeployment::Job job, unsigned waitPeriodMs);
  // Says that no init system of this machine can start the service at boot
  // and that nothing was installed (may be null: the log line only).
  void (*noInitSystem)(int argc, char** argv) = nullptr;
};

// The road with `frontEnd`, the transport's wait for data set to
// waitPeriodMs (0: its 30-second default). main does not use the result.
int InstallService(int argc, char** argv, const char* params, unsigned waitPeriodMs,
                   const InstallFrontEnd& frontEnd);
