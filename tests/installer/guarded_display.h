// A private X server with access control, for the tests of the display
// grant: an Xvfb that admits a client by the key in a cookie file
// (MIT-MAGIC-COOKIE-1) or by the server-interpreted entries of its access
// list, as a desktop's X server or a Wayland compositor's XWayland does.
//
// The test owns the object; the server is killed when it goes (and with the
// test process, through the parent-death signal). The test process itself
// connects with the key (KeyFile()); Change() runs xhost with it.
// Test thread only.
#pragma once

#include <string>
#include <vector>

#include "tests/support/files.h"

class GuardedDisplay {
 public:
  GuardedDisplay();
  ~GuardedDisplay();
  GuardedDisplay(const GuardedDisplay&) = delete;
  GuardedDisplay& operator=(const GuardedDisplay&) = delete;

  bool ok() const { return pid_ > 0 && !name_.empty(); }
  // ":N"
  const std::string& name() const { return name_; }
  // A key file (readable by everyone) that holds the display's key.
  const std::string& KeyFile() const { return keyFile_; }
  // A key file that holds no key.
  const std::string& EmptyKeyFile() const { return emptyKeyFile_; }

  // Runs "xhost WORD" with the key; true when it exited with status 0.
  bool Change(const std::string& word) const;

  // The access list as xhost prints it, one entry a line (after the line
  // about access control), or "disabled" when access control is off.
  std::vector<std::string> AccessList() const;

  // True when a client of the effective user `uid` (a child process that
  // takes that uid) connects presenting the key file `keyFile`.
  bool Connects(unsigned uid, const std::string& keyFile) const;

 private:
  dvtest::TempFolder folder_{"guarded_display"};
  std::string name_, keyFile_, emptyKeyFile_;
  int pid_ = -1;
};
