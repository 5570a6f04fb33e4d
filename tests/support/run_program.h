// Test support: runs a program directly (fork and exec, no shell) and
// collects its standard output; its standard error stays the test's. The
// caller owns the pipe's read end that SpawnProgram hands out and must wait
// for the pid it returns. BackgroundProgram runs one in the background with
// its standard output and error in a file, and owns the child: it kills a
// child that is still running when it goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dvtest {

// Starts argv (argv[0] is a path) with its standard output on a pipe; returns
// the pid and stores the pipe's read end in *readFd, or -1.
pid_t SpawnProgram(const std::vector<std::string>& argv, int* readFd);

// Runs argv to its end; its standard output goes to *out when out is not
// null. Result: the exit status (127 when the program could not be
// executed, like a shell's), or -1 when no process could be started, the
// program was killed by a signal or the wait failed.
int RunProgram(const std::vector<std::string>& argv, std::string* out);

class BackgroundProgram {
 public:
  // Starts argv (argv[0] is a path) with standard output and error written
  // to the file outputPath (made or emptied).
  BackgroundProgram(const std::vector<std::string>& argv, const std::string& outputPath);
  // Kills the program (SIGKILL) and reaps it when it has not ended.
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // Exit status (128 + the signal number when a signal ended it), or -1
  // when the program did not end within `ms`.
  int Wait(int ms);

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

}  // namespace dvtest
