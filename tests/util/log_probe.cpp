// Probe for the install-log tests. It must run in a private mount namespace
// (the test starts it through "unshare --mount --propagation private"); it
// mounts a tmpfs over /root, runs one logging scenario against the log's real
// folder "/root/KVO/KVO/" and copies what it finds into <outdir>:
//   outdir/state  "folder=<0|1> file=<0|1> mode=<octal>"
//   outdir/log    the log file's bytes, when it exists
// Usage: util_log_probe <scenario> <outdir>. Exit 0 on success, 77 when the
// namespace or the mount is not available, 2 on bad usage.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "util/log.h"
#include "util/strings.h"

namespace {

const char kLogPath[] = "/root/KVO/KVO/diroverizo_installer.log";

std::string Link(const std::string& path) {
  char buf[256];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  if (n < 0) return std::string();
  buf[n] = 0;
  return buf;
}

// Refuses to touch /root unless this process has a mount namespace of its
// own (different from the one of the test that started it).
bool InPrivateNamespace() {
  std::string self = Link("/proc/self/ns/mnt");
  std::string parent = Link("/proc/" + std::to_string(getppid()) + "/ns/mnt");
  return !self.empty() && !parent.empty() && self != parent;
}

void Prefill(size_t bytes) {
  mkdir("/root/KVO/KVO", 0755);
  std::ofstream f(kLogPath, std::ios::binary);
  f << std::string(bytes, 'x');
}

void SetName(const char* name) { SetLogName(name); }

bool RunScenario(const std::string& s) {
  SetName("diroverizo_installer.log");
  if (s == "lines") {
    Log("Pthread_con_timedwaid error\n");
    Log("code %d: %s", 42, "done");
    Log("a\rb\r\nc");
  } else if (s == "size-100000") {
    Prefill(100000);
    Log("after");
  } else if (s == "size-100001") {
    Prefill(100001);
    Log("after");
  } else if (s == "empty-name") {
    SetLogName("");
    Log("nothing");
  } else if (s == "empty-format") {
    const char* empty = "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    Log(empty);
    Log(nullptr);
#pragma GCC diagnostic pop
  } else if (s == "no-install-folder") {
    Log("lost");
  } else if (s == "long") {
    Log("%s", std::string(5000, 'y').c_str());
  } else if (s == "threads") {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < 250; ++i) Log("thread %d line %03d %s", t, i, "0123456789abcdef");
      });
    for (std::thread& th : threads) th.join();
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string scenario = argv[1];
  std::string out = argv[2];
  if (!InPrivateNamespace()) {
    fprintf(stderr, "util_log_probe: not in a private mount namespace, refusing\n");
    return 77;
  }
  if (mount("tmpfs", "/root", "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0700") != 0) {
    perror("util_log_probe: mount tmpfs on /root");
    return 77;
  }
  if (scenario != "no-install-folder" && mkdir("/root/KVO", 0755) != 0) {
    perror("util_log_probe: mkdir /root/KVO");
    return 1;
  }
  umask(022);
  if (!RunScenario(scenario)) return 2;

  struct stat folder, file;
  bool hasFolder = stat("/root/KVO/KVO", &folder) == 0;
  bool hasFile = stat(kLogPath, &file) == 0;
  std::ofstream state(out + "/state");
  char line[64];
  snprintf(line, sizeof line, "folder=%d file=%d mode=%o", hasFolder ? 1 : 0, hasFile ? 1 : 0,
           hasFile ? static_cast<unsigned>(file.st_mode & 0777) : 0u);
  state << line;
  if (hasFile) {
    std::ifstream in(kLogPath, std::ios::binary);
    std::ofstream copy(out + "/log", std::ios::binary);
    copy << in.rdbuf();
  }
  return 0;
}
