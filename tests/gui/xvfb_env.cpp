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

namespace xvfb {
namespace {

std::string g_display;
int g_number = -1;
pid_t g_pid = -1;

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      int devnull = open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      char fd[16];
      snprintf(fd, sizeof fd, "%d", fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-ac", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    g_pid = pid;
    std::string got;
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) break;
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      got += c;
    }
    close(fds[0]);
    ASSERT_FALSE(got.empty()) << "Xvfb did not report a display";
    g_number = atoi(got.c_str());
    g_display = ":" + got;
    setenv("DISPLAY", g_display.c_str(), 1);
  }

  void TearDown() override {
    if (g_pid > 0) {
      kill(g_pid, SIGTERM);
      int status = 0;
      waitpid(g_pid, &status, 0);
      g_pid = -1;
    }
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
