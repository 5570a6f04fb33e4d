// The deployment's progress and result: DeployObserver, what the deployment
// tells whoever shows its progress; DeployResult, how it ended, and its name
// for the log; and DeployProgress, what a window knows of it.
//
// The deployment (road/install_road.h, deployment/deployment.h) calls
// StepStarted as it enters each of its steps, in the order of DeployStep,
// BytesReceived while the service package arrives, and DownloadFinished with
// the transport's result (a DL_* code of net/download.h) once the package
// request has ended. It may stop after any step; the steps it did not reach
// are never announced. The observer is called on the thread that runs the
// deployment (the transport runs there too). A null observer is allowed
// wherever one is taken and means nobody watches.
#pragma once

enum DeployStep : int {
  kStepDownload = 0,  // asking the server for the service package
  kStepUnpack,        // unzipping it and placing the program
  kStepSettings,      // writing the settings file
  kStepScript,        // writing and registering the init script
  kStepStart,         // starting the service
  kStepCount
};

class DeployObserver {
 public:
  virtual ~DeployObserver() = default;
  virtual void StepStarted(DeployStep step) = 0;
  // received: bytes of the server's answer so far (headers included).
  virtual void BytesReceived(long received) = 0;
  // result: DL_OK, or why the package did not arrive (DL_DIGEST_MISMATCH
  // when it arrived but is not the published one).
  virtual void DownloadFinished(int result) { (void)result; }
};

// How the deployment after a successful registration ended
// (DeployInstallation, road/install_road.h).
enum DeployResult {
  kDeployOk = 0,
  kDeployDownloadFailed,  // "Error!" on standard output, logged
  kDeploySettingsFailed,  // "Error:Creation XML File Fail" logged; no script
  kDeployStartFailed,     // no init script in place, or no service running
                          // after its start (logged)
  kDeployLabelFailed,     // SELinux enforces and the program could not be
                          // labelled for init to execute: not started (logged)
};

// The result's name for the install log ("ok", "download failed", "settings
// failed", "start failed", "SELinux label failed"); "unknown deployment result" for a value outside
// the enumeration. A static text, never null.
const char* DeployResultName(int result);

// What the user-interface thread knows of a deployment that runs on
// BackgroundDeployment's thread (deployment/background_deploy.h).
struct DeployProgress {
  int step = -1;          // the step being done (DeployStep), -1 before any
  long bytes = 0;         // package bytes received so far
  int transport = 0;      // the package request's result (DL_*), 0 until it ends
  bool finished = false;  // the job has returned
  DeployResult result = kDeployOk;  // its result, once finished
};
