/*
 * Runs a test body in a child process inside a private mount namespace whose /root is an empty
 * tmpfs. The outer run has no marker variable set, so it probes once for unshare options that
 * work. It then relaunches this test program under unshare, passing the current test filter and
 * its own namespace in the environment. The child finds that variable and confirms its namespace
 * differs from the parent's. Only then does it mount the tmpfs and create /root/KVO before the
 * body runs.
 */
#include "tests/settings/private_root.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace dvtest {
namespace {

// Set in the child: the mount namespace of the parent, which the child's
// own must differ from before it mounts anything.
const char kParentNamespaceVar[] = "DV_TEST_PARENT_MNT_NS";

// The result is the namespace link's text, or empty when the link cannot be read. Reading at most
// one byte less than the buffer keeps a terminator in place.
std::string MountNamespace() {
  char buf[128] = {};
  ssize_t n = readlink("/proc/self/ns/mnt", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The unshare options that work on this machine, or empty when none does.
const std::vector<std::string>& NamespaceOptions() {
  // Probed once per process: each candidate tries to mount a tmpfs on /root in a throwaway
  // namespace, quietly. The first candidate whose probe exits with zero is kept for every later
  // test.
  static const std::vector<std::string> chosen = [] {
    const std::vector<std::vector<std::string>> candidates = {
        {"--mount", "--propagation", "private"},
        {"--user", "--map-root-user", "--mount", "--propagation", "private"},
    };
    ChildOptions quiet;
    quiet.quiet = true;
    for (const auto& options : candidates) {
      std::vector<std::string> probe = {"unshare"};
      probe.insert(probe.end(), options.begin(), options.end());
      probe.insert(probe.end(), {"sh", "-c", "mount -t tmpfs tmpfs /root"});
      if (ExitedWithZero(RunChild(probe, quiet))) return options;
    }
    return std::vector<std::string>();
  }();
  return chosen;
}

Place PrepareInside(const char* parentNamespace, std::string* message) {
  std::string own = MountNamespace();
  // An empty or unchanged namespace means the mount would land on the machine's real /root, so the
  // child stops before mounting.
  if (own.empty() || own == parentNamespace) {
    *message = "refusing to mount over /root: not in a private mount namespace (" + own + ")";
    return Place::kChildFailed;
  }
  if (mount("tmpfs", "/root", "tmpfs", 0, "mode=0700") != 0) {
    *message = "cannot mount a tmpfs on /root in the private namespace";
    return Place::kChildFailed;
  }
  if (mkdir("/root/KVO", 0755) != 0) {
    *message = "cannot create /root/KVO in the private namespace";
    return Place::kChildFailed;
  }
  return Place::kInside;
}

}  // namespace

Place EnterPrivateRoot(std::string* message) {
  if (const char* parent = getenv(kParentNamespaceVar)) return PrepareInside(parent, message);

  const std::vector<std::string>& options = NamespaceOptions();
  if (options.empty()) {
    *message = "no private mount namespace can be made here (unshare --mount is not permitted)";
    return Place::kUnavailable;
  }
  std::vector<std::string> args = {"unshare"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {SelfPath(), CurrentTestFilter()});
  ChildOptions child;
  // The child sees this variable and takes the PrepareInside path instead of relaunching itself
  // again.
  child.environment = {{kParentNamespaceVar, MountNamespace()}};
  int status = RunChild(args, child);
  if (ExitedWithZero(status)) return Place::kChildPassed;
  std::ostringstream why;
  why << "the test failed inside the private mount namespace (wait status " << status
      << "); its output is above";
  *message = why.str();
  return Place::kChildFailed;
}

}  // namespace dvtest
