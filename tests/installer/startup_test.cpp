// Start-up helpers that need no display and no private root: the relaunch
// command of each root tool, the relaunch marker, the program's own path and
// the options start-up runs its programs with.
#include <unistd.h>

#include <climits>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/install_info.h"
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

TEST(RelaunchCommand, EachToolRunsEnvWithTheSessionThenTheInstaller) {
  const std::string path = "/opt/setup dir/it's-setup";
  const Words env = {"DISPLAY=:7", "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.AB12"};
  const std::string line =
      "'/usr/bin/env' 'DISPLAY=:7' 'XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.AB12' "
      "'/opt/setup dir/it'\\''s-setup' '--relaunched'";
  const Words direct = {"/usr/bin/env", env[0], env[1], path, "--relaunched"};
  auto with = [](const char* tool, Words words) {
    words.insert(words.begin(), tool);
    return words;
  };
  const char* kdesu6 = "/usr/lib/x86_64-linux-gnu/libexec/kf6/kdesu";
  struct Case {
    RootToolPlace tool;
    Words want;
  } cases[] = {
      {{RootTool::kGksu, kGksuPath}, {"/usr/bin/gksu", line}},
      {{RootTool::kKdesu, kKdesuPath}, {"/usr/bin/kdesu", "-c", line}},
      {{RootTool::kKdesu, kdesu6}, {kdesu6, "-c", line}},
      {{RootTool::kPkexec, kPkexecPath}, with("/usr/bin/pkexec", direct)},
      {{RootTool::kRun0, kRun0Path}, with("/usr/bin/run0", direct)},
      {{RootTool::kNone, nullptr}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, RelaunchCommand(c.tool, path, env)) << (c.tool.path ? c.tool.path : "none");
}

// The wizard's removal is relaunched as a removal: its option follows the
// marker, as one word whatever the tool.
TEST(RelaunchCommand, TheRemovalKeepsItsOption) {
  const Words env = {"DISPLAY=:7"};
  const Words removal = {"--uninstall"};
  const std::string line = "'/usr/bin/env' 'DISPLAY=:7' '/x/setup' '--relaunched' '--uninstall'";
  const struct {
    RootToolPlace tool;
    Words want;
  } cases[] = {
      {{RootTool::kGksu, kGksuPath}, {"/usr/bin/gksu", line}},
      {{RootTool::kKdesu, kKdesuPath}, {"/usr/bin/kdesu", "-c", line}},
      {{RootTool::kPkexec, kPkexecPath},
       {"/usr/bin/pkexec", "/usr/bin/env", "DISPLAY=:7", "/x/setup", "--relaunched",
        "--uninstall"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, RelaunchCommand(c.tool, "/x/setup", env, removal)) << c.tool.path;
}

TEST(RelaunchEnvironment, DisplayAndItsKeyFileFromTheSession) {
  struct Case {
    const char* display;
    const char* xauthority;
    const char* home;
    Words want;
  } cases[] = {
      {":7", "/run/user/1000/xauth_x", "/home/ann",
       {"DISPLAY=:7", "XAUTHORITY=/run/user/1000/xauth_x"}},
      {":3", nullptr, "/home/bo", {"DISPLAY=:3", "XAUTHORITY=/home/bo/.Xauthority"}},
      {":3", "", "/home/bo", {"DISPLAY=:3", "XAUTHORITY=/home/bo/.Xauthority"}},
      {":0", nullptr, nullptr, {"DISPLAY=:0"}},
      {nullptr, nullptr, "/home/cy", {"XAUTHORITY=/home/cy/.Xauthority"}},
      {"", nullptr, "", {}},
  };
  for (const Case& c : cases) {
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv xauth("XAUTHORITY", c.xauthority);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(c.want, RelaunchEnvironment()) << (c.display ? c.display : "no DISPLAY");
  }
}

// Which tool is tried first, with the places a distribution may use.
std::set<std::string> g_present;
bool Present(const char* path) { return g_present.count(path) > 0; }

TEST(PresentRootTools, FoundInTheOrderTheyAreTried) {
  const std::string debian5 = "/usr/lib/x86_64-linux-gnu/libexec/kf5/kdesu";
  const std::string debian6 = "/usr/lib/x86_64-linux-gnu/libexec/kf6/kdesu";
  const std::string i386 = "/usr/lib/i386-linux-gnu/libexec/kf5/kdesu";
  const std::string fedora = "/usr/libexec/kf6/kdesu";
  const std::string arch = "/usr/lib/kf6/kdesu";
  struct Case {
    std::set<std::string> present;
    Words found;
  } cases[] = {
      {{}, {}},
      {{kRun0Path, kPkexecPath, kGksuPath}, {kGksuPath, kPkexecPath, kRun0Path}},
      {{kPkexecPath, debian5}, {debian5, kPkexecPath}},
      {{debian6, kKdesuPath}, {kKdesuPath, debian6}},
      {{i386}, {i386}},
      {{fedora, kRun0Path}, {fedora, kRun0Path}},
      {{arch}, {arch}},
      {{"/usr/bin/sudo", "/usr/bin/gksudo"}, {}},
  };
  for (const Case& c : cases) {
    g_present = c.present;
    Words found;
    for (const RootToolPlace& place : PresentRootTools(Present)) {
      found.push_back(place.path);
      const bool kdesu = found.back().size() >= 5 &&
                         found.back().compare(found.back().size() - 5, 5, "kdesu") == 0;
      EXPECT_EQ(kdesu, place.tool == RootTool::kKdesu) << place.path;
    }
    EXPECT_EQ(c.found, found);
  }
  g_present.clear();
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
// is in tests/deployment/run_command_test.cpp.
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
