// Start-up helpers that need no display and no private root: the relaunch
// command of each root tool, the relaunch marker, the program's own path and
// the options start-up runs its programs with.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/state/install_info.h"
#include "installer/startup.h"

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

using Words = std::vector<std::string>;

}  // namespace

TEST(RelaunchCommand, EachToolGetsThePathAndTheMarker) {
  ScopedEnv display("DISPLAY", ":7");
  ScopedEnv xauth("XAUTHORITY", "/home/ann/.Xauthority");
  const std::string path = "/opt/setup dir/it's-setup";
  const std::string line = "'/opt/setup dir/it'\\''s-setup' --relaunched";
  struct Case {
    const char* tool;
    Words want;
  } cases[] = {
      {"/usr/bin/gksu", {"/usr/bin/gksu", line}},
      {"/usr/bin/kdesu", {"/usr/bin/kdesu", "-c", line}},
      {"/usr/bin/pkexec",
       {"/usr/bin/pkexec", "/usr/bin/env", "DISPLAY=:7",
        "XAUTHORITY=/home/ann/.Xauthority", path, "--relaunched"}},
      {"/usr/bin/sudo", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, RelaunchCommand(c.tool, path)) << c.tool;
}

// The wizard's removal is relaunched as a removal: its option follows the
// marker, as one word whatever the tool.
TEST(RelaunchCommand, TheRemovalKeepsItsOption) {
  ScopedEnv display("DISPLAY", ":7");
  ScopedEnv xauth("XAUTHORITY", "/home/ann/.Xauthority");
  const Words removal = {"--uninstall"};
  const struct {
    const char* tool;
    Words want;
  } cases[] = {
      {"/usr/bin/gksu", {"/usr/bin/gksu", "'/x/setup' --relaunched '--uninstall'"}},
      {"/usr/bin/kdesu", {"/usr/bin/kdesu", "-c", "'/x/setup' --relaunched '--uninstall'"}},
      {"/usr/bin/pkexec",
       {"/usr/bin/pkexec", "/usr/bin/env", "DISPLAY=:7", "XAUTHORITY=/home/ann/.Xauthority",
        "/x/setup", "--relaunched", "--uninstall"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, RelaunchCommand(c.tool, "/x/setup", removal)) << c.tool;
}

TEST(RelaunchCommand, PkexecFindsTheDisplayKeyInHomeWhenUnset) {
  ScopedEnv display("DISPLAY", ":3");
  ScopedEnv xauth("XAUTHORITY", nullptr);
  ScopedEnv home("HOME", "/home/bo");
  EXPECT_EQ((Words{"/usr/bin/pkexec", "/usr/bin/env", "DISPLAY=:3",
                   "XAUTHORITY=/home/bo/.Xauthority", "/x/setup", "--relaunched"}),
            RelaunchCommand(kPkexecPath, "/x/setup"));
}

TEST(TakeRelaunchedOption, RemovesTheMarkerWherever) {
  struct Case {
    Words args;
    bool found;
    Words left;
  } cases[] = {
      {{"setup"}, false, {"setup"}},
      {{"setup", "--relaunched"}, true, {"setup"}},
      {{"setup", "-display", ":1", "--relaunched", "-iconic"}, true,
       {"setup", "-display", ":1", "-iconic"}},
      {{"setup", "--relaunched-not", "x"}, false, {"setup", "--relaunched-not", "x"}},
      // argv[0] is the program, never an option.
      {{"--relaunched"}, false, {"--relaunched"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    EXPECT_EQ(c.found, TakeRelaunchedOption(argc, argv.data()));
    ASSERT_EQ(static_cast<int>(c.left.size()), argc);
    EXPECT_EQ(nullptr, argv[static_cast<size_t>(argc)]);
    for (int i = 0; i < argc; ++i) EXPECT_EQ(c.left[static_cast<size_t>(i)], argv[static_cast<size_t>(i)]);
  }
}

TEST(InstallerPath, IsTheRunningProgramFile) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  EXPECT_EQ(self, InstallerPath("relative/name"));
}

// How start-up runs its programs; the runner's behaviour under these options
// is in tests/installer/deploy/deploy_run_command_test.cpp.
TEST(StartupRunOptions, DisplayEnvironmentInheritedSignalsEndedForm) {
  for (bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    const RunOptions options = StartupRunOptions(quiet);
    EXPECT_EQ(quiet ? ChildStreams::kOutputToNull : ChildStreams::kInherited, options.streams);
    EXPECT_EQ(ChildEnv::kDisplay, options.env);
    EXPECT_EQ(ChildSignals::kInherited, options.signals);
    EXPECT_EQ(RunLog::kEnded, options.log);
    EXPECT_TRUE(options.wait);
    EXPECT_EQ(nullptr, options.workdir);
    EXPECT_EQ("", options.shown);
  }
}

TEST(RelaunchRunOptions, NotWaitedInstallerEnvironmentEndedForm) {
  const RunOptions options = RelaunchRunOptions();
  EXPECT_FALSE(options.wait);
  EXPECT_EQ(ChildEnv::kInstaller, options.env);
  EXPECT_EQ(ChildStreams::kInherited, options.streams);
  EXPECT_EQ(ChildSignals::kInherited, options.signals);
  EXPECT_EQ(RunLog::kEnded, options.log);
  EXPECT_EQ(nullptr, options.workdir);
  EXPECT_EQ("", options.shown);
}

TEST(WhoAmI, SetsTheBundleIdentifier) {
  installInfo.szBundleId = "";
  WhoAmI();
  EXPECT_STREQ("com.kvo.connect.service", installInfo.szBundleId);
}
