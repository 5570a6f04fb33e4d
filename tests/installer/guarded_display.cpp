/*
 * Runs a private Xvfb that admits clients by a cookie key and lets a test query and change its
 * access control. The constructor writes one key into both the server's auth file and a client key
 * file, then starts the server. It sets the display name only once every step has succeeded, so
 * ok() stays false after any failure. Change and AccessList run xhost as a client holding that
 * key. Connects tries a connection from a child process running as another uid.
 */
#include "tests/installer/guarded_display.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/run_program.h"
#include "tests/support/xvfb_server.h"

namespace {

// The one key for both files: a client is admitted only when its key file holds the same key the
// server loaded.
const char kKey[] = "5f2d9c0e7a14b3866d0c2e91f4a7b853";

}  // namespace

GuardedDisplay::GuardedDisplay() {
  const std::string serverKeys = folder_.Path("server-keys");
  keyFile_ = folder_.Path("key");
  emptyKeyFile_ = folder_.Path("no-key");
  // Other uids used by Connects need search access to this folder to read the key files inside it.
  chmod(folder_.path().c_str(), 0755);
  // xauth adds to existing (empty) files without complaining.
  dvtest::WriteFile(serverKeys, "", 0600);
  dvtest::WriteFile(keyFile_, "", 0644);
  // The server loads every key of its file, whatever display it names.
  if (dvtest::RunProgram({"/usr/bin/xauth", "-q", "-f", serverKeys, "add", ":0", ".", kKey},
                         nullptr) != 0)
    return;
  dvtest::WriteFile(emptyKeyFile_, "", 0644);
  const std::string display = dvtest::StartXvfb(
      {"-auth", serverKeys, "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"}, &pid_);
  if (display.empty()) return;
  if (dvtest::RunProgram({"/usr/bin/xauth", "-q", "-f", keyFile_, "add", display,
                          "MIT-MAGIC-COOKIE-1", kKey},
                         nullptr) != 0)
    return;
  // xauth may leave the file readable by its owner only; Connects needs other uids to read it.
  chmod(keyFile_.c_str(), 0644);
  name_ = display;
}

GuardedDisplay::~GuardedDisplay() {
  dvtest::StopXvfb(pid_);
}

bool GuardedDisplay::Change(const std::string& word) const {
  return dvtest::RunProgram({"/usr/bin/env", "DISPLAY=" + name_, "XAUTHORITY=" + keyFile_,
                             "/usr/bin/xhost", word},
                            nullptr) == 0;
}

std::vector<std::string> GuardedDisplay::AccessList() const {
  std::string out;
  dvtest::RunProgram(
      {"/usr/bin/env", "DISPLAY=" + name_, "XAUTHORITY=" + keyFile_, "/usr/bin/xhost"}, &out);
  std::vector<std::string> entries;
  std::istringstream in(out);
  std::string line;
  // The first line of xhost's output describes access control. For example, "access control
  // disabled, ..." yields just {"disabled"}; otherwise each remaining non-blank line becomes one
  // entry.
  if (std::getline(in, line) && line.find("disabled") != std::string::npos) return {"disabled"};
  while (std::getline(in, line)) {
    if (!line.empty()) entries.push_back(line);
  }
  return entries;
}

bool GuardedDisplay::Connects(unsigned uid, const std::string& keyFile) const {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDERR_FILENO);
    // Groups and gid are dropped before the uid, because once the uid is dropped the child can no
    // longer change its groups or gid.
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
        setresuid(uid, uid, uid) != 0)
      _exit(2);
    setenv("XAUTHORITY", keyFile.c_str(), 1);
    _exit(XOpenDisplay(name_.c_str()) != nullptr ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal, or one that failed to switch users (status 2), counts as not
  // connecting.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
