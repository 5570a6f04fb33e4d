#include "tests/deployment/selinux_doubles.h"

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace deploytest {

using dvtest::ReadFile;
using dvtest::Shell;
using dvtest::WriteFile;

void SetSelinuxMode(const char* enforce) {
  struct stat st;
  // The marker file shows the tmpfs is already mounted in this namespace, so it is mounted only on
  // the first call.
  if (stat("/sys/fs/selinux/dv-fake", &st) != 0) {
    ASSERT_EQ(0, Shell("mount -t tmpfs dv-sysfs /sys/fs && mkdir /sys/fs/selinux && "
                       "touch /sys/fs/selinux/dv-fake"));
  }
  // Removed first so that a null mode leaves no enforce file at all.
  ASSERT_EQ(0, Shell("rm -f /sys/fs/selinux/enforce"));
  if (enforce) {
    ASSERT_TRUE(WriteFile("/sys/fs/selinux/enforce", enforce, 0644));
  }
}

SelinuxTools::SelinuxTools()
    : calls_(bin_.path() + "/calls"), saved_(getenv("PATH") ? getenv("PATH") : "") {
  setenv("PATH", (bin_.path() + ":" + saved_).c_str(), 1);
}

SelinuxTools::~SelinuxTools() {
  setenv("PATH", saved_.c_str(), 1);
  for (const std::string& hidden : hidden_) Shell("umount '" + hidden + "'");
}

void SelinuxTools::Add(const std::string& name, const std::string& fails) {
  ASSERT_TRUE(WriteFile(bin_.path() + "/" + name,
                        "#!/bin/sh\necho \"" + name + " $*\" >> '" + calls_ + "'\n"
                        "for a in \"$@\"; do [ \"$a\" = '" + fails + "' ] && exit 1; done\n"
                        "exit 0\n",
                        0755));
}

void SelinuxTools::Hide(const std::string& name) {
  for (const char* folder :
       {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    struct stat st;
    // lstat, so a symbolic link at that path is hidden as well.
    if (lstat(path.c_str(), &st) != 0) continue;
    ASSERT_EQ(0, Shell("mount --bind /dev/null '" + path + "'"));
    hidden_.push_back(path);
  }
}

std::vector<std::string> SelinuxTools::calls() const {
  std::vector<std::string> out;
  std::string text;
  if (!ReadFile(calls_, &text)) return out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    // A last line without a newline is still kept, and a trailing newline adds no empty entry:
    // "a\nb\n" gives "a" and "b".
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

}  // namespace deploytest
