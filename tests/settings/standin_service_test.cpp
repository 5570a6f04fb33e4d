// The stand-in service program ZEZiduzude, run for real inside a private
// mount namespace with its own /root (see private_root.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "state/params.h"
#include "state/registered_account.h"
#include "tests/settings/private_root.h"
#include "settings/settings_file.h"
#include "tests/support/files.h"
#include "util/strings.h"

namespace {

using dvtest::FileText;
using dvtest::ReadFile;

// Path of the service program, set at build time through DV_SERVICE_PROGRAM.
const char kProgram[] = DV_SERVICE_PROGRAM;
// Log the program writes inside the private root; each case unlinks it first, so it only ever
// holds that case's lines.
const char kLog[] = "/root/KVO/KVO/ZEZiduzude.log";
// Written into the settings as the password digest; the first test checks that it never reaches
// the log.
const char kDigest[] = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822C";

// The fixed central host, owner 77 and sequence 9 written here are what the expected "running" log
// lines spell out. A failing ASSERT_TRUE returns only from this helper, not from the calling test.
void WriteSettings(const char* node, const char* computerId) {
  StampedServer server;
  server.nodeHost = node;
  server.centralNodeHost = "central.example";
  RegisteredAccount account;
  account.ownerId = "77";
  account.computerId = computerId;
  account.computerPasswordDigest = kDigest;
  account.sequence = 9;
  ASSERT_TRUE(WriteSettingsFile(nullptr, server, account));
}

// Waits up to ten seconds for the log to contain `fragment`.
bool WaitForLog(const std::string& fragment) {
  // 200 rounds of 50 ms give the ten seconds; the whole log is read again each round.
  for (int i = 0; i < 200; ++i) {
    if (FileText(kLog).find(fragment) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Waits up to ten seconds for `pid` to end; its wait status, or -1 after
// killing it when it did not end.
int WaitForExit(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs; only a return of pid means it was
    // reaped.
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The blocking wait reaps the killed child so no zombie is left. The -1 returned then fails the
  // callers' WIFEXITED checks.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// The child's stdout and stderr go to /dev/null so its output does not mix with the test output;
// if the open fails they are left as they are.
void QuietOutput() {
  int fd = open("/dev/null", O_WRONLY);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
  }
}

// Starts the program directly as a child of this process.
pid_t StartDirect() {
  pid_t pid = fork();
  if (pid == 0) {
    QuietOutput();
    // The program gets no arguments. Exit code 127 marks a failed exec; a fork failure returns -1,
    // which the callers' ASSERT_GT rejects.
    execl(kProgram, kProgram, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Starts the program the way the init script does, as a background command
// of a shell whose "$!" is recorded; this process, a subreaper, inherits it.
pid_t StartLikeTheInitScript() {
  // The shell exits right after starting its background job. As a subreaper, this process becomes
  // the orphan's parent, so WaitForExit can reap it; otherwise waitpid would never return its pid.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Removes any pid file from an earlier case, so a shell that fails cannot make that old pid be
  // read.
  unlink("/root/service.pid");
  // The program path arrives as "$0" (the argument after the command string), so it needs no
  // quoting inside the command. A non-interactive shell starts background commands with SIGINT
  // ignored.
  std::string command = std::string("\"$0\" >/dev/null 2>&1 & echo $! > /root/service.pid");
  pid_t shell = fork();
  if (shell == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), kProgram, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(shell, &status, 0);
  std::string pid;
  // A failed shell or an unreadable pid file yields -1, which ASSERT_GT rejects.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !ReadFile("/root/service.pid", &pid))
    return -1;
  // atoi stops at the newline echo writes; text that is not a number gives 0, also rejected.
  return static_cast<pid_t>(std::atoi(pid.c_str()));
}

TEST(StandinService, RunsWithTheSettingsUntilStopped) {
  DV_IN_PRIVATE_ROOT();
  WriteSettings("node.example", "5123");
  // In the last case SIGINT starts out ignored. The program must still stop on it, log signal 2
  // and exit 0, so it cannot keep the disposition it inherited.
  struct Case {
    const char* what;
    pid_t (*start)();
    int stopSignal;
  } cases[] = {
      {"started directly, SIGTERM", StartDirect, SIGTERM},
      {"started directly, SIGINT", StartDirect, SIGINT},
      {"started like the init script, stopped with kill", StartLikeTheInitScript, SIGTERM},
      {"started like the init script (SIGINT ignored), SIGINT", StartLikeTheInitScript, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the "stopping" line of the previous case would satisfy this case's check.
    unlink(kLog);
    pid_t pid = c.start();
    ASSERT_GT(pid, 0);
    // The expected line carries the pid, so for the init-script start it proves that "$!" is the
    // program itself and not the shell.
    std::string running = "ZEZiduzude running (pid " + std::to_string(pid) +
                          "): host node.example, host2 central.example, key 5123, owner 77, seq 9";
    EXPECT_TRUE(WaitForLog(running)) << "log:\n" << FileText(kLog);
    ASSERT_EQ(0, kill(pid, c.stopSignal));
    int status = WaitForExit(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    std::string log = FileText(kLog);
    EXPECT_NE(std::string::npos, log.find("ZEZiduzude stopping (signal " +
                                          std::to_string(c.stopSignal) + ")")) << log;
    EXPECT_EQ(std::string::npos, log.find(kDigest)) << "the password digest is in the log";
  }
}

TEST(StandinService, ReadsTheSettingsAgainOnHangup) {
  DV_IN_PRIVATE_ROOT();
  WriteSettings("node.example", "5123");
  pid_t pid = StartDirect();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitForLog("running")) << FileText(kLog);
  // The file is rewritten before SIGHUP, so the reload must read the new host and key.
  WriteSettings("other.example", "6000");
  ASSERT_EQ(0, kill(pid, SIGHUP));
  EXPECT_TRUE(WaitForLog("reloaded its settings (pid " + std::to_string(pid) +
                         "): host other.example, host2 central.example, key 6000"))
      << FileText(kLog);
  // A reload that finds no usable file keeps the service running.
  ASSERT_EQ(0, unlink(kSettingsPath));
  ASSERT_EQ(0, kill(pid, SIGHUP));
  EXPECT_TRUE(WaitForLog("keeping the previous settings")) << FileText(kLog);
  ASSERT_EQ(0, kill(pid, SIGTERM));
  int status = WaitForExit(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

TEST(StandinService, RefusesToStartWithoutUsableSettings) {
  DV_IN_PRIVATE_ROOT();
  struct Case {
    const char* what;
    // With no settings file written, the case's computerId is not used.
    const char* node;  // null: no settings file
    const char* computerId;
    const char* logged;
  } cases[] = {
      {"no settings file", nullptr, "", "ZEZiduzude: no settings file /root/KVO/com.kvo.connect.service"},
      {"no host", "", "5123", "ZEZiduzude: the settings file /root/KVO/com.kvo.connect.service has no Host"},
      {"no computer key", "node.example", "", "ZEZiduzude: the settings file /root/KVO/com.kvo.connect.service has no Key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(kLog);
    // Removes the file the previous case wrote, so each case sees only its own settings.
    unlink(kSettingsPath);
    if (c.node) WriteSettings(c.node, c.computerId);
    pid_t pid = StartDirect();
    ASSERT_GT(pid, 0);
    int status = WaitForExit(pid);
    // Every refusal must exit with status 1, not 0 and not by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    std::string log = FileText(kLog);
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    EXPECT_NE(std::string::npos, log.find("ZEZiduzude: not starting")) << log;
  }
}

}  // namespace
