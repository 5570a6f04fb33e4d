// A private X server for the GUI tests.
//
// Linking xvfb_env.cpp into a test program registers a GoogleTest global
// environment that starts Xvfb on a free display number (Xvfb picks it and
// reports it through -displayfd), points DISPLAY at it before the first test
// and stops it after the last. The server dies with the test process even
// when the test crashes (parent-death signal). Clients of any local uid may
// connect (no access control), so programs run as another user in a test
// reach it too.
#pragma once

#include <string>

namespace xvfb {

// ":N" of the running server, empty while none runs.
const std::string& Display();

// The display number N.
int DisplayNumber();

}  // namespace xvfb
