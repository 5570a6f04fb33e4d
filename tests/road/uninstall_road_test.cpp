// The standalone removal's sequence (RunUninstallRoad) with a recording
// front end, inside the sandbox whose fresh /root holds an installation or
// none: nothing installed ends at once; a front end that does not confirm
// leaves everything in place; a confirmed removal runs through the front
// end's Remove, whose outcome is the sequence's. The removal's log is
// private and never written through a link; the removal prints nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/deployment.h"
#include "road/uninstall_road.h"
#include "settings/settings_file.h"
#include "state/installation_record.h"
#include "tests/deployment/fixture.h"
#include "tests/deployment/sandbox.h"
#include "util/log.h"
#include "util/strings.h"

using namespace deploytest;

namespace {

using Calls = std::vector<std::string>;

class RecordingRemoval : public UninstallFrontEnd {
 public:
  RecordingRemoval(bool confirm, bool runTheJob, RemovalEnd scripted)
      : m_confirm(confirm), m_runTheJob(runTheJob), m_scripted(scripted) {}

  Calls calls;
  RemovalOutcome finished;

  bool ConfirmRemoval() override {
    calls.push_back("confirm?");
    return m_confirm;
  }
  RemovalOutcome Remove(const RemovalJob& removal) override {
    calls.push_back("remove");
    if (m_runTheJob) return removal();
    RemovalOutcome outcome;
    outcome.end = m_scripted;
    outcome.noticeError = "scripted";
    return outcome;
  }
  void Finished(const RemovalOutcome& outcome) override {
    calls.push_back("finished");
    finished = outcome;
  }

 private:
  bool m_confirm;
  bool m_runTheJob;
  RemovalEnd m_scripted;
};

}  // namespace

TEST(UninstallRoad, AsksBeforeRemovingAndEndsWithTheFrontEndsRemoval) {
  DV_IN_DEPLOY_SANDBOX(false);
  const struct {
    const char* name;
    bool installed;
    bool confirm;
    bool runTheJob;
    RemovalEnd scripted;
    Calls calls;
    RemovalEnd end;
    bool programLeft;
  } cases[] = {
      {"nothing installed", false, true, true, RemovalEnd::kRemoved, {"finished"},
       RemovalEnd::kNothingInstalled, false},
      {"not confirmed", true, false, true, RemovalEnd::kRemoved, {"confirm?", "finished"},
       RemovalEnd::kCancelled, true},
      {"the front end's removal", true, true, false, RemovalEnd::kRemovedServerNotTold,
       {"confirm?", "remove", "finished"}, RemovalEnd::kRemovedServerNotTold, true},
      {"the real removal", true, true, true, RemovalEnd::kIncomplete,
       {"confirm?", "remove", "finished"}, RemovalEnd::kRemoved, false},
  };
  static char arg0[] = "/tmp/diroverizo-setup";
  char* argv[] = {arg0, nullptr};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, Shell("rm -rf /root/KVO"));
    if (c.installed) {
      ASSERT_EQ(0, Shell("mkdir -p /root/KVO && echo old > /root/KVO/ZEZiduzude"));
    }
    RecordingRemoval frontEnd(c.confirm, c.runTheJob, c.scripted);
    const RemovalOutcome outcome =
        RunUninstallRoad({1, argv, "url(http://127.0.0.1:9/)own(77)", 1000, {}}, frontEnd);
    EXPECT_EQ(c.calls, frontEnd.calls);
    EXPECT_EQ(c.end, outcome.end);
    EXPECT_EQ(c.end, frontEnd.finished.end);
    EXPECT_EQ(c.programLeft, Exists("/root/KVO/ZEZiduzude"));
  }
}

namespace {

// The install log as the sandbox has it, for the tests that change it.
void UseSandboxLog() {
  SetLogName("diroverizo_installer.log");
  SetLogFolder(kLogFolder, false);
}

mode_t ModeOf(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 ? st.st_mode : 0;
}

}  // namespace

// The uninstall log is root's alone (it names the computer), made so when
// an earlier one was readable by all, and never written through a link:
// neither one found at the start, which sends the run to the install log
// that says why, nor one put there afterwards.
TEST(UseUninstallLog, KeepsTheLogPrivateAndNeverFollowsALink) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  const mode_t savedMask = umask(0);
  const struct {
    const char* what;
    const char* before;  // "none", "file" (0644, "earlier\n") or "link" (to /root/target)
    bool linkAfterTheChoice;
    UninstallLogPlace place;
  } cases[] = {
      {"no log yet", "none", false, UninstallLogPlace::kUninstallLog},
      {"an earlier log readable by all", "file", false, UninstallLogPlace::kUninstallLog},
      {"a link at its path", "link", false, UninstallLogPlace::kInstallLog},
      {"a link put there once the log was chosen", "none", true,
       UninstallLogPlace::kUninstallLog},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UseSandboxLog();
    ASSERT_EQ(0, Shell("rm -f /var/log/diroverizo_uninstall.log /root/KVO/KVO/*.log"));
    ASSERT_TRUE(WriteFile("/root/target", "target stays\n", 0644));
    const std::string before = c.before;
    if (before == "file") {
      ASSERT_TRUE(WriteFile(kUninstallLogPath, "earlier\n", 0644));
    }
    if (before == "link") {
      ASSERT_EQ(0, symlink("/root/target", kUninstallLogPath));
    }
    EXPECT_EQ(c.place, UseUninstallLog());
    if (c.linkAfterTheChoice) {
      ASSERT_EQ(0, symlink("/root/target", kUninstallLogPath));
    }
    Log("Removing DIRoverizo from /root/KVO");
    UseSandboxLog();

    EXPECT_EQ("target stays\n", dvtest::FileText("/root/target"));
    const mode_t mode = ModeOf(kUninstallLogPath);
    if (before == "link" || c.linkAfterTheChoice) {
      EXPECT_TRUE(S_ISLNK(mode));
    } else {
      EXPECT_TRUE(S_ISREG(mode));
      EXPECT_EQ(0600u, mode & 07777u) << std::oct << mode;
      const std::string text = dvtest::FileText(kUninstallLogPath);
      EXPECT_EQ(before == "file" ? 0u : std::string::npos, text.find("earlier\n"));
      EXPECT_NE(std::string::npos, text.find("Removing DIRoverizo from /root/KVO\n")) << text;
    }
    const std::vector<std::string> installLog = LogMessages();
    EXPECT_EQ(before == "link", FindMessage(installLog, "The uninstall log "
                                                        "/var/log/diroverizo_uninstall.log is a "
                                                        "symbolic link: it is not written") >= 0);
    EXPECT_EQ(before == "link",
              FindMessage(installLog, "Removing DIRoverizo from /root/KVO") >= 0);
  }
  umask(savedMask);
}

// A removal of a running SysV installation, through the sequence as the
// unattended mode runs it, writes nothing to standard output or error:
// neither itself, nor the programs it runs, nor the settings reader.
TEST(UninstallRoad, PrintsNothingOnStandardOutputOrError) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_EQ(0, Shell("mkdir -p /root/KVO && cp '" + ServiceProgram() + "' /root/KVO/ZEZiduzude"));
  PrepareRecord("/root/KVO", "127.0.0.1:9");
  ASSERT_TRUE(WriteSettingsFile("/root/KVO/com.kvo.connect.service", testServer, testAccount));
  ASSERT_TRUE(CreateServiceScript(testRecord));
  StartService(testRecord);
  ASSERT_TRUE(WaitProcess("ZEZiduzude", 5000));
  static char arg0[] = "/tmp/diroverizo-setup";
  char* argv[] = {arg0, nullptr};
  RecordingRemoval frontEnd(true, true, RemovalEnd::kRemoved);

  TempFolder folder;
  const std::string capturePath = folder.path() + "/printed";
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = dup(1);
  const int savedErr = dup(2);
  const int capture = open(capturePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(capture, 0);
  ASSERT_GE(savedOut, 0);
  ASSERT_GE(savedErr, 0);
  dup2(capture, 1);
  dup2(capture, 2);
  const RemovalOutcome outcome =
      RunUninstallRoad({1, argv, "url(http://127.0.0.1:9/)own(77)", 1000, {}}, frontEnd);
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  close(capture);

  EXPECT_EQ(RemovalEnd::kRemovedServerNotTold, outcome.end);
  EXPECT_TRUE(WaitNoProcess("ZEZiduzude", 5000));
  const std::string printed = dvtest::FileText(capturePath);
  EXPECT_TRUE(printed.empty()) << DescribeDifference("", printed);
}
