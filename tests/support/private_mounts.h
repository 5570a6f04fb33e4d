// Runs one GoogleTest test inside a private mount namespace in which "/root"
// and "/etc/init.d" are empty tmpfs mounts ("/root/KVO" exists, empty), so
// the test may create an earlier installation at the real paths without
// touching the machine's own.
//
// Use at the top of a test body:  if (!InPrivateMounts()) return;
// In the test process this re-runs the current test in a child process
// (`unshare --mount`, the same test program filtered to this test; see
// tests/support/child_test.h) and reports the child's failures together with
// its whole output, and fails too when the child ran no test; in the child
// it returns true and the body runs. Unlike the other runners it never
// skips: the GUI tests need these mounts on every machine they run on.
#pragma once

bool InPrivateMounts();
