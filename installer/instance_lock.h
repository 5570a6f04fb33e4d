// One installer at a time: an exclusive lock (flock) on a file in /run,
// held from before the first change until the process ends.
//
// A second installer that finds the lock taken says that another
// installation is running (an alert in the wizard, its own exit status in
// the unattended mode) and changes nothing. The lock goes with the process:
// the kernel releases it when the installer ends, however it ends, so a
// crashed installer never blocks the next one. The descriptor is
// close-on-exec: the programs the installer runs (the service among them)
// do not keep the lock.
#pragma once

// The lock file of the installer.
extern const char kInstanceLockPath[];  // "/run/diroverizo-setup.lock"

enum InstanceLock {
  kLockHeld = 0,  // this process holds the lock now (or held it already)
  kLockBusy,      // another process holds it
  kLockFailed,    // the file cannot be opened or locked (logged); the caller
                  // goes on without the lock
};

// Takes the lock on `path` without waiting; kept until the process ends.
InstanceLock TakeInstanceLock(const char* path = kInstanceLockPath);
