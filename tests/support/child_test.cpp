/*
 * Runs programs as children for tests. SelfPath names this test binary, and CurrentTestFilter
 * gives a gtest filter argument selecting the running test. RunChild forks and execs with an
 * adjusted environment, optionally collects the child's combined stdout and stderr through a pipe,
 * then waits and returns the wait status.
 */
#include "tests/support/child_test.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace dvtest {

std::string SelfPath() {
  char buf[4096] = {};
  // readlink does not terminate the text, so only n bytes are taken; a failure gives an empty
  // string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string CurrentTestFilter() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a test, "-*" excludes every test.
  if (info == nullptr) return "--gtest_filter=-*";
  return std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
}

int RunChild(const std::vector<std::string>& args, const ChildOptions& options) {
  if (args.empty()) return -1;
  // Everything the child needs (arguments, environment, descriptors) is
  // built before the fork: between fork and exec the child only moves
  // descriptors and sets its parent-death signal.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& var : options.environment)
      replaced = replaced || entry.compare(0, var.first.size() + 1, var.first + "=") == 0;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& var : options.environment) env.push_back(var.first + "=" + var.second);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  // O_CLOEXEC closes the originals at exec; only the copies on 1 and 2 stay open in the child.
  if (options.output != nullptr && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const int devNull =
      options.output == nullptr && options.quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    if (pipeFds[0] >= 0) {
      close(pipeFds[0]);
      close(pipeFds[1]);
    }
    if (devNull >= 0) close(devNull);
    return -1;
  }
  if (pid == 0) {
    const int outFd = options.output != nullptr ? pipeFds[1] : devNull;
    if (outFd >= 0) {
      dup2(outFd, 1);
      dup2(outFd, 2);
    }
    // Should this test program die, the child dies with it (a launcher that
    // kills its own children on exit takes everything inside along).
    if (options.dieWithParent) prctl(PR_SET_PDEATHSIG, SIGKILL);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (devNull >= 0) close(devNull);
  if (options.output != nullptr) {
    // The parent's write end must be closed, or read never returns 0.
    close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    // The child's output is drained before waiting, so a child writing more than the pipe holds
    // cannot block forever. EINTR is retried; any other read error ends the capture.
    while ((n = read(pipeFds[0], buf, sizeof buf)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      options.output->append(buf, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // -1 on a real waitpid failure, which ExitedWithZero counts as failure.
    if (errno != EINTR) return -1;
  }
  return status;
}

// -1 is rejected explicitly, since RunChild uses it for failures that have no wait status.
bool ExitedWithZero(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace dvtest
