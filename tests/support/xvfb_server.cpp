/*
 * Starts Xvfb with -displayfd pointing at a pipe's write end, then reads the display number the
 * server writes there one character at a time until a newline. A failure at any step returns an
 * empty name with *pid at -1, and a child that was already started is stopped first.
 */
#include "tests/support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace dvtest {

std::string StartXvfb(const std::vector<std::string>& arguments, pid_t* pid) {
  *pid = -1;
  int fds[2];
  // No O_CLOEXEC here: the child must keep the write end open across exec, because its number is
  // passed on the command line.
  if (pipe(fds) != 0) return "";
  // The argument vector is made before the fork: the child only execs.
  const std::string fd = std::to_string(fds[1]);
  std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str()};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return "";
  }
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execvp("Xvfb", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  // Closing the parent's copy lets read see end of file when the child exits without writing a
  // number.
  close(fds[1]);
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    // Stops and reaps a server that printed nothing within 20 s, so no child is left behind.
    StopXvfb(child);
    return "";
  }
  *pid = child;
  return ":" + number;
}

void StopXvfb(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace dvtest
