// Test support: running one test inside a private mount namespace whose
// /root is an empty tmpfs holding only the folder /root/KVO, so that the
// real code can write its fixed paths under /root/KVO without touching the
// machine's own files.
//
// DV_IN_PRIVATE_ROOT() at the top of a test body re-runs that very test in a
// child process of this test program, started through
//   unshare --mount --propagation private
// (or, for a user without the right to do that, additionally with
// --user --map-root-user), and ends the outer test with the child's result.
// In the child the macro mounts the tmpfs, creates /root/KVO and lets the
// body run. Before mounting it checks that it really is in a mount namespace
// other than its parent's. When no namespace can be made the test is skipped
// with a message.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace dvtest {

enum class RootPlace {
  kInside,        // in the private namespace, /root prepared: run the body
  kChildPassed,   // the child ran the test and passed
  kChildFailed,   // the child failed (message says how)
  kUnavailable,   // no private namespace can be made here
};

RootPlace EnterPrivateRoot(std::string* message);

// Reads a whole file; false when it cannot be opened.
bool ReadFile(const std::string& path, std::string* content);
// Writes a whole file (mode 0644); false on failure.
bool WriteFile(const std::string& path, const std::string& content);
// Describes where two byte strings differ, with both in hex around the place.
std::string DescribeDifference(const std::string& expected, const std::string& actual);

}  // namespace dvtest

#define DV_IN_PRIVATE_ROOT()                                                   \
  do {                                                                         \
    std::string dvRootMessage;                                                 \
    switch (::dvtest::EnterPrivateRoot(&dvRootMessage)) {                      \
      case ::dvtest::RootPlace::kInside:                                       \
        break;                                                                 \
      case ::dvtest::RootPlace::kChildPassed:                                  \
        return;                                                                \
      case ::dvtest::RootPlace::kChildFailed:                                  \
        FAIL() << dvRootMessage;                                               \
      case ::dvtest::RootPlace::kUnavailable:                                  \
        GTEST_SKIP() << dvRootMessage;                                         \
    }                                                                          \
  } while (0)
