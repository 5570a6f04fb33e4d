#include "tests/support/private_mounts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/child_test.h"

namespace {

const char kMarker[] = "DV_GUI_PRIVATE_MOUNTS";

// Mounts the private trees, then runs the test program given as "$0 $@".
// The checkout and the test program's folder stay reachable when they lie
// below /root (scripts/keep_visible.sh binds them back).
const char kMountScript[] =
    "set -e; mount --make-rprivate / ; "
    "\"$DV_KEEP_VISIBLE_SCRIPT\" -- sh -c '"
    "mount -t tmpfs dvroot /root; mkdir -p /root/KVO; "
    "mount -t tmpfs dvinit /etc/init.d'; "
    "exec \"$0\" \"$@\"";

}  // namespace

bool InPrivateMounts() {
  if (std::getenv(kMarker)) return true;
  std::string self = dvtest::SelfPath();
  if (self.empty()) {
    ADD_FAILURE() << "cannot find the test program";
    return false;
  }
  std::string output;
  dvtest::ChildOptions child;
  child.output = &output;
  std::string programFolder = self.substr(0, self.rfind('/'));
  child.environment = {{kMarker, "1"},
                       {"HOME", "/root"},
                       {"DV_KEEP_VISIBLE_SCRIPT", std::string(DV_SOURCE_DIR) + "/scripts/keep_visible.sh"},
                       {"DV_KEEP_VISIBLE", std::string(DV_SOURCE_DIR) + "\n" + programFolder}};
  int status = dvtest::RunChild(
      {"unshare", "--mount", "sh", "-c", kMountScript, self, dvtest::CurrentTestFilter()}, child);
  EXPECT_TRUE(dvtest::ExitedWithZero(status))
      << "the test failed in its private mount namespace:\n"
      << output;
  // A filter that matches nothing also exits with 0.
  if (dvtest::ExitedWithZero(status)) {
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  }
  return false;
}
