// The install log, written to its real folder "/root/KVO/KVO/" by a probe
// program inside a private mount namespace with a tmpfs over /root.
#include "util/log.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/util/hex.h"

namespace {

using dvtest::FileText;

// Runs argv, with stdout and stderr going to the test's stderr; returns the
// exit status, or -1 when the program could not be run.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(2, 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ProbeResult {
  int status = -1;
  std::string state;
  std::string log;
  time_t before = 0, after = 0;
};

class InstallLog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunProgram({"unshare", "--mount", "--propagation", "private", "true"}) != 0)
      GTEST_SKIP() << "unshare --mount is not permitted here (needs root); log tests skipped";
    char tmpl[] = "/tmp/dv_log_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    out_ = tmpl;
  }
  void TearDown() override {
    if (out_.empty()) return;
    unlink((out_ + "/state").c_str());
    unlink((out_ + "/log").c_str());
    rmdir(out_.c_str());
  }

  ProbeResult Probe(const std::string& scenario) {
    unlink((out_ + "/state").c_str());
    unlink((out_ + "/log").c_str());
    ProbeResult r;
    r.before = time(nullptr);
    r.status = RunProgram({"unshare", "--mount", "--propagation", "private", DV_LOG_PROBE, scenario, out_});
    r.after = time(nullptr);
    r.state = FileText(out_ + "/state");
    r.log = FileText(out_ + "/log");
    return r;
  }

  std::string out_;
};

std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t nl = log.find('\n', pos);
    if (nl == std::string::npos) {
      lines.push_back(log.substr(pos));  // unterminated tail: a fault
      break;
    }
    lines.push_back(log.substr(pos, nl - pos + 1));
    pos = nl + 1;
  }
  return lines;
}

// The line must start with the ctime text of a second within the probe's run
// (its line feed turned into a space) and end with a single line feed;
// returns the message between them.
std::string Message(const std::string& line, const ProbeResult& r) {
  EXPECT_GE(line.size(), 26u) << line;
  EXPECT_EQ(line.back(), '\n') << Hex(line);
  if (line.size() < 26) return std::string();
  std::set<std::string> stamps;
  for (time_t t = r.before; t <= r.after; ++t) {
    char buf[64];
    struct tm tmv;
    localtime_r(&t, &tmv);
    stamps.insert(std::string(asctime_r(&tmv, buf), 24));
  }
  EXPECT_TRUE(stamps.count(line.substr(0, 24)) == 1) << "stamp \"" << line.substr(0, 24) << "\"";
  EXPECT_EQ(line[24], ' ');
  return line.substr(25, line.size() - 26);
}

}  // namespace

TEST_F(InstallLog, OneLinePerCallWithStampAndQuestionMarksForLineBreaks) {
  ProbeResult r = Probe("lines");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.state, "folder=1 file=1 mode=644");
  std::vector<std::string> lines = Lines(r.log);
  ASSERT_EQ(lines.size(), 3u) << r.log;
  const char* want[] = {"Pthread_con_timedwaid error?", "code 42: done", "a?b??c"};
  for (size_t i = 0; i < 3; ++i) {
    std::string msg = Message(lines[i], r);
    EXPECT_EQ(msg, want[i]) << Hex(msg) << " vs " << Hex(want[i], strlen(want[i]));
  }
}

TEST_F(InstallLog, EmptiedOnlyWhenLargerThan100000Bytes) {
  struct Case {
    const char* scenario;
    size_t keptBytes;  // bytes of the earlier content still in front of the line
  } cases[] = {{"size-100000", 100000}, {"size-100001", 0}};
  for (const Case& c : cases) {
    ProbeResult r = Probe(c.scenario);
    ASSERT_EQ(r.status, 0) << c.scenario;
    ASSERT_GE(r.log.size(), c.keptBytes) << c.scenario;
    EXPECT_EQ(r.log.find_first_not_of('x'), c.keptBytes) << c.scenario;
    std::vector<std::string> lines = Lines(r.log.substr(c.keptBytes));
    ASSERT_EQ(lines.size(), 1u) << c.scenario;
    EXPECT_EQ(Message(lines[0], r), "after") << c.scenario;
  }
}

TEST_F(InstallLog, NothingHappensWithoutNameFormatOrInstallFolder) {
  struct Case {
    const char* scenario;
    const char* state;
  } cases[] = {
      {"empty-name", "folder=0 file=0 mode=0"},
      {"empty-format", "folder=0 file=0 mode=0"},
      {"no-install-folder", "folder=0 file=0 mode=0"},
  };
  for (const Case& c : cases) {
    ProbeResult r = Probe(c.scenario);
    ASSERT_EQ(r.status, 0) << c.scenario;
    EXPECT_EQ(r.state, c.state) << c.scenario;
    EXPECT_EQ(r.log, "") << c.scenario;
  }
}

TEST_F(InstallLog, LongMessageIsCutTo4093ByteLine) {
  ProbeResult r = Probe("long");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.log.size(), 4093u);
  std::vector<std::string> lines = Lines(r.log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Message(lines[0], r), std::string(4067, 'y'));
}

TEST_F(InstallLog, ConcurrentCallersNeverInterleaveWithinALine) {
  ProbeResult r = Probe("threads");
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> lines = Lines(r.log);
  ASSERT_EQ(lines.size(), 1000u);
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    std::string msg = Message(line, r);
    int t = -1, i = -1;
    char tail[32] = {0};
    ASSERT_EQ(sscanf(msg.c_str(), "thread %d line %d %31s", &t, &i, tail), 3) << msg;
    EXPECT_STREQ(tail, "0123456789abcdef") << msg;
    seen.insert(msg);
  }
  EXPECT_EQ(seen.size(), 1000u) << "every line exactly once";
}

// SetLogFolder: by default only the last folder of the path is made (lines
// are lost while its parent is missing); asked to, every missing folder is
// made, so the first line already has a log. Away from /root: a temporary
// folder.
TEST(SetLogFolder, MakesTheMissingFoldersOnlyWhenAsked) {
  char tmpl[] = "/tmp/dv_log_folder.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  static std::string folder;
  folder = std::string(tmpl) + "/a/b/";
  const std::string saved = LogName();
  SetLogName("first.log");

  SetLogFolder(folder.c_str(), false);
  Log("lost");
  EXPECT_EQ(nullptr, std::fopen((folder + "first.log").c_str(), "r"));
  SetLogFolder(folder.c_str(), true);
  Log("kept %d", 2);
  SetLogFolder(nullptr, false);
  SetLogName(saved.c_str());

  const std::string text = FileText(folder + "first.log");
  ASSERT_EQ(32u, text.size()) << text;  // stamp (24), space, "kept 2", line feed
  EXPECT_EQ("kept 2\n", text.substr(25));
  RunProgram({"rm", "-rf", tmpl});
}
