// Test doubles of SELinux for the deployment's and the road's tests, inside
// the sandbox (tests/deployment/sandbox.h) only: a fake
// /sys/fs/selinux/enforce (a tmpfs over /sys/fs in the sandbox's own mount
// namespace) and stand-in semanage, restorecon and chcon programs first in
// PATH that record their arguments. On the test's thread.
#pragma once

#include <string>
#include <vector>

#include "tests/support/files.h"

namespace deploytest {

// The mode the installer reads: null for SELinux off (no enforce file), "0"
// permissive, "1" enforcing. Adds a test failure when it cannot be set.
void SetSelinuxMode(const char* enforce);

// Stand-ins first in PATH for the object's lifetime; each records "NAME
// ARGS" and exits with 1 when `fails` is among its arguments. Hide() makes a
// program of the system folders missing (an empty file bound over it) until
// the object goes.
class SelinuxTools {
 public:
  SelinuxTools();
  ~SelinuxTools();
  SelinuxTools(const SelinuxTools&) = delete;
  SelinuxTools& operator=(const SelinuxTools&) = delete;

  void Add(const std::string& name, const std::string& fails = "-");
  void Hide(const std::string& name);
  std::vector<std::string> calls() const;

 private:
  dvtest::TempFolder bin_;
  std::string calls_;
  std::string saved_;
  std::vector<std::string> hidden_;
};

}  // namespace deploytest
