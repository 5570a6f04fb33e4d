// Start-up helpers that need no display and no private root: the relaunch
// command of each root tool, the relaunch marker, the program's own path and
// the options start-up runs its programs with.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/installation_record.h"
#include "installer/startup.h"
#include "net/proxy_setting.h"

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

// The relaunch runs the installer's own file with its own options, nothing
// else: no env, no shell, no variable assignments, nothing secret.
TEST(RelaunchCommand, EachToolRunsTheInstallerWithItsOwnOptions) {
  char folder[] = "/tmp/relaunch-key-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string key = std::string(folder) + "/.mutter-Xwaylandauth.AB12";
  FILE* f = fopen(key.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  ScopedEnv display("DISPLAY", ":7");
  ScopedEnv xauth("XAUTHORITY", key.c_str());
  ScopedEnv proxy("https_proxy", "http://bob:secret@proxy.corp:8080");
  const std::string path = "/opt/setup dir/it's-setup";
  const std::string line = "'/opt/setup dir/it'\\''s-setup' '--relaunched' '--display' ':7' "
                           "'--xauthority' '" + key + "'";
  const Words direct = {path, "--relaunched", "--private-input", "--display", ":7",
                        "--xauthority", key};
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
  for (const Case& c : cases) {
    const Words command = RelaunchCommand(c.tool, path, {});
    EXPECT_EQ(c.want, command) << (c.tool.path ? c.tool.path : "none");
    for (const std::string& word : command) {
      EXPECT_EQ(std::string::npos, word.find("secret")) << word;
      EXPECT_EQ(std::string::npos, word.find("/usr/bin/env")) << word;
    }
  }
  unlink(key.c_str());
  rmdir(folder);
}

// The wizard's removal is relaunched as a removal: its option follows the
// markers, as one word whatever the tool.
TEST(RelaunchCommand, TheRemovalKeepsItsOption) {
  ScopedEnv display("DISPLAY", ":7");
  ScopedEnv xauth("XAUTHORITY", "/nonexistent/key");
  const Words removal = {"--uninstall"};
  const std::string line = "'/x/setup' '--relaunched' '--uninstall' '--display' ':7'";
  const struct {
    RootToolPlace tool;
    Words want;
  } cases[] = {
      {{RootTool::kGksu, kGksuPath}, {"/usr/bin/gksu", line}},
      {{RootTool::kKdesu, kKdesuPath}, {"/usr/bin/kdesu", "-c", line}},
      {{RootTool::kPkexec, kPkexecPath},
       {"/usr/bin/pkexec", "/x/setup", "--relaunched", "--private-input", "--uninstall",
        "--display", ":7"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, RelaunchCommand(c.tool, "/x/setup", removal)) << c.tool.path;
}

// The display and its key file from the session; a key file is carried only
// when it is a regular file.
TEST(RelaunchArguments, DisplayAndItsKeyFileFromTheSession) {
  char home[] = "/tmp/relaunch-home-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(home));
  const std::string own = std::string(home) + "/.Xauthority";
  const std::string other = std::string(home) + "/xauth_x";
  const std::string link = std::string(home) + "/link";
  for (const std::string& p : {own, other}) {
    FILE* f = fopen(p.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fclose(f);
  }
  ASSERT_EQ(0, symlink(other.c_str(), link.c_str()));
  struct Case {
    const char* display;
    const char* xauthority;
    const char* home;
    Words want;
  } cases[] = {
      {":7", other.c_str(), home, {"--display", ":7", "--xauthority", other}},
      {":3", nullptr, home, {"--display", ":3", "--xauthority", own}},
      {":3", "", home, {"--display", ":3", "--xauthority", own}},
      {":3", link.c_str(), home, {"--display", ":3"}},
      {":3", "/nonexistent", home, {"--display", ":3"}},
      {":0", nullptr, nullptr, {"--display", ":0"}},
      {nullptr, nullptr, home, {"--xauthority", own}},
      {"", nullptr, "", {}},
  };
  for (const Case& c : cases) {
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv xauth("XAUTHORITY", c.xauthority);
    ScopedEnv h("HOME", c.home);
    Words want = {"--relaunched"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(want, RelaunchArguments(RootTool::kKdesu)) << (c.display ? c.display : "no DISPLAY");
    want.insert(want.begin() + 1, "--private-input");
    EXPECT_EQ(want, RelaunchArguments(RootTool::kPkexec));
  }
  unlink(link.c_str());
  unlink(own.c_str());
  unlink(other.c_str());
  rmdir(home);
}

namespace {

// TakeRelaunchArguments on `args`; the words left in argv.
RelaunchStart Take(Words args, Words* left, bool* input, std::string* error) {
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  const RelaunchStart start = TakeRelaunchArguments(argc, argv.data(), input, error);
  left->clear();
  for (int i = 0; i < argc; ++i) left->push_back(argv[static_cast<size_t>(i)]);
  EXPECT_EQ(nullptr, argv[static_cast<size_t>(argc)]);
  return start;
}

}  // namespace

// The root copy takes its markers and carried options out and applies them.
TEST(TakeRelaunchArguments, TakesAndAppliesTheCarriedOptions) {
  char folder[] = "/tmp/relaunch-take-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string key = std::string(folder) + "/key";
  FILE* f = fopen(key.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  // The desktop user's key file, as pkexec names that user.
  const uid_t user = geteuid() == 0 ? 4242 : geteuid();
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown(key.c_str(), user, user));
  }
  const std::string uid = std::to_string(user);
  ScopedEnv pkexecUid("PKEXEC_UID", uid.c_str());
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv xauth("XAUTHORITY", nullptr);
  Words left;
  bool input = true;
  std::string error;
  EXPECT_EQ(RelaunchStart::kNotRelaunched, Take({"setup", "-display", ":1"}, &left, &input, &error));
  EXPECT_EQ((Words{"setup", "-display", ":1"}), left);
  EXPECT_FALSE(input);
  EXPECT_EQ(RelaunchStart::kRelaunched,
            Take({"setup", "--relaunched", "--private-input", "--uninstall", "--display",
                  "host.lan:10.0", "--xauthority", key},
                 &left, &input, &error));
  EXPECT_EQ((Words{"setup", "--uninstall"}), left);
  EXPECT_TRUE(input);
  EXPECT_STREQ("host.lan:10.0", getenv("DISPLAY"));
  EXPECT_STREQ(key.c_str(), getenv("XAUTHORITY"));
  EXPECT_EQ(RelaunchStart::kRelaunched, Take({"setup", "--relaunched"}, &left, &input, &error));
  EXPECT_EQ((Words{"setup"}), left);
  EXPECT_FALSE(input);
  unlink(key.c_str());
  rmdir(folder);
}

// Anything else after the marker refuses the start, and nothing is applied.
TEST(TakeRelaunchArguments, RefusesAnythingElse) {
  char folder[] = "/tmp/relaunch-refuse-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string key = std::string(folder) + "/key";
  const std::string link = std::string(folder) + "/link";
  FILE* f = fopen(key.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  ASSERT_EQ(0, symlink(key.c_str(), link.c_str()));
  // The key file is the desktop user's; another user's or root's is refused.
  const std::string other = std::string(folder) + "/other";
  f = fopen(other.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  const uid_t user = geteuid() == 0 ? 4242 : geteuid();
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown(key.c_str(), user, user));
    ASSERT_EQ(0, chown(other.c_str(), 4343, 4343));
  }
  const std::string uid = std::to_string(user);
  ScopedEnv pkexecUid("PKEXEC_UID", uid.c_str());
  const Words refused[] = {
      {"setup", "--relaunched", "--xauthority", "/etc/shadow"},
      {"setup", "--relaunched", "--xauthority", other},
      {"setup", "-display", ":1", "--relaunched"},
      {"setup", "--relaunched", "--unattended", "--uninstall"},
      {"setup", "--relaunched", "/bin/sh"},
      {"setup", "--relaunched", "--display"},
      {"setup", "--relaunched", "--display", ":0 --unattended"},
      {"setup", "--relaunched", "--display", ":0", "--display", ":1"},
      {"setup", "--relaunched", "--display", "; id"},
      {"setup", "--relaunched", "--display", "a:b:1"},
      {"setup", "--relaunched", "--xauthority", "relative/key"},
      {"setup", "--relaunched", "--xauthority", link},
      {"setup", "--relaunched", "--xauthority", folder},
      {"setup", "--relaunched", "--xauthority", std::string(folder) + "/../" + folder + "/key"},
      {"setup", "--relaunched", "--xauthority", key + " --uninstall"},
      {"setup", "--relaunched", "--private-input", "--private-input"},
      {"setup", "--relaunched", "--uninstall", "--uninstall"},
      {"setup", "--relaunched", "--relaunched"},
      {"setup", "--relaunched", "--proxy", "http://a:b@c:1"},
      {"setup", "--relaunched", "https_proxy=http://a:b@c:1"},
  };
  for (const Words& args : refused) {
    ScopedEnv display("DISPLAY", ":99");
    Words left;
    bool input = true;
    std::string error;
    EXPECT_EQ(RelaunchStart::kInvalid, Take(args, &left, &input, &error)) << args.back();
    EXPECT_FALSE(input);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(std::string::npos, error.find("a:b@")) << error;
    EXPECT_STREQ(":99", getenv("DISPLAY")) << args.back();
  }
  if (geteuid() == 0) {
    // Without PKEXEC_UID: anyone's but root's.
    ScopedEnv noUid("PKEXEC_UID", nullptr);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv xauth("XAUTHORITY", nullptr);
    Words left;
    bool input = false;
    std::string error;
    EXPECT_EQ(RelaunchStart::kRelaunched,
              Take({"setup", "--relaunched", "--xauthority", other}, &left, &input, &error))
        << error;
    EXPECT_EQ(RelaunchStart::kInvalid,
              Take({"setup", "--relaunched", "--xauthority", "/etc/shadow"}, &left, &input, &error));
  }
  unlink(other.c_str());
  unlink(link.c_str());
  unlink(key.c_str());
  rmdir(folder);
}

// The private input reads back as the proxy the user's copy chose.
TEST(RelaunchInput, ReadsBackAsTheChosenProxy) {
  ProxySetting s;
  ASSERT_TRUE(ParseProxyUrl("http://bob:se%20cret@proxy.corp:8080/", &s.https));
  ASSERT_TRUE(ParseProxyUrl("http://plain.corp:3128", &s.http));
  s.noProxy = {"localhost", "10.0.0.0/8"};
  const std::string text = RelaunchInput(s);
  EXPECT_EQ("diroverizo-relaunch 1\nhttps_proxy=http://bob:se%20cret@proxy.corp:8080/\n"
            "http_proxy=http://plain.corp:3128/\nno_proxy=localhost,10.0.0.0/8\nend\n",
            text);
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fds[1], text.data(), text.size()));
  close(fds[1]);
  ProxySetting back;
  std::string error;
  ASSERT_TRUE(ReadRelaunchInput(fds[0], &back, &error)) << error;
  close(fds[0]);
  EXPECT_EQ("bob:se cret", back.https.credentials);
  EXPECT_EQ("proxy.corp:8080", back.https.Describe());
  EXPECT_EQ("plain.corp:3128", back.http.Describe());
  EXPECT_EQ(s.noProxy, back.noProxy);
  EXPECT_EQ("the relaunch", back.source);
  // No proxy: the two fixed lines alone.
  ProxySetting none;
  EXPECT_EQ("diroverizo-relaunch 1\nend\n", RelaunchInput(none));
  ASSERT_TRUE(ParseRelaunchInput(RelaunchInput(none), &back, &error)) << error;
  EXPECT_FALSE(back.https.Set() || back.http.Set());
}

TEST(RelaunchInput, RefusesAnythingElse) {
  const char* const refused[] = {
      "",
      "end\n",
      "diroverizo-relaunch 1\n",
      "diroverizo-relaunch 1\nend",
      "diroverizo-relaunch 2\nend\n",
      "diroverizo-relaunch 1\nend\nmore\n",
      "diroverizo-relaunch 1\nend\n\n",
      "diroverizo-relaunch 1\nLD_PRELOAD=/tmp/x.so\nend\n",
      "diroverizo-relaunch 1\nhttps_proxy=ftp://a:secret@b:1\nend\n",
      "diroverizo-relaunch 1\nhttps_proxy=http://a:b@c:1\nhttps_proxy=http://c:2\nend\n",
      "diroverizo-relaunch 1\nhttps_proxy http://c:2\nend\n",
      "diroverizo-relaunch 1\nno_proxy=\nend\n",
      "diroverizo-relaunch 1\nno_proxy=a\tb\nend\n",
  };
  for (const char* text : refused) {
    ProxySetting s;
    s.source = "left over";
    std::string error;
    EXPECT_FALSE(ParseRelaunchInput(text, &s, &error)) << text;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(std::string::npos, error.find("secret")) << error;
    EXPECT_TRUE(s.source.empty() && !s.https.Set() && !s.http.Set());
  }
  // Longer than 16 KiB.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const std::string big = "diroverizo-relaunch 1\n" + std::string(17 * 1024, 'x') + "\nend\n";
  if (fork() == 0) {
    close(fds[0]);
    (void)!write(fds[1], big.data(), big.size());
    _exit(0);
  }
  close(fds[1]);
  ProxySetting s;
  std::string error;
  EXPECT_FALSE(ReadRelaunchInput(fds[0], &s, &error));
  close(fds[0]);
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

