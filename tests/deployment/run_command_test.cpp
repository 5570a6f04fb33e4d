// The runner of external programs: one table of runs, each row with its
// call (the deployment's short form, the options of the start-up and of the
// relaunch, CallSystem), what the process looks like around it, the status
// and effect it must have and the lines it must log. Arguments reach the
// program untouched (no shell), statuses are reported as system() reports
// them, and the working folder, standard streams, other descriptors,
// environment and signals of the child are as the options say. Besides:
// CallSystem's word splitting, the program search and the child's
// environment words.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/deployment.h"
#include "deployment/run_command.h"
#include "installer/startup.h"  // the start-up's run options
#include "tests/deployment/sandbox.h"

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

TEST(SplitWords, SplitsAtBlanksOnly) {
  EXPECT_EQ((std::vector<std::string>{"rm", "-R"}), SplitWords("rm -R "));
  EXPECT_EQ((std::vector<std::string>{"cp", "ZEZiduzude", "/root/KVO"}),
            SplitWords(" cp ZEZiduzude /root/KVO"));
  EXPECT_EQ((std::vector<std::string>{"chmod", "777", "ZEZiduzude"}),
            SplitWords("chmod\t777  ZEZiduzude"));
  EXPECT_TRUE(SplitWords("").empty());
  EXPECT_TRUE(SplitWords(nullptr).empty());
}

// The words of each environment kind, without running anything.
TEST(ChildEnvironment, WordsOfEachKind) {
  const std::vector<std::string> boot = ChildEnvironment(ChildEnv::kBoot, nullptr);
  EXPECT_EQ(std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, boot);
  // The relaunch's tools get the installer's environment as it is.
  char first[] = "UNZIPOPT=-:";
  char second[] = "LD_PRELOAD=/nonexistent.so";
  char* current[] = {first, second, nullptr};
  EXPECT_EQ((std::vector<std::string>{"UNZIPOPT=-:", "LD_PRELOAD=/nonexistent.so"}),
            ChildEnvironment(ChildEnv::kInstaller, current));
  EXPECT_TRUE(ChildEnvironment(ChildEnv::kInstaller, nullptr).empty());
}

namespace {

using Words = std::vector<std::string>;

// How a row calls the runner.
enum class Call {
  kShortForm,   // RunCommand(argv, shown, workdir, quiet, env), quiet being
                // ChildStreams::kAllToNull: the deployment's calls
  kOptions,     // RunCommand(argv, options)
  kCallSystem,  // CallSystem(argv[0], argv[1]): the command text and its argument
};

// What the process looks like while a row runs (set up before the run,
// undone right after it).
enum class Around {
  kNothing,
  kSignalsIgnoredAndBlocked,  // SIGINT ignored, SIGTERM blocked
  kDescriptor150Open,         // descriptor 150 open without close-on-exec
  kLowestDescriptorsOpen,     // {leaked}: the lowest free descriptor, open
                              // without close-on-exec; {free}: the next
                              // free one (what the child opens next)
  kOutputIsAPipe,             // standard output a pipe
  kInputIsAPipe,              // standard input a pipe holding "hello\n"
  kVariablesSet,              // UNZIPOPT, LD_PRELOAD, LANG, LC_TIME,
                              // DISPLAY and XAUTHORITY set
  kMarkSet,                   // DV_RUN_MARK=relaunch set
};

// What the status must be.
enum class Expect {
  kStatus,          // exactly `status`
  kExitedWithZero,  // ExitedWithZero
  kKilledBy,        // died by the signal `status`
};

// The row's folder and what Around made, for the words and the checks.
struct Scene {
  std::string dir;
  int leaked = -1;
  int nextFree = -1;
  int pipeRead = -1;  // the read end of the output pipe
};

struct RunCase {
  std::string what;
  Call call;
  Words argv;  // "{dir}", "{leaked}" and "{free}" stand for the scene's
  RunOptions options;
  std::string workdir;  // "{dir}" allowed; empty: none
  Around around;
  Expect expect;
  int status;
  // Assertions on the effect, after the run (may be empty).
  std::function<void(const Scene&)> after;
  // The install log's lines of the run ("{dir}" allowed); none: not checked.
  std::optional<Words> log;
};

std::string Fill(std::string text, const Scene& scene) {
  const struct {
    const char* mark;
    std::string value;
  } marks[] = {
      {"{dir}", scene.dir},
      {"{leaked}", std::to_string(scene.leaked)},
      {"{free}", std::to_string(scene.nextFree)},
  };
  for (const auto& m : marks) {
    for (size_t at = text.find(m.mark); at != std::string::npos; at = text.find(m.mark, at))
      text.replace(at, std::string(m.mark).size(), m.value);
  }
  return text;
}

// As the log writes a line: line breaks become '?'.
std::string AsLogged(std::string line) {
  for (char& c : line)
    if (c == '\n' || c == '\r') c = '?';
  return line;
}


RunOptions Shown(const std::string& text) {
  RunOptions options;
  options.shown = text;
  return options;
}

RunOptions Quiet(bool quiet) {
  RunOptions options;
  options.streams = quiet ? ChildStreams::kAllToNull : ChildStreams::kInherited;
  return options;
}

RunOptions WithEnv(ChildEnv env) {
  RunOptions options;
  options.env = env;
  return options;
}

// Sets up `around` for one run and undoes it (UndoNow, or the destructor).
class Situation {
 public:
  Situation(Around around, Scene* scene) : around_(around), scene_(scene) {
    sigemptyset(&oldMask_);
    switch (around_) {
      case Around::kNothing:
        break;
      case Around::kSignalsIgnoredAndBlocked: {
        // The installer may ignore or block signals.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGINT, &ignore, &oldInt_);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGTERM);
        sigprocmask(SIG_BLOCK, &block, &oldMask_);
        break;
      }
      case Around::kDescriptor150Open: {
        int fd = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
        EXPECT_GE(fd, 0);
        EXPECT_EQ(150, dup2(fd, 150));
        close(fd);
        break;
      }
      case Around::kLowestDescriptorsOpen: {
        scene_->leaked = open("/dev/null", O_RDONLY);
        EXPECT_GE(scene_->leaked, 3);
        scene_->nextFree = open("/dev/null", O_RDONLY);
        EXPECT_GT(scene_->nextFree, scene_->leaked);
        close(scene_->nextFree);
        break;
      }
      case Around::kOutputIsAPipe: {
        // As when a script captures the installer's output.
        int p[2];
        EXPECT_EQ(0, pipe2(p, O_NONBLOCK | O_CLOEXEC));
        fflush(stdout);
        saved_ = dup(1);
        EXPECT_GE(saved_, 0);
        EXPECT_EQ(1, dup2(p[1], 1));
        close(p[1]);
        scene_->pipeRead = p[0];
        break;
      }
      case Around::kInputIsAPipe: {
        int p[2];
        EXPECT_EQ(0, pipe2(p, O_CLOEXEC));
        EXPECT_EQ(6, write(p[1], "hello\n", 6));
        close(p[1]);
        saved_ = dup(0);
        EXPECT_GE(saved_, 0);
        EXPECT_EQ(0, dup2(p[0], 0));
        close(p[0]);
        break;
      }
      case Around::kVariablesSet: {
        for (const char* name : {"UNZIPOPT", "LD_PRELOAD", "LANG", "LC_TIME", "DISPLAY", "XAUTHORITY"}) {
          const char* value = std::getenv(name);
          savedVariables_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        setenv("UNZIPOPT", "-:", 1);
        setenv("LD_PRELOAD", "/nonexistent.so", 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_TIME", "C", 1);
        setenv("DISPLAY", ":99", 1);
        setenv("XAUTHORITY", "/nonexistent/.Xauthority", 1);
        break;
      }
      case Around::kMarkSet:
        setenv("DV_RUN_MARK", "relaunch", 1);
        break;
    }
  }
  ~Situation() {
    UndoNow();
    if (scene_->pipeRead >= 0) close(scene_->pipeRead);
  }
  void UndoNow() {
    if (undone_) return;
    undone_ = true;
    switch (around_) {
      case Around::kNothing:
        break;
      case Around::kSignalsIgnoredAndBlocked:
        sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
        sigaction(SIGINT, &oldInt_, nullptr);
        break;
      case Around::kDescriptor150Open:
        close(150);
        break;
      case Around::kLowestDescriptorsOpen:
        close(scene_->leaked);
        break;
      case Around::kOutputIsAPipe:
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        break;
      case Around::kInputIsAPipe:
        dup2(saved_, 0);
        close(saved_);
        break;
      case Around::kVariablesSet:
        for (const auto& v : savedVariables_) {
          if (v.second)
            setenv(v.first.c_str(), v.second->c_str(), 1);
          else
            unsetenv(v.first.c_str());
        }
        break;
      case Around::kMarkSet:
        unsetenv("DV_RUN_MARK");
        break;
    }
  }

 private:
  Around around_;
  Scene* scene_;
  bool undone_ = false;
  struct sigaction oldInt_ = {};
  sigset_t oldMask_ = {};
  int saved_ = -1;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedVariables_;
};

// Whether anything still holds the write end of the output pipe once our
// own copy is closed: reads until end of file or until `ms` pass without one.
bool OutputPipeEnds(const Scene& scene, int ms, std::string* data) {
  return PipeReachesEndOfFile(scene.pipeRead, ms, data);
}

// The check of a row whose program leaves a background process behind:
// whether the output pipe `ends` within a second (`otherwise` says what a
// failure means), and the output that came through it.
std::function<void(const Scene&)> ExpectOutputPipe(bool ends, std::string output,
                                                   std::string otherwise) {
  return [=](const Scene& scene) {
    std::string data;
    EXPECT_EQ(ends, OutputPipeEnds(scene, 1000, &data)) << otherwise;
    EXPECT_EQ(output, data);
  };
}

// The names of the variables the program's "env" wrote to {dir}/env.
const char kListVariables[] =
    "env | grep -v '^PWD=' | grep -v '^SHLVL=' | grep -v '^_=' | sed 's/=.*//' | sort > "
    "'{dir}/env'";

void ExpectVariables(const Scene& scene, const Words& names) {
  std::string text;
  ASSERT_TRUE(ReadFile(scene.dir + "/env", &text));
  std::string expected;
  for (const std::string& n : names) expected += n + "\n";
  EXPECT_EQ(expected, text);
}

// The session of the program a relaunch row started and the DV_RUN_MARK it
// got, written when it is half a second old.
const char kWriteSession[] =
    "sleep 0.5; read -r pid comm state ppid group session rest < /proc/$$/stat; "
    "echo $session $DV_RUN_MARK > '{dir}/session.part' && "
    "mv '{dir}/session.part' '{dir}/session'";

std::vector<RunCase> RunTable() {
  std::vector<RunCase> rows;
  // The argument vector reaches the program whole, whatever the words hold.
  for (const char* name : kHostileNames) {
    rows.push_back({std::string("touch ") + name, Call::kShortForm, {"touch", name}, RunOptions(),
                    "{dir}", Around::kNothing, Expect::kStatus, 0,
                    [name](const Scene& scene) {
                      EXPECT_EQ(std::vector<std::string>{name}, ListFolder(scene.dir));
                    },
                    Words{AsLogged(std::string("Command \"touch ") + name + "\" in {dir}: exit status 0")}});
  }
  const RunOptions startQuiet = StartupRunOptions(true);
  const RunOptions startLoud = StartupRunOptions(false);
  const std::vector<RunCase> fixed = {
      {"start-up: hostile file name", Call::kOptions, {"touch", "{dir}/a; rm -rf $(x) 'q'"},
       startQuiet, "", Around::kNothing, Expect::kStatus, 0,
       [](const Scene& scene) {
         EXPECT_EQ(0, access((scene.dir + "/a; rm -rf $(x) 'q'").c_str(), F_OK));
       },
       Words{"Command \"touch {dir}/a; rm -rf $(x) 'q'\" ended: exit status 0"}},
      {"CallSystem: command and argument", Call::kCallSystem, {"true", "with argument"},
       RunOptions(), "", Around::kNothing, Expect::kStatus, 0, nullptr,
       Words{"Command \"true with argument\": exit status 0"}},

      // Statuses as system() reports them.
      {"exit 0", Call::kShortForm, {"sh", "-c", "exit 0"}, RunOptions(), "", Around::kNothing,
       Expect::kStatus, 0, nullptr, Words{"Command \"sh -c exit 0\": exit status 0"}},
      {"exit 3", Call::kShortForm, {"sh", "-c", "exit 3"}, RunOptions(), "", Around::kNothing,
       Expect::kStatus, 3 << 8, nullptr, Words{"Command \"sh -c exit 3\": exit status 3"}},
      {"exit 255", Call::kShortForm, {"sh", "-c", "exit 255"}, RunOptions(), "", Around::kNothing,
       Expect::kStatus, 255 << 8, nullptr, Words{"Command \"sh -c exit 255\": exit status 255"}},
      {"kill -9", Call::kShortForm, {"sh", "-c", "kill -9 $$"}, RunOptions(), "", Around::kNothing,
       Expect::kStatus, SIGKILL, nullptr, Words{"Command \"sh -c kill -9 $$\": killed by signal 9"}},
      {"kill -9, shown text", Call::kShortForm, {"sh", "-c", "kill -9 $$"}, Shown("killed one"), "",
       Around::kNothing, Expect::kStatus, SIGKILL, nullptr,
       Words{"Command \"killed one\": killed by signal 9"}},
      {"missing program by path", Call::kShortForm, {"/nonexistent/dv-program"}, RunOptions(), "",
       Around::kNothing, Expect::kStatus, 127 << 8, nullptr,
       Words{"Command \"/nonexistent/dv-program\": cannot be started (No such file or directory), "
             "exit status 127"}},
      {"missing program by name", Call::kShortForm, {"dv-no-such-program-anywhere"}, RunOptions(),
       "", Around::kNothing, Expect::kStatus, 127 << 8, nullptr,
       Words{"Command \"dv-no-such-program-anywhere\": cannot be started (No such file or "
             "directory), exit status 127"}},
      {"missing program, shown text", Call::kShortForm, {"dv-no-such-program-anywhere"},
       Shown("shown text"), "", Around::kNothing, Expect::kStatus, 127 << 8, nullptr,
       Words{"Command \"shown text\": cannot be started (No such file or directory), exit status 127"}},
      {"empty argument vector", Call::kShortForm, {}, Shown("nothing"), "", Around::kNothing,
       Expect::kStatus, kRunNotStarted, nullptr,
       Words{"Command \"nothing\": not started (no program)"}},
      {"start-up: exit 0", Call::kOptions, {"sh", "-c", "exit 0"}, startQuiet, "", Around::kNothing,
       Expect::kStatus, 0, nullptr, Words{"Command \"sh -c exit 0\" ended: exit status 0"}},
      {"start-up: exit 3", Call::kOptions, {"sh", "-c", "exit 3"}, startQuiet, "", Around::kNothing,
       Expect::kStatus, 3 << 8, nullptr, Words{"Command \"sh -c exit 3\" ended: exit status 3"}},
      {"start-up: missing program", Call::kOptions, {"/nonexistent/program"}, startQuiet, "",
       Around::kNothing, Expect::kStatus, 127 << 8, nullptr,
       Words{"Command \"/nonexistent/program\" ended: exit status 127"}},
      {"start-up: empty argument vector", Call::kOptions, {}, startQuiet, "", Around::kNothing,
       Expect::kStatus, -1, nullptr, Words{}},

      // The working folder.
      {"workdir", Call::kShortForm, {"sh", "-c", "pwd > where"}, RunOptions(), "{dir}",
       Around::kNothing, Expect::kStatus, 0,
       [](const Scene& scene) {
         std::string where;
         ASSERT_TRUE(ReadFile(scene.dir + "/where", &where));
         EXPECT_EQ(scene.dir + "\n", where);
       },
       Words{"Command \"sh -c pwd > where\" in {dir}: exit status 0"}},
      {"workdir, shown text", Call::kShortForm, {"true"}, Shown("in a folder"), "{dir}",
       Around::kNothing, Expect::kStatus, 0, nullptr,
       Words{"Command \"in a folder\" in {dir}: exit status 0"}},
      {"missing workdir runs nothing", Call::kShortForm, {"touch", "{dir}/ran"}, RunOptions(),
       "{dir}/missing", Around::kNothing, Expect::kStatus, 127 << 8,
       [](const Scene& scene) { EXPECT_FALSE(Exists(scene.dir + "/ran")); },
       Words{"Command \"touch {dir}/ran\": cannot enter the folder {dir}/missing (No such file or "
             "directory), exit status 127"}},

      // No descriptor beyond 0, 1 and 2 reaches the program: neither one the
      // installer left open across exec nor the /dev/null that stands in for
      // its output (the lowest free number when the child opens it).
      {"descriptor 150 not inherited", Call::kShortForm,
       {"sh", "-c", "test -e /proc/self/fd/150 && touch leaked; exit 0"}, RunOptions(), "{dir}",
       Around::kDescriptor150Open, Expect::kStatus, 0,
       [](const Scene& scene) { EXPECT_FALSE(Exists(scene.dir + "/leaked")); },
       Words{"Command \"sh -c test -e /proc/self/fd/150 && touch leaked; exit 0\" in {dir}: exit "
             "status 0"}},
      {"start-up quiet: only the standard descriptors", Call::kOptions,
       {"sh", "-c", "test ! -e /proc/self/fd/{leaked} && test ! -e /proc/self/fd/{free}"},
       startQuiet, "", Around::kLowestDescriptorsOpen, Expect::kStatus, 0, nullptr, std::nullopt},
      {"start-up: only the standard descriptors", Call::kOptions,
       {"sh", "-c", "test ! -e /proc/self/fd/{leaked} && test ! -e /proc/self/fd/{free}"},
       startLoud, "", Around::kLowestDescriptorsOpen, Expect::kStatus, 0, nullptr, std::nullopt},

      // A program that leaves a process behind in the background, as the init
      // script's start does. Quiet, the caller's output pipe reaches its end
      // as soon as the caller lets go of it; without, the background process
      // would keep it open for its whole life.
      {"quiet: no daemon holds the caller's output", Call::kShortForm,
       {"sh", "-c", "echo started; sleep 3 & exit 0"}, Quiet(true), "", Around::kOutputIsAPipe,
       Expect::kExitedWithZero, 0,
       ExpectOutputPipe(true, "", "a background process still holds the output"),
       Words{"Command \"sh -c echo started; sleep 3 & exit 0\": exit status 0"}},
      {"not quiet: the output is inherited", Call::kShortForm,
       {"sh", "-c", "echo started; sleep 3 & exit 0"}, Quiet(false), "", Around::kOutputIsAPipe,
       Expect::kExitedWithZero, 0,
       ExpectOutputPipe(false, "started\n", "the fixture no longer shows an inherited output"),
       Words{"Command \"sh -c echo started; sleep 3 & exit 0\": exit status 0"}},
      // Start-up's quiet discards output and error but keeps standard input;
      // the deployment's quiet takes standard input away too.
      {"start-up quiet: standard input stays", Call::kOptions,
       {"sh", "-c", "read line && test \"$line\" = hello"}, startQuiet, "", Around::kInputIsAPipe,
       Expect::kStatus, 0, nullptr, std::nullopt},
      {"quiet: standard input is /dev/null", Call::kShortForm,
       {"sh", "-c", "read line && test \"$line\" = hello"}, Quiet(true), "", Around::kInputIsAPipe,
       Expect::kStatus, 1 << 8, nullptr, std::nullopt},

      // The installer may ignore or block signals; the programs the
      // deployment starts must still be stoppable. Start-up's programs keep
      // the installer's handling.
      {"SIGINT ignored by the installer", Call::kShortForm, {"sh", "-c", "kill -INT $$; exit 0"},
       RunOptions(), "", Around::kSignalsIgnoredAndBlocked, Expect::kKilledBy, SIGINT, nullptr,
       std::nullopt},
      {"SIGTERM blocked by the installer", Call::kShortForm, {"sh", "-c", "kill -TERM $$; exit 0"},
       RunOptions(), "", Around::kSignalsIgnoredAndBlocked, Expect::kKilledBy, SIGTERM, nullptr,
       std::nullopt},
      {"start-up: SIGINT stays ignored", Call::kOptions, {"sh", "-c", "kill -INT $$; exit 0"},
       startLoud, "", Around::kSignalsIgnoredAndBlocked, Expect::kStatus, 0, nullptr, std::nullopt},

      // The child gets PATH, HOME and the language variables only; at boot
      // PATH alone; a program for the display DISPLAY and XAUTHORITY too.
      // Nothing else of the installer's environment reaches it.
      {"environment kCommand", Call::kShortForm, {"/bin/sh", "-c", kListVariables},
       WithEnv(ChildEnv::kCommand), "", Around::kVariablesSet, Expect::kExitedWithZero, 0,
       [](const Scene& scene) { ExpectVariables(scene, {"HOME", "LANG", "LC_TIME", "PATH"}); },
       std::nullopt},
      {"environment kBoot", Call::kShortForm, {"/bin/sh", "-c", kListVariables},
       WithEnv(ChildEnv::kBoot), "", Around::kVariablesSet, Expect::kExitedWithZero, 0,
       [](const Scene& scene) { ExpectVariables(scene, {"PATH"}); }, std::nullopt},
      {"environment kDisplay", Call::kShortForm, {"/bin/sh", "-c", kListVariables},
       WithEnv(ChildEnv::kDisplay), "", Around::kVariablesSet, Expect::kExitedWithZero, 0,
       [](const Scene& scene) {
         ExpectVariables(scene, {"DISPLAY", "HOME", "LANG", "LC_TIME", "PATH", "XAUTHORITY"});
       },
       std::nullopt},
      {"start-up: environment kDisplay", Call::kOptions, {"/bin/sh", "-c", kListVariables},
       startLoud, "", Around::kVariablesSet, Expect::kExitedWithZero, 0,
       [](const Scene& scene) {
         ExpectVariables(scene, {"DISPLAY", "HOME", "LANG", "LC_TIME", "PATH", "XAUTHORITY"});
       },
       std::nullopt},

      // The relaunch: not waited for, in a session of its own, with the
      // installer's environment.
      {"relaunch: missing tool", Call::kOptions, {"/nonexistent/dv-tool"}, RelaunchRunOptions(), "",
       Around::kNothing, Expect::kStatus, kRunNotStarted, nullptr,
       // The intermediate process logs the end of its child first.
       Words{"Command \"/nonexistent/dv-tool\" ended: exit status 127",
             "Command \"/nonexistent/dv-tool\" ended: not started (No such file or directory)"}},
      // Last: the end of this run is logged later, by the intermediate process.
      {"relaunch: not waited for", Call::kOptions, {"sh", "-c", kWriteSession}, RelaunchRunOptions(), "",
       Around::kMarkSet, Expect::kStatus, 0,
       [](const Scene& scene) {
         EXPECT_FALSE(Exists(scene.dir + "/session")) << "the call waited for the program";
         std::string session;
         for (int waited = 0; waited < 10000 && !ReadFile(scene.dir + "/session", &session);
              waited += 20)
           usleep(20000);
         ASSERT_FALSE(session.empty()) << "the program did not run";
         EXPECT_NE(std::to_string(getsid(0)) + " relaunch\n", session);
         EXPECT_NE(std::string::npos, session.find(" relaunch\n")) << session;
       },
       std::nullopt},
  };
  rows.insert(rows.end(), fixed.begin(), fixed.end());
  return rows;
}

// Runs every row; with `withLog` also checks each row's lines in the install
// log (which must be on).
void RunEveryRow(bool withLog) {
  for (const RunCase& row : RunTable()) {
    SCOPED_TRACE(row.what);
    TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    Scene scene;
    scene.dir = dir.path();
    char before[4096];
    ASSERT_NE(nullptr, getcwd(before, sizeof before));
    const size_t logged = withLog ? deploytest::LogMessages().size() : 0;
    int status = 0;
    {
      Situation situation(row.around, &scene);
      Words argv;
      for (const std::string& word : row.argv) argv.push_back(Fill(word, scene));
      RunOptions options = row.options;
      const std::string workdir = Fill(row.workdir, scene);
      options.workdir = row.workdir.empty() ? nullptr : workdir.c_str();
      switch (row.call) {
        case Call::kShortForm:
          status = RunCommand(argv, options.shown, options.workdir,
                              options.streams == ChildStreams::kAllToNull, options.env);
          break;
        case Call::kOptions:
          status = RunCommand(argv, options);
          break;
        case Call::kCallSystem:
          status = CallSystem(argv[0].c_str(), argv.size() > 1 ? argv[1].c_str() : nullptr);
          break;
      }
      situation.UndoNow();
      switch (row.expect) {
        case Expect::kStatus:
          EXPECT_EQ(row.status, status) << DescribeStatus(status);
          break;
        case Expect::kExitedWithZero:
          EXPECT_TRUE(ExitedWithZero(status)) << DescribeStatus(status);
          break;
        case Expect::kKilledBy:
          EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.status) << DescribeStatus(status);
          break;
      }
      if (row.after) row.after(scene);
    }
    // The caller's own folder never changes.
    char after[4096];
    ASSERT_NE(nullptr, getcwd(after, sizeof after));
    EXPECT_STREQ(before, after);
    if (withLog && row.log) {
      const std::vector<std::string> all = deploytest::LogMessages();
      const Words lines(all.begin() + static_cast<long>(std::min(logged, all.size())), all.end());
      Words expected;
      for (const std::string& line : *row.log) expected.push_back(Fill(line, scene));
      EXPECT_EQ(expected, lines);
    }
  }
}

}  // namespace

// Outside the sandbox, with the install log off.
TEST(RunCommand, RunsEachRowOfTheTable) { RunEveryRow(false); }

// The same rows inside the sandbox, where the install log is on: each run
// writes exactly its own lines.
TEST(RunCommand, LogsEveryRunWithItsOutcome) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  RunEveryRow(true);
}

namespace {

// Where WhenEndedMark leaves its mark (read in the intermediate process,
// which inherits it).
std::string g_markFile;

void WhenEndedMark() {
  int fd = open(g_markFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    (void)!write(fd, "ended\n", 6);
    close(fd);
  }
}

}  // namespace

// A run that does not wait calls whenEnded once the program it executed has
// ended, whatever the way (the display grant of the relaunch is taken away
// there), and never for a program that could not be executed: the caller
// then tries another one.
TEST(RunCommand, WhenEndedFollowsTheEndOfAnExecutedBackgroundProgram) {
  TempFolder dir;
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int result;
    bool called;
  } cases[] = {
      {"exit status 0", {"/bin/sh", "-c", "sleep 0.2"}, 0, true},
      {"exit status 126", {"/bin/sh", "-c", "exit 126"}, 0, true},
      {"killed by a signal", {"/bin/sh", "-c", "kill -KILL $$"}, 0, true},
      {"no such program", {"/nonexistent/root-tool"}, kRunNotStarted, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_markFile = dir.path() + "/mark";
    unlink(g_markFile.c_str());
    RunOptions options = RelaunchRunOptions();
    options.env = ChildEnv::kCommand;
    options.whenEnded = WhenEndedMark;
    EXPECT_EQ(c.result, RunCommand(c.argv, options));
    // The intermediate process may take a moment; a missing mark is waited
    // for up to 5 s, an unexpected one would show by then too.
    std::string mark;
    for (int i = 0; i < (c.called ? 500 : 50) && mark.empty(); ++i) {
      usleep(10000);
      ReadFile(g_markFile, &mark);
    }
    EXPECT_EQ(c.called ? "ended\n" : "", mark);
  }
}
