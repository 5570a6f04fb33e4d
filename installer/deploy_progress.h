// DeployObserver: what the deployment tells whoever shows its progress.
//
// The deployment (installer/install_road.h, installer/deployment.h) calls
// StepStarted as it enters each of its steps, in the order of DeployStep,
// and BytesReceived while the service package arrives. It may stop after any
// step; the steps it did not reach are never announced. The observer is
// called on the thread that runs the deployment, except BytesReceived,
// which comes from the transport's receive thread: an observer must be
// safe to call from both (the deployment never calls it from two threads at
// the same moment, but it does change threads). A null observer is allowed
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
};
