/*
 * Starts one Xvfb for the whole test program from a GoogleTest global environment registered at
 * static initialisation, and keeps its display name, number and process id in file-level globals
 * that Display() and DisplayNumber() read; teardown stops the server and resets all three, so both
 * report no server afterwards.
 */
#include "tests/gui/xvfb_env.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/xvfb_server.h"

namespace xvfb {
namespace {

std::string g_display;
int g_number = -1;
pid_t g_pid = -1;

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_display = dvtest::StartXvfb(
        {"-screen", "0", "1024x768x24", "-nolisten", "tcp", "-ac", "-noreset"}, &g_pid);
    ASSERT_FALSE(g_display.empty()) << "Xvfb did not report a display";
    // Skips the leading colon, so ":3" gives 3.
    g_number = atoi(g_display.c_str() + 1);
    setenv("DISPLAY", g_display.c_str(), 1);
  }
  void TearDown() override {
    dvtest::StopXvfb(g_pid);
    g_pid = -1;
    g_display.clear();
    g_number = -1;
  }
};

::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace

const std::string& Display() { return g_display; }
int DisplayNumber() { return g_number; }

}  // namespace xvfb
