/*
 * Re-runs a deployment test inside scripts/sandbox.sh and gives the code inside it helpers.
 * EnterSandbox tells the caller where it stands: inside, it checks the tmpfs mounts and switches
 * the log on; outside, it probes the sandbox once, then starts this program through the script
 * with kInsideVar set and turns the child's wait status into a Place. The remaining helpers read
 * the install log and /proc, and the two waits poll ProcessesNamed every 20 ms.
 */
#include "tests/deployment/sandbox.h"

#include <errno.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "util/log.h"

namespace deploytest {
namespace {

const char kInsideVar[] = "DV_DEPLOY_TEST_INSIDE";
const long kTmpfsMagic = 0x01021994;

std::string SandboxScript() { return std::string(DV_SOURCE_DIR) + "/scripts/sandbox.sh"; }

bool SandboxWorks() {
  // Static, so the probe runs /bin/true through the script at most once per process and later
  // calls reuse the answer.
  static const bool works = [] {
    dvtest::ChildOptions quiet;
    quiet.quiet = true;
    quiet.dieWithParent = true;
    return dvtest::ExitedWithZero(
        dvtest::RunChild({"/bin/bash", SandboxScript(), "--", "/bin/true"}, quiet));
  }();
  return works;
}

bool IsTmpfs(const char* path) {
  struct statfs fs;
  return statfs(path, &fs) == 0 && static_cast<long>(fs.f_type) == kTmpfsMagic;
}

}  // namespace

Place EnterSandbox(bool noDebian, std::string* message) {
  if (getenv(kInsideVar) != nullptr) {
    // Inside the child, the body runs only when DV_SANDBOX is set and all three paths are tmpfs;
    // otherwise it stops before touching what may be the machine's real folders.
    if (getenv("DV_SANDBOX") == nullptr || !IsTmpfs("/root") || !IsTmpfs("/etc/init.d") ||
        !IsTmpfs("/run")) {
      *message = "refusing to run: /root, /etc/init.d and /run are not the sandbox's mounts";
      return Place::kChildFailed;
    }
    SetLogName("diroverizo_installer.log");
    return Place::kInside;
  }
  if (!SandboxWorks()) {
    *message = "no sandbox can be made here (scripts/sandbox.sh needs unshare with mount and "
               "PID namespaces)";
    return Place::kUnavailable;
  }
  std::vector<std::string> args = {"/bin/bash", SandboxScript()};
  if (noDebian) args.push_back("--no-debian");
  args.insert(args.end(), {"--keep", DV_BINARY_DIR});
  // The child is this same program, given the current test filter, with kInsideVar set below so
  // its own EnterSandbox call takes the inside branch.
  args.insert(args.end(), {"--", dvtest::SelfPath(), dvtest::CurrentTestFilter()});
  dvtest::ChildOptions child;
  child.environment = {{kInsideVar, "1"}};
  // Should this test program die, the sandbox dies with it (unshare
  // --kill-child takes everything inside along).
  child.dieWithParent = true;
  int status = dvtest::RunChild(args, child);
  if (dvtest::ExitedWithZero(status)) return Place::kChildPassed;
  std::ostringstream why;
  why << "the test failed inside the sandbox (wait status " << status << "); its output is above";
  *message = why.str();
  return Place::kChildFailed;
}

bool EnterRootAsLink(std::string* why) {
  // Both checks are needed: the script below mounts and binds under /run, which must be the
  // sandbox's tmpfs and not the machine's.
  if (getenv(kInsideVar) == nullptr || !IsTmpfs("/run")) {
    *why = "not inside the sandbox";
    return false;
  }
  // Each folder of "/" (and of /var) is bound in whole, its mounts with it;
  // links are copied as links; /run without the new root below it.
  const char kScript[] =
      "set -e; new=/run/dv-linkroot; mkdir -p $new; mount -t tmpfs -o mode=0755 dv-linkroot $new\n"
      "bring() {  # bring FOLDER TARGET\n"
      "  if [ -L \"$1\" ]; then cp -P \"$1\" \"$2\";\n"
      "  elif [ -d \"$1\" ]; then mkdir \"$2\"; mount --rbind \"$1\" \"$2\"; fi\n"
      "}\n"
      "for e in /*; do case $e in /root|/run|/var) ;; *) bring \"$e\" \"$new$e\" ;; esac; done\n"
      "mkdir $new/run $new/var; mount --bind /run $new/run\n"
      "for e in /var/*; do bring \"$e\" \"$new$e\"; done\n"
      "mkdir -m 0700 $new/var/roothome; ln -s var/roothome $new/root\n";
  if (Shell(kScript) != 0) {
    *why = "the new root could not be made";
    return false;
  }
  // chdir("/") after chroot puts the working folder inside the new root; without it, relative
  // paths would still resolve in the old one.
  if (chroot("/run/dv-linkroot") != 0 || chdir("/") != 0) {
    *why = std::string("chroot: ") + strerror(errno);
    return false;
  }
  return true;
}

std::vector<std::string> LogMessages() {
  std::vector<std::string> out;
  std::string all;
  if (!ReadFile("/root/KVO/KVO/diroverizo_installer.log", &all)) return out;
  std::istringstream lines(all);
  std::string line;
  while (std::getline(lines, line)) out.push_back(line.size() > 25 ? line.substr(25) : line);
  return out;
}

int FindMessage(const std::vector<std::string>& messages, const std::string& text, int from) {
  // A negative `from` starts at 0; a `from` at or past the end finds nothing and returns -1.
  for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < messages.size(); ++i)
    if (messages[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

std::vector<int> ProcessesNamed(const std::string& name) {
  std::vector<int> out;
  for (const std::string& entry : ListFolder("/proc")) {
    // Only the all-digit entries of /proc are processes.
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm;
    if (!ReadFile("/proc/" + entry + "/comm", &comm)) continue;
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    std::string stat;
    // A zombie has already ended; it only waits for its parent.
    if (ReadFile("/proc/" + entry + "/stat", &stat)) {
      // The name in parentheses may itself hold ')', so the last one is used; the state letter
      // follows one space later, as in "12 (sh) Z 1", where ')' is at 6 and 'Z' at 8.
      size_t close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    }
    if (comm == name) out.push_back(std::atoi(entry.c_str()));
  }
  return out;
}

namespace {

bool WaitUntilRunning(const std::string& name, bool running, int ms) {
  // Checks at 0, 20, … up to `ms`, so ms/20+1 checks, and exactly one when ms is 0.
  for (int waited = 0; waited <= ms; waited += 20) {
    // With running true this returns once some process has the name; with running false, once none
    // has.
    if (ProcessesNamed(name).empty() != running) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

bool WaitNoProcess(const std::string& name, int ms) { return WaitUntilRunning(name, false, ms); }

bool WaitProcess(const std::string& name, int ms) { return WaitUntilRunning(name, true, ms); }

}  // namespace deploytest
