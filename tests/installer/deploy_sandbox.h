// Test support for the deployment tests: running one test inside the sandbox
// of scripts/sandbox.sh (private mount and PID namespaces with fresh /root,
// /etc/init.d, /etc/rc?.d and /run), so that the real code works on its real
// fixed paths without touching this machine's system folders.
//
// DV_IN_DEPLOY_SANDBOX(noDebian) at the top of a test body re-runs that very
// test in a child process started through scripts/sandbox.sh (with
// --no-debian when noDebian is true) and ends the outer test with the
// child's result. Inside, the macro first checks that /root, /etc/init.d and
// /run really are the sandbox's tmpfs mounts, then lets the body run with
// the install log switched on. When no sandbox can be made the test is
// skipped with a message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace deploytest {

enum class Place { kInside, kChildPassed, kChildFailed, kUnavailable };

Place EnterSandbox(bool noDebian, std::string* message);

// Whole-file helpers; ReadFile gives false when the file cannot be opened.
bool ReadFile(const std::string& path, std::string* content);
bool WriteFile(const std::string& path, const std::string& content, int mode = 0644);
bool Exists(const std::string& path);
// Where two byte strings first differ, both shown in hex around the place.
std::string DescribeDifference(const std::string& expected, const std::string& actual);

// The install log's lines ("/root/KVO/KVO/diroverizo_installer.log"), each
// without its time stamp.
std::vector<std::string> LogMessages();
// Index of the first message at or after `from` that contains `text`, or -1.
int FindMessage(const std::vector<std::string>& messages, const std::string& text, int from = 0);

// A fresh folder below /tmp (removed by the destructor).
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a shell command line (fixture building only); its exit status.
int Shell(const std::string& line);

// The entries of a folder, sorted ("." and ".." left out); empty when the
// folder cannot be read.
std::vector<std::string> ListFolder(const std::string& path);

// Processes named `name` (by /proc/<pid>/comm) in this PID namespace.
std::vector<int> ProcessesNamed(const std::string& name);
// Waits up to `ms` for no process named `name` to remain.
bool WaitNoProcess(const std::string& name, int ms);

}  // namespace deploytest

#define DV_IN_DEPLOY_SANDBOX(noDebian)                                         \
  do {                                                                         \
    std::string dvSandboxMessage;                                              \
    switch (::deploytest::EnterSandbox((noDebian), &dvSandboxMessage)) {       \
      case ::deploytest::Place::kInside:                                       \
        break;                                                                 \
      case ::deploytest::Place::kChildPassed:                                  \
        return;                                                                \
      case ::deploytest::Place::kChildFailed:                                  \
        FAIL() << dvSandboxMessage;                                            \
      case ::deploytest::Place::kUnavailable:                                  \
        GTEST_SKIP() << dvSandboxMessage;                                      \
    }                                                                          \
  } while (0)
