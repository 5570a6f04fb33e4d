#include "private_mounts.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kMarker[] = "DV_GUI_PRIVATE_MOUNTS";

// Mounts the private trees, then runs the test program given as "$0 $@".
const char kMountScript[] =
    "set -e; mount --make-rprivate / ; "
    "mount -t tmpfs dvroot /root; mkdir -p /root/KVO; "
    "mount -t tmpfs dvinit /etc/init.d; "
    "exec \"$0\" \"$@\"";

std::string SelfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  return buf;
}

}  // namespace

bool InPrivateMounts() {
  if (std::getenv(kMarker)) return true;
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::string self = SelfPath();
  if (self.empty()) {
    ADD_FAILURE() << "cannot find the test program";
    return false;
  }

  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    setenv(kMarker, "1", 1);
    setenv("HOME", "/root", 1);
    const char* argv[] = {"unshare", "--mount", "sh", "-c", kMountScript, self.c_str(),
                          filter.c_str(), nullptr};
    execvp(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  close(out[1]);
  std::string output;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test failed in its private mount namespace:\n"
      << output;
  // A filter that matches nothing also exits with 0.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  }
  return false;
}
