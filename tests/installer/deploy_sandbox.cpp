/*
 * Runs a deployment test inside the namespace sandbox of scripts/sandbox.sh and offers file, log
 * and process helpers for such tests. EnterSandbox is called in the same test twice: outside, it
 * re-executes this binary through the script, filtered to the current test, with a marker variable
 * set, and reports the child's wait status. Inside, the marker is seen, the tmpfs mounts are
 * checked and the install log name is set before the body runs. Run is the one fork/exec path both
 * for probing the sandbox and for the re-run. The remaining helpers read and write whole files,
 * compare bytes, read the install log and scan /proc.
 */
#include "tests/installer/deploy_sandbox.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "util/log.h"

namespace deploytest {
namespace {

const char kInsideVar[] = "DV_DEPLOY_TEST_INSIDE";
const long kTmpfsMagic = 0x01021994;

std::string SandboxScript() { return std::string(DV_SOURCE_DIR) + "/scripts/sandbox.sh"; }

std::string SelfPath() {
  char buf[4096] = {};
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Runs argv and returns its wait status (-1 when it cannot be started).
int Run(const std::vector<std::string>& args, bool quiet, bool markInside) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (quiet) {
      int fd = open("/dev/null", O_WRONLY);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
    }
    if (markInside) setenv(kInsideVar, "1", 1);
    // Should this test program die, the sandbox dies with it (unshare
    // --kill-child takes everything inside along).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it, so only a real failure yields -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

bool SandboxWorks() {
  // The probe runs /bin/true through the script quietly, and only once per process; every later
  // call reuses the answer.
  static const bool works = [] {
    int status = Run({"/bin/bash", SandboxScript(), "--", "/bin/true"}, true, false);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    // A marker variable alone is not trusted: the sandbox's own variable and the tmpfs mounts must
    // also be present before the test may touch /root, /etc/init.d and /run.
    if (getenv("DV_SANDBOX") == nullptr || !IsTmpfs("/root") || !IsTmpfs("/etc/init.d") ||
        !IsTmpfs("/run")) {
      *message = "refusing to run: /root, /etc/init.d and /run are not the sandbox's mounts";
      return Place::kChildFailed;
    }
    const char16_t name[] = u"diroverizo_installer.log";
    // The count from sizeof includes the terminating zero, so it is copied as well.
    std::copy(name, name + sizeof name / sizeof name[0], XLOGGING);
    return Place::kInside;
  }
  if (!SandboxWorks()) {
    *message = "no sandbox can be made here (scripts/sandbox.sh needs unshare with mount and "
               "PID namespaces)";
    return Place::kUnavailable;
  }
  // This needs a running gtest test; the child is limited to that one test by
  // --gtest_filter=Suite.Name.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> args = {"/bin/bash", SandboxScript()};
  if (noDebian) args.push_back("--no-debian");
  args.insert(args.end(), {"--", SelfPath(),
                           std::string("--gtest_filter=") + info->test_suite_name() + "." +
                               info->name()});
  int status = Run(args, false, true);
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return Place::kChildPassed;
  std::ostringstream why;
  why << "the test failed inside the sandbox (wait status " << status << "); its output is above";
  *message = why.str();
  return Place::kChildFailed;
}

bool ReadFile(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *content = all.str();
  return true;
}

bool WriteFile(const std::string& path, const std::string& content, int mode) {
  {
    // The stream is closed at the end of this scope before chmod; the mode is applied even to a
    // file that already existed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) return false;
  }
  return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string DescribeDifference(const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  auto hexAround = [at](const std::string& s) {
    size_t from = at >= 16 ? at - 16 : 0;
    std::string out;
    char two[4];
    for (size_t i = from; i < s.size() && i < at + 16; ++i) {
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(s[i]));
      out += two;
      // A '|' follows the byte just before the difference: expected "abc" and actual "abd" give at
      // 2 and "61 62|63 ". At 0 no mark appears.
      out += i + 1 == at ? '|' : ' ';
    }
    return out;
  };
  std::ostringstream d;
  d << "first difference at byte " << at << " (expected " << expected.size() << " bytes, got "
    << actual.size() << ")\n  expected: " << hexAround(expected)
    << "\n  actual:   " << hexAround(actual);
  return d.str();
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
  // A negative from is treated as 0.
  for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < messages.size(); ++i)
    if (messages[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

TempFolder::TempFolder() {
  char pattern[] = "/tmp/dv-deploy-test.XXXXXX";
  // When mkdtemp fails path_ stays empty and the destructor removes nothing.
  if (mkdtemp(pattern) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  if (!path_.empty()) Shell("rm -rf '" + path_ + "'");
}

int Shell(const std::string& line) {
  int status = std::system(line.c_str());
  // Anything but a normal exit, such as a signal or a failed system(), gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> out;
  DIR* dir = opendir(path.c_str());
  if (!dir) return out;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      out.push_back(e->d_name);
  }
  closedir(dir);
  // Sorting makes the result independent of readdir's order.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<int> ProcessesNamed(const std::string& name) {
  std::vector<int> out;
  for (const std::string& entry : ListFolder("/proc")) {
    // Only all-digit entries of /proc are processes.
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm;
    if (!ReadFile("/proc/" + entry + "/comm", &comm)) continue;
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    std::string stat;
    // A zombie has already ended; it only waits for its parent.
    if (ReadFile("/proc/" + entry + "/stat", &stat)) {
      // The state letter comes two characters after the last ')', which is searched from the right
      // because the name inside the parentheses may itself contain ')'.
      size_t close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    }
    if (comm == name) out.push_back(std::atoi(entry.c_str()));
  }
  return out;
}

bool WaitNoProcess(const std::string& name, int ms) {
  // The name is checked every 20 ms, for ms = 100 six times, with a sleep after each check,
  // including the last.
  for (int waited = 0; waited <= ms; waited += 20) {
    if (ProcessesNamed(name).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace deploytest
