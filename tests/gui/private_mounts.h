// Runs one GoogleTest test inside a private mount namespace in which "/root"
// and "/etc/init.d" are empty tmpfs mounts ("/root/KVO" exists, empty), so
// the test may create an earlier installation at the real paths without
// touching the machine's own.
//
// Use at the top of a test body:  if (!InPrivateMounts()) return;
// In the test process this re-runs the current test in a child process
// (`unshare --mount`, the same test program filtered to this test) and
// reports the child's failures; in the child it returns true and the body
// runs.
#pragma once

bool InPrivateMounts();
