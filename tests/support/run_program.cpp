/*
 * Starts programs with fork and execv, with no shell and no PATH lookup, so argv[0] must be a
 * path. SpawnProgram hands the caller a pipe carrying the child's standard output. RunProgram uses
 * it to read everything and then reap the child. BackgroundProgram sends output to a file and
 * reaps the child through Wait or its destructor.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace dvtest {

pid_t SpawnProgram(const std::vector<std::string>& argv, int* readFd) {
  if (argv.empty()) return -1;
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the executed program; the copy dup2 makes lacks the
  // flag, so only standard output survives exec.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  // The argument vector is built before fork: the child only execs.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    execv(args[0], args.data());
    // 127 reports a failed execv, as a shell does.
    _exit(127);
  }
  // The parent must close its write end, or its reader would never see end of file.
  close(fds[1]);
  *readFd = fds[0];
  return pid;
}

int RunProgram(const std::vector<std::string>& argv, std::string* out) {
  int fd = -1;
  const pid_t pid = SpawnProgram(argv, &fd);
  if (pid < 0) return -1;
  char buf[4096];
  ssize_t n;
  // Reads until end of file, which comes once every holder of the write end has closed it.
  while ((n = read(fd, buf, sizeof buf)) > 0)
    if (out) out->append(buf, static_cast<std::size_t>(n));
  close(fd);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv,
                                     const std::string& outputPath) {
  if (argv.empty()) return;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // A failed fork leaves pid_ at -1, so started() is false and the destructor does nothing.
  pid_ = fork();
  if (pid_ == 0) {
    // Opened in the child after fork, so the parent keeps no descriptor for the file.
    const int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execv(args[0], args.data());
    _exit(127);
  }
}

BackgroundProgram::~BackgroundProgram() {
  // ended_ prevents killing or waiting for a pid that Wait already reaped.
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int BackgroundProgram::Wait(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      // Example: a child ended by SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return -1;
}

}  // namespace dvtest
