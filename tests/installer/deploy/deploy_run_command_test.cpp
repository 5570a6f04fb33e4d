// The runner of external programs: arguments reach the program untouched (no
// shell), statuses are reported as system() reports them, the working
// folder, descriptors and signals of the child, and the log line of a run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/deploy/deployment.h"
#include "installer/deploy/run_command.h"
#include "tests/installer/deploy/deploy_sandbox.h"

using deploytest::Exists;
using deploytest::ListFolder;
using deploytest::ReadFile;
using deploytest::TempFolder;

namespace {

// Names that a shell would have turned into more than one command or word.
const char* const kHostileNames[] = {
    "a b",
    "a;touch injected",
    "$(touch injected)",
    "`touch injected`",
    "'quoted'",
    "\"double\"",
    "x|touch injected",
    "x&&touch injected",
    "x\ntouch injected",
    "*",
    "~",
};

}  // namespace

TEST(RunCommand, HostileNamesArriveAsOneArgument) {
  for (const char* name : kHostileNames) {
    TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    int status = RunCommand({"touch", name}, "", dir.path().c_str());
    EXPECT_EQ(0, status) << "name: " << name;
    EXPECT_EQ(std::vector<std::string>{name}, ListFolder(dir.path())) << "name: " << name;
  }
}

TEST(CallSystem, SplitsTheCommandButKeepsTheArgumentWhole) {
  for (const char* name : kHostileNames) {
    TempFolder dir;
    const std::string target = dir.path() + "/" + name + "/inner";
    int status = CallSystem("mkdir -p", target.c_str());
    EXPECT_EQ(0, status) << "name: " << name;
    EXPECT_TRUE(Exists(target)) << "name: " << name;
    EXPECT_EQ(std::vector<std::string>{name}, ListFolder(dir.path())) << "name: " << name;
  }
}

TEST(CallSystem, NullArgumentRunsTheCommandAlone) {
  TempFolder dir;
  const std::string target = dir.path() + "/made";
  const std::string command = "mkdir " + target;
  EXPECT_EQ(0, CallSystem(command.c_str(), nullptr));
  EXPECT_TRUE(Exists(target));
}

TEST(RunCommand, ReportsStatusAsSystemDoes) {
  const struct {
    std::vector<std::string> argv;
    int expected;
  } cases[] = {
      {{"sh", "-c", "exit 0"}, 0},
      {{"sh", "-c", "exit 3"}, 3 << 8},
      {{"sh", "-c", "exit 255"}, 255 << 8},
      {{"sh", "-c", "kill -9 $$"}, SIGKILL},
      {{"/nonexistent/dv-program"}, 127 << 8},
      {{"dv-no-such-program-anywhere"}, 127 << 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, RunCommand(c.argv, "")) << c.argv.back();
  }
  EXPECT_EQ(kRunNotStarted, RunCommand({}, "nothing"));
}

TEST(RunCommand, RunsInTheWorkdirAndLeavesTheCallersFolder) {
  TempFolder dir;
  char before[4096];
  ASSERT_NE(nullptr, getcwd(before, sizeof before));
  EXPECT_EQ(0, RunCommand({"sh", "-c", "pwd > where"}, "", dir.path().c_str()));
  std::string where;
  ASSERT_TRUE(ReadFile(dir.path() + "/where", &where));
  EXPECT_EQ(dir.path() + "\n", where);
  char after[4096];
  ASSERT_NE(nullptr, getcwd(after, sizeof after));
  EXPECT_STREQ(before, after);
}

TEST(RunCommand, MissingWorkdirRunsNothing) {
  TempFolder dir;
  const std::string missing = dir.path() + "/missing";
  const std::string marker = dir.path() + "/ran";
  EXPECT_EQ(127 << 8, RunCommand({"touch", marker}, "", missing.c_str()));
  EXPECT_FALSE(Exists(marker));
}

TEST(RunCommand, ChildInheritsNoOtherDescriptor) {
  TempFolder dir;
  int fd = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fd, 0);
  ASSERT_EQ(150, dup2(fd, 150));
  close(fd);
  EXPECT_EQ(0, RunCommand({"sh", "-c", "test -e /proc/self/fd/150 && touch leaked; exit 0"}, "",
                          dir.path().c_str()));
  close(150);
  EXPECT_FALSE(Exists(dir.path() + "/leaked"));
}

// Whether anything still holds the write end of the pipe once our own copy
// is closed: reads until end of file or until `ms` pass without one.
static bool PipeReachesEndOfFile(int readFd, int ms, std::string* data) {
  for (int waited = 0; waited < ms; waited += 10) {
    char buf[256];
    ssize_t n = read(readFd, buf, sizeof buf);
    if (n == 0) return true;
    if (n > 0) data->append(buf, static_cast<size_t>(n));
    else usleep(10000);
  }
  return false;
}

TEST(RunCommand, QuietRunLeavesNoDaemonHoldingTheCallersOutput) {
  // A program that leaves a process behind in the background, as the init
  // script's start does; the caller's standard output is a pipe (as when a
  // script captures the installer's output). With quiet, the pipe reaches
  // its end as soon as the caller lets go of it; without, the background
  // process would keep it open for its whole life.
  for (bool quiet : {true, false}) {
    int p[2];
    ASSERT_EQ(0, pipe2(p, O_NONBLOCK | O_CLOEXEC));
    fflush(stdout);
    int saved = dup(1);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(1, dup2(p[1], 1));
    close(p[1]);
    int status = RunCommand({"sh", "-c", "echo started; sleep 3 & exit 0"}, "", nullptr, quiet);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_TRUE(ExitedWithZero(status));
    std::string data;
    const bool ended = PipeReachesEndOfFile(p[0], 1000, &data);
    close(p[0]);
    if (quiet) {
      EXPECT_TRUE(ended) << "a background process still holds the output";
      EXPECT_EQ("", data);
    } else {
      EXPECT_FALSE(ended) << "the fixture no longer shows an inherited output";
      EXPECT_EQ("started\n", data);
    }
  }
}

TEST(RunCommand, ChildGetsDefaultSignalHandling) {
  // The installer may ignore or block signals; the programs it starts must
  // still be stoppable.
  struct sigaction ignore = {}, oldInt = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInt);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &oldMask);

  int byInt = RunCommand({"sh", "-c", "kill -INT $$; exit 0"}, "");
  int byTerm = RunCommand({"sh", "-c", "kill -TERM $$; exit 0"}, "");

  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  EXPECT_TRUE(WIFSIGNALED(byInt) && WTERMSIG(byInt) == SIGINT) << DescribeStatus(byInt);
  EXPECT_TRUE(WIFSIGNALED(byTerm) && WTERMSIG(byTerm) == SIGTERM) << DescribeStatus(byTerm);
}

TEST(FindProgram, SearchesPathThenTheSystemFolders) {
  TempFolder dir;
  const std::string stub = dir.path() + "/dv-stub-program";
  ASSERT_TRUE(deploytest::WriteFile(stub, "#!/bin/sh\nexit 0\n", 0755));
  const char* saved = std::getenv("PATH");
  const std::string savedPath = saved ? saved : "";

  setenv("PATH", dir.path().c_str(), 1);
  EXPECT_EQ(stub, FindProgram("dv-stub-program"));
  // Not in PATH, but in /usr/sbin or /sbin as on every Debian system.
  std::string found = FindProgram("update-rc.d");
  setenv("PATH", "/nonexistent", 1);
  std::string shell = FindProgram("sh");
  unsetenv("PATH");
  std::string withoutPath = FindProgram("sh");
  setenv("PATH", savedPath.c_str(), 1);

  if (Exists("/usr/sbin/update-rc.d")) {
    EXPECT_EQ("/usr/sbin/update-rc.d", found);
  }
  EXPECT_FALSE(shell.empty());
  EXPECT_FALSE(withoutPath.empty());
  EXPECT_EQ("", FindProgram("dv-no-such-program-anywhere"));
  EXPECT_EQ("/given/path", FindProgram("/given/path"));
}

// An empty or relative PATH entry stands for the current folder: a program
// there is never found, whoever put it there.
TEST(FindProgram, SkipsEmptyAndRelativePathEntries) {
  TempFolder dir;
  ASSERT_TRUE(deploytest::WriteFile(dir.path() + "/dv-here-only", "#!/bin/sh\nexit 0\n", 0755));
  ASSERT_EQ(0, mkdir((dir.path() + "/sub").c_str(), 0755));
  ASSERT_TRUE(deploytest::WriteFile(dir.path() + "/sub/dv-here-only", "#!/bin/sh\nexit 0\n", 0755));
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  char saved[4096];
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  std::vector<std::string> found;
  for (const char* path : {"", ":/usr/bin", "/usr/bin::/bin", ".", "sub:/bin"}) {
    setenv("PATH", path, 1);
    found.push_back(FindProgram("dv-here-only"));
  }
  setenv("PATH", savedPath.c_str(), 1);
  ASSERT_EQ(0, chdir(saved));
  for (const std::string& f : found) EXPECT_EQ("", f);
  // The package's unzip is looked up in the system folders whatever PATH says.
  setenv("PATH", dir.path().c_str(), 1);
  ASSERT_TRUE(deploytest::WriteFile(dir.path() + "/unzip", "#!/bin/sh\nexit 0\n", 0755));
  const std::string unzip = FindSystemProgram("unzip");
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_NE(dir.path() + "/unzip", unzip);
  EXPECT_EQ(0u, unzip.find('/')) << unzip;
}

// The child gets PATH, HOME and the language variables only; at boot PATH
// alone. Nothing else of the installer's environment reaches it.
TEST(RunCommand, ChildGetsACleanEnvironment) {
  TempFolder dir;
  const std::string out = dir.path() + "/env";
  setenv("UNZIPOPT", "-:", 1);
  setenv("LD_PRELOAD", "/nonexistent.so", 1);
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_TIME", "C", 1);
  const std::string savedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", ":99", 1);
  setenv("XAUTHORITY", "/nonexistent/.Xauthority", 1);
  const struct {
    ChildEnv kind;
    std::vector<std::string> names;
  } cases[] = {
      {ChildEnv::kCommand, {"HOME", "LANG", "LC_TIME", "PATH"}},
      {ChildEnv::kBoot, {"PATH"}},
      {ChildEnv::kDisplay, {"DISPLAY", "HOME", "LANG", "LC_TIME", "PATH", "XAUTHORITY"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    ASSERT_TRUE(ExitedWithZero(RunCommand(
        {"/bin/sh", "-c", "env | grep -v '^PWD=' | grep -v '^SHLVL=' | grep -v '^_=' | "
                          "sed 's/=.*//' | sort > '" + out + "'"},
        "", nullptr, false, c.kind)));
    std::string text;
    ASSERT_TRUE(ReadFile(out, &text));
    std::string expected;
    for (const std::string& n : c.names) expected += n + "\n";
    EXPECT_EQ(expected, text);
  }
  unsetenv("UNZIPOPT");
  unsetenv("LD_PRELOAD");
  unsetenv("LC_TIME");
  unsetenv("XAUTHORITY");
  if (savedDisplay.empty())
    unsetenv("DISPLAY");
  else
    setenv("DISPLAY", savedDisplay.c_str(), 1);
  const std::vector<std::string> boot = ChildEnvironment(ChildEnv::kBoot, nullptr);
  EXPECT_EQ(std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, boot);
}

TEST(SplitWords, SplitsAtBlanksOnly) {
  EXPECT_EQ((std::vector<std::string>{"rm", "-R"}), SplitWords("rm -R "));
  EXPECT_EQ((std::vector<std::string>{"cp", "ZEZiduzude", "/root/KVO"}),
            SplitWords(" cp ZEZiduzude /root/KVO"));
  EXPECT_EQ((std::vector<std::string>{"chmod", "777", "ZEZiduzude"}),
            SplitWords("chmod\t777  ZEZiduzude"));
  EXPECT_TRUE(SplitWords("").empty());
  EXPECT_TRUE(SplitWords(nullptr).empty());
}

TEST(RunCommand, LogsEveryRunWithItsOutcome) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  TempFolder dir;
  RunCommand({"sh", "-c", "exit 3"}, "");
  CallSystem("true", "with argument");
  RunCommand({"dv-no-such-program-anywhere"}, "shown text");
  RunCommand({"sh", "-c", "kill -9 $$"}, "killed one");
  RunCommand({"true"}, "in a folder", dir.path().c_str());
  std::vector<std::string> log = deploytest::LogMessages();
  ASSERT_EQ(5u, log.size());
  EXPECT_EQ("Command \"sh -c exit 3\": exit status 3", log[0]);
  EXPECT_EQ("Command \"true with argument\": exit status 0", log[1]);
  EXPECT_EQ("Command \"shown text\": cannot be started (No such file or directory), exit status 127",
            log[2]);
  EXPECT_EQ("Command \"killed one\": killed by signal 9", log[3]);
  EXPECT_EQ("Command \"in a folder\" in " + dir.path() + ": exit status 0", log[4]);
}
