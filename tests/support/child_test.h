// Test support: running the current GoogleTest test again in a child process
// started through a launcher (unshare, scripts/sandbox.sh, ...), so that its
// body runs in private namespaces while the outer test only reports.
//
// A runner (tests/settings/private_root.h, tests/deployment/sandbox.h,
// tests/support/private_mounts.h) decides where it is: in the test program as
// started, it starts "<launcher...> <this program> --gtest_filter=<test>"
// with RunChild and answers kChildPassed or kChildFailed; in the child (which
// it recognises by an environment variable it set) it checks and prepares
// the private folders and answers kInside. DV_RUN_INSIDE turns that answer
// into the test's flow: run the body, return, fail or skip.
//
// RunChild forks and waits; the caller owns nothing afterwards. It must be
// called from the test's own thread (the one GoogleTest runs the body on).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dvtest {

enum class Place {
  kInside,       // in the child, private folders prepared: run the body
  kChildPassed,  // the child ran the test and passed
  kChildFailed,  // the child failed, or the inside is not what it must be
  kUnavailable,  // no private namespace can be made here
};

// The running test program's own file (/proc/self/exe); empty when unknown.
std::string SelfPath();
// "--gtest_filter=<suite>.<name>" of the test running now.
std::string CurrentTestFilter();

struct ChildOptions {
  bool quiet = false;  // standard output and error to /dev/null
  // Standard output and error collected here instead (when not null).
  std::string* output = nullptr;
  // Set in the child's environment before the exec.
  std::vector<std::pair<std::string, std::string>> environment;
  // The child gets SIGKILL should this program die first.
  bool dieWithParent = false;
};

// Runs argv (argv[0] searched in PATH) to its end; its wait status, or -1
// when it could not be started.
int RunChild(const std::vector<std::string>& argv, const ChildOptions& options = ChildOptions());
// True for the wait status of a program that exited with 0.
bool ExitedWithZero(int status);

}  // namespace dvtest

// Runs `enterCall` (an expression of type dvtest::Place that may use the
// std::string* dvPlaceMessage for its explanation) and continues the test
// body only for kInside.
#define DV_RUN_INSIDE(enterCall)                                               \
  do {                                                                         \
    std::string dvPlaceText;                                                   \
    std::string* dvPlaceMessage = &dvPlaceText;                                \
    switch (enterCall) {                                                       \
      case ::dvtest::Place::kInside:                                           \
        break;                                                                 \
      case ::dvtest::Place::kChildPassed:                                      \
        return;                                                                \
      case ::dvtest::Place::kChildFailed:                                      \
        FAIL() << dvPlaceText;                                                 \
      case ::dvtest::Place::kUnavailable:                                      \
        GTEST_SKIP() << dvPlaceText;                                           \
    }                                                                          \
  } while (0)
