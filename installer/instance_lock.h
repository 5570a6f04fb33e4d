// One installer at a time: an exclusive lock (flock) on a file in /run,
// held from before the first change for as long as its holder keeps it.
//
// The lock is a value: TakeInstanceLock fills an InstanceLockHold, which owns
// the open descriptor that carries the lock, and the lock is released when
// that object goes (the caller keeps it for its whole run: the wizard's roads
// as root, the unattended installation or removal). A second installer that
// finds the lock taken says that another installation is running (an alert
// in the wizard, its own exit status in the unattended mode) and changes
// nothing. The lock also goes with the process: the kernel releases it when
// the installer ends, however it ends, so a crashed installer never blocks
// the next one. The descriptor is close-on-exec: the programs the installer
// runs (the service among them) do not keep the lock.
//
// An InstanceLockHold is used from the thread that made it; it can be moved,
// not copied.
#pragma once

// The lock file of the installer.
extern const char kInstanceLockPath[];  // "/run/diroverizo-setup.lock"

enum InstanceLock {
  kLockHeld = 0,  // this process holds the lock now (or held it already)
  kLockBusy,      // another process holds it
  kLockFailed,    // the file cannot be opened or locked (logged); the caller
                  // goes on without the lock
};

// The held lock: the descriptor of the lock file while the lock is held,
// closed (which releases the lock) when the object goes.
class InstanceLockHold {
 public:
  InstanceLockHold() = default;
  ~InstanceLockHold();
  InstanceLockHold(InstanceLockHold&& other) noexcept;
  InstanceLockHold& operator=(InstanceLockHold&& other) noexcept;
  InstanceLockHold(const InstanceLockHold&) = delete;
  InstanceLockHold& operator=(const InstanceLockHold&) = delete;

  bool Held() const { return m_fd >= 0; }

 private:
  friend InstanceLock TakeInstanceLock(InstanceLockHold* hold, const char* path);
  void Release();

  int m_fd = -1;
};

// Takes the lock on `path` without waiting into *hold, which keeps it until
// it goes. A hold that already has the lock: kLockHeld, nothing else done.
InstanceLock TakeInstanceLock(InstanceLockHold* hold, const char* path = kInstanceLockPath);
