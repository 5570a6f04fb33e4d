// Test support: running one test inside a private mount namespace whose
// /root is an empty tmpfs holding only the folder /root/KVO, so that the
// real code can write its fixed paths under /root/KVO without touching the
// machine's own files.
//
// DV_IN_PRIVATE_ROOT() at the top of a test body re-runs that very test in a
// child process of this test program (tests/support/child_test.h), started
// through
//   unshare --mount --propagation private
// (or, for a user without the right to do that, additionally with
// --user --map-root-user), and ends the outer test with the child's result.
// In the child the macro mounts the tmpfs, creates /root/KVO and lets the
// body run. Before mounting it checks that it really is in a mount namespace
// other than its parent's. When no namespace can be made the test is skipped
// with a message.
#pragma once

#include <string>

#include "tests/support/child_test.h"

namespace dvtest {

Place EnterPrivateRoot(std::string* message);

}  // namespace dvtest

#define DV_IN_PRIVATE_ROOT() DV_RUN_INSIDE(::dvtest::EnterPrivateRoot(dvPlaceMessage))
