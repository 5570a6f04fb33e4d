#include "private_root.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace dvtest {
namespace {

// Set in the child: the mount namespace of the parent, which the child's
// own must differ from before it mounts anything.
const char kParentNamespaceVar[] = "DV_TEST_PARENT_MNT_NS";

std::string MountNamespace() {
  char buf[128] = {};
  ssize_t n = readlink("/proc/self/ns/mnt", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string SelfPath() {
  char buf[4096] = {};
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Runs argv (searched in PATH) and returns its wait status, or -1. With
// `quiet` its output goes to /dev/null.
int Run(const std::vector<std::string>& args, bool quiet, const char* envName,
        const std::string& envValue) {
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
    if (envName) setenv(envName, envValue.c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// The unshare options that work on this machine, or empty when none does.
const std::vector<std::string>& NamespaceOptions() {
  static const std::vector<std::string> chosen = [] {
    const std::vector<std::vector<std::string>> candidates = {
        {"--mount", "--propagation", "private"},
        {"--user", "--map-root-user", "--mount", "--propagation", "private"},
    };
    for (const auto& options : candidates) {
      std::vector<std::string> probe = {"unshare"};
      probe.insert(probe.end(), options.begin(), options.end());
      probe.insert(probe.end(), {"sh", "-c", "mount -t tmpfs tmpfs /root"});
      int status = Run(probe, true, nullptr, "");
      if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return options;
    }
    return std::vector<std::string>();
  }();
  return chosen;
}

RootPlace PrepareInside(const char* parentNamespace, std::string* message) {
  std::string own = MountNamespace();
  if (own.empty() || own == parentNamespace) {
    *message = "refusing to mount over /root: not in a private mount namespace (" + own + ")";
    return RootPlace::kChildFailed;
  }
  if (mount("tmpfs", "/root", "tmpfs", 0, "mode=0700") != 0) {
    *message = "cannot mount a tmpfs on /root in the private namespace";
    return RootPlace::kChildFailed;
  }
  if (mkdir("/root/KVO", 0755) != 0) {
    *message = "cannot create /root/KVO in the private namespace";
    return RootPlace::kChildFailed;
  }
  return RootPlace::kInside;
}

}  // namespace

RootPlace EnterPrivateRoot(std::string* message) {
  if (const char* parent = getenv(kParentNamespaceVar)) return PrepareInside(parent, message);

  const std::vector<std::string>& options = NamespaceOptions();
  if (options.empty()) {
    *message = "no private mount namespace can be made here (unshare --mount is not permitted)";
    return RootPlace::kUnavailable;
  }
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::vector<std::string> args = {"unshare"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {SelfPath(), filter});
  int status = Run(args, false, kParentNamespaceVar, MountNamespace());
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return RootPlace::kChildPassed;
  std::ostringstream why;
  why << "the test failed inside the private mount namespace (wait status " << status
      << "); its output is above";
  *message = why.str();
  return RootPlace::kChildFailed;
}

bool ReadFile(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *content = all.str();
  return true;
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out.flush());
}

std::string DescribeDifference(const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  auto hexAround = [at](const std::string& s) {
    size_t from = at >= 16 ? at - 16 : 0;
    std::string out;
    char two[4];
    for (size_t i = from; i < s.size() && i < at + 32; ++i) {
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(s[i]));
      out += two;
      out += i + 1 == at ? '|' : ' ';
    }
    return out;
  };
  std::ostringstream d;
  d << "first difference at byte " << at << " (expected " << expected.size() << " bytes, got "
    << actual.size() << ")\n  expected: " << hexAround(expected) << "\n  actual:   "
    << hexAround(actual) << "\n  expected text:\n" << expected << "\n  actual text:\n" << actual;
  return d.str();
}

}  // namespace dvtest
