// Test support: starts a private Xvfb server on a display number that the
// server picks itself (-displayfd), so that tests running side by side never
// fight over a number.
//
// The server's standard streams go to /dev/null and it dies with the test
// process (PR_SET_PDEATHSIG). The caller owns the process: it stops it with
// StopXvfb (or lets it die with the process). Single-threaded use.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dvtest {

// Starts "Xvfb -displayfd FD <arguments>" and waits at most 20 s for the
// number it reports. Returns the display name (":N") and sets *pid, or an
// empty name (and *pid -1) when the server could not be started or named no
// display in time.
std::string StartXvfb(const std::vector<std::string>& arguments, pid_t* pid);

// Ends a server of StartXvfb (SIGTERM, then reaps it); nothing for pid <= 0.
void StopXvfb(pid_t pid);

}  // namespace dvtest
