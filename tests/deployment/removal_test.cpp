// The removal of an earlier installation, inside the sandbox: the notice to
// the server, then the service, its script, registration, process-id file
// and folder; the service is stopped by its own process, and other
// processes that carry its name are left alone.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/deployment.h"
#include "deployment/removal.h"
#include "deployment/service_stop.h"
#include "state/installation_record.h"
#include "state/account_texts.h"
#include "settings/settings_file.h"
#include "tests/deployment/fixture.h"
#include "tests/deployment/recording_server.h"
#include "tests/deployment/sandbox.h"

using namespace deploytest;

namespace {

// An installation as the road leaves it: program, settings, registered
// script, running service; `host` is the server the removal notice goes to.
void Install(const std::string& host, const std::string& computerId) {
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  ASSERT_EQ(0, Shell("cp '" + ServiceProgram() + "' /root/KVO/ZEZiduzude"));
  PrepareRecord("/root/KVO", host, computerId);
  ASSERT_TRUE(WriteSettingsFile("/root/KVO/com.kvo.connect.service", testServer, testAccount));
  CreateServiceScript(testRecord);
  StartService(testRecord);
  ASSERT_TRUE(Exists("/var/run/ZEZiduzude.pid"));
  ASSERT_TRUE(WaitProcess("ZEZiduzude", 5000));
}

// A process the test starts and ends: this test program renamed
// "ZEZiduzude" (program null) or `program` executed with `argument`; run by
// `nobody` when asNobody; ignoring SIGTERM when ignoreTerm (kept across the
// exec).
struct ProcessPlan {
  bool asNobody = false;
  bool ignoreTerm = false;
  std::string program;
  std::string argument;
};

class TestProcess {
 public:
  explicit TestProcess(const ProcessPlan& plan) {
    const struct passwd* nobody = getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (plan.ignoreTerm) signal(SIGTERM, SIG_IGN);
      if (plan.asNobody && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
        if (write(ready[1], "u", 1) != 1) _exit(4);
        _exit(3);
      }
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (plan.program.empty()) {
        prctl(PR_SET_NAME, "ZEZiduzude");
        if (write(ready[1], "r", 1) != 1) _exit(4);
        for (;;) pause();
      }
      execl(plan.program.c_str(), plan.program.c_str(), plan.argument.c_str(),
            static_cast<char*>(nullptr));
      if (write(ready[1], "e", 1) != 1) _exit(4);
      _exit(127);
    }
    close(ready[1]);
    char answer = 0;
    // Renamed: "r"; executed: the pipe closes on exec without a byte.
    ssize_t n;
    do n = read(ready[0], &answer, 1); while (n < 0 && errno == EINTR);
    close(ready[0]);
    started_ = pid_ > 0 && (plan.program.empty() ? n == 1 && answer == 'r' : n == 0);
    userRefused_ = n == 1 && answer == 'u';
  }
  ~TestProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  bool started() const { return started_; }
  // Running as nobody was refused (a sandbox in a user namespace maps root
  // alone).
  bool userRefused() const { return userRefused_; }
  // Not ended (this test is its parent: an ended one stays a zombie).
  bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
  bool userRefused_ = false;
};

void RecordPid(pid_t pid) {
  ASSERT_TRUE(WriteFile("/var/run/ZEZiduzude.pid", std::to_string(pid) + "\n"));
}

void ExpectNothingLeft() {
  EXPECT_TRUE(WaitNoProcess("ZEZiduzude", 5000));
  EXPECT_TRUE(ListFolder("/root").empty());
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
  EXPECT_TRUE(RunLevelLinks().empty());
  EXPECT_FALSE(Exists("/var/run/ZEZiduzude.pid"));
}

}  // namespace

TEST(UninstallationProcess, NotifiesTheServerAndRemovesEverything) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server([](const std::string&) { return HttpAnswer{200, "OK\n"}; });
  Install(server.host(), "4711");

  UninstallationProcess(testRecord);

  std::vector<std::string> targets = server.targets();
  ASSERT_EQ(1u, targets.size());
  const std::string prefix = "/main/execute.asp?";
  ASSERT_EQ(prefix, targets[0].substr(0, prefix.size()));
  EXPECT_EQ("c=1&k=4711", DecryptForTest(targets[0].substr(prefix.size()), kDefaultPwdW));
  ExpectNothingLeft();
}

TEST(UninstallationProcess, LongIdentifierIsSentWhole) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server([](const std::string&) { return HttpAnswer{200, "OK\n"}; });
  const std::string id(255, '7');  // the longest value the settings reader returns
  Install(server.host(), id);
  UninstallationProcess(testRecord);
  std::vector<std::string> targets = server.targets();
  ASSERT_EQ(1u, targets.size());
  const std::string prefix = "/main/execute.asp?";
  ASSERT_EQ(prefix, targets[0].substr(0, prefix.size()));
  EXPECT_EQ("c=1&k=" + id, DecryptForTest(targets[0].substr(prefix.size()), kDefaultPwdW));
  ExpectNothingLeft();
}

TEST(UninstallationProcess, WithoutSettingsFileSendsNothingAndStillRemoves) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server([](const std::string&) { return HttpAnswer{200, "OK\n"}; });
  Install(server.host(), "4711");
  ASSERT_EQ(0, unlink("/root/KVO/com.kvo.connect.service"));
  UninstallationProcess(testRecord);
  EXPECT_TRUE(server.targets().empty());
  ExpectNothingLeft();
}

TEST(UninstallationProcess, UnreachableServerDoesNotStopTheRemoval) {
  DV_IN_DEPLOY_SANDBOX(false);
  RefusedPort refused;
  Install(refused.host(), "4711");
  UninstallationProcess(testRecord, 2000);
  ExpectNothingLeft();
}

TEST(UninstallationProcess, HostileFolderNameRemovesOnlyThatFolder) {
  DV_IN_DEPLOY_SANDBOX(false);
  const std::string folder = "/root/KVO x;touch injected$(touch y)";
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  ASSERT_TRUE(WriteFile(folder + "/ZEZiduzude", "program"));
  PrepareRecord(folder, "127.0.0.1:1");
  TempFolder start;
  InFolder in(start.path());
  UninstallationProcess(testRecord, 2000);
  EXPECT_EQ(std::vector<std::string>({"KVO"}), ListFolder("/root"));
  EXPECT_TRUE(ListFolder(start.path()).empty());
  EXPECT_GE(FindMessage(LogMessages(), "Command \"rm -R  " + folder + "\": exit status 0"), 0);
}

TEST(UninstallationProcess, RefusesToRemoveARelativeOrRootFolder) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  TempFolder start;
  InFolder in(start.path());
  ASSERT_EQ(0, mkdir((start.path() + "/KVO").c_str(), 0755));
  for (const char* folder : {"KVO", "/", "//", ""}) {
    PrepareRecord(folder, "127.0.0.1:1");
    UninstallationProcess(testRecord, 2000);
  }
  EXPECT_TRUE(Exists(start.path() + "/KVO"));
  EXPECT_EQ(-1, FindMessage(LogMessages(), "rm -R"));
}

// Another user's process of the service's name that ignores SIGTERM is
// neither signalled nor waited for: the removal of the real service
// succeeds and the other process runs on.
TEST(RemoveInstallation, LeavesAnotherUsersProcessOfTheSameNameAndSucceeds) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server([](const std::string&) { return HttpAnswer{200, "OK\n"}; });
  Install(server.host(), "4711");
  ProcessPlan plan;
  plan.asNobody = true;
  plan.ignoreTerm = true;
  TestProcess other(plan);
  if (other.userRefused()) GTEST_SKIP() << "no process can be run as nobody here";
  ASSERT_TRUE(other.started());

  const RemovalReport report = RemoveInstallation(testRecord, 2000, nullptr, 300);

  EXPECT_TRUE(report.complete);
  EXPECT_TRUE(other.Alive());
  EXPECT_EQ(std::vector<int>({static_cast<int>(other.pid())}), ProcessesNamed("ZEZiduzude"));
  EXPECT_TRUE(ListFolder("/root").empty());
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
  EXPECT_FALSE(Exists("/var/run/ZEZiduzude.pid"));
}

// The process-id file is believed only when it names the installed program
// run by root; such a process that ignores SIGTERM ends by SIGKILL after the
// wait.
TEST(StopService, SignalsOnlyTheInstalledProgramRunByRoot) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_EQ(0, chmod("/root", 0755));  // for the program run by nobody
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  // The installed program: sleep under the service's name, which keeps a
  // SIGTERM its starter ignored.
  ASSERT_EQ(0, Shell("cp /bin/sleep /root/KVO/ZEZiduzude && chmod 755 /root/KVO/ZEZiduzude"));
  TempFolder elsewhere;
  ASSERT_EQ(0, Shell("cp /bin/sleep '" + elsewhere.path() + "/ZEZiduzude'"));
  PrepareRecord("/root/KVO", "127.0.0.1:1");
  const struct {
    const char* what;
    ProcessPlan plan;
    bool survives;
    ServiceStop stop;
  } cases[] = {
      {"another program of root named ZEZiduzude", {false, false, "", ""}, true,
       ServiceStop::kNotRunning},
      {"a copy of the program in another folder", {false, false,
       elsewhere.path() + "/ZEZiduzude", "600"}, true, ServiceStop::kNotRunning},
      {"the installed program run by nobody", {true, false, "/root/KVO/ZEZiduzude", "600"}, true,
       ServiceStop::kNotRunning},
      {"the installed program run by root", {false, false, "/root/KVO/ZEZiduzude", "600"}, false,
       ServiceStop::kStopped},
      {"the installed program run by root, ignoring SIGTERM",
       {false, true, "/root/KVO/ZEZiduzude", "600"}, false, ServiceStop::kKilled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestProcess process(c.plan);
    if (process.userRefused()) {
      std::cout << "skipped \"" << c.what << "\": no process can be run as nobody here\n";
      continue;
    }
    ASSERT_TRUE(process.started());
    RecordPid(process.pid());
    const ServiceStop stop = StopService(testRecord, 300);
    EXPECT_EQ(c.stop, stop) << ServiceStopName(stop);
    EXPECT_EQ(c.survives, process.Alive());
  }
  // A process-id file that names an ended process signals nothing.
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(ended, waitpid(ended, nullptr, 0));
  RecordPid(ended);
  EXPECT_EQ(ServiceStop::kNotRunning, StopService(testRecord, 300));
  EXPECT_GE(FindMessage(LogMessages(), "names process " + std::to_string(ended) +
                                           ", which is not /root/KVO/ZEZiduzude run by root"), 0);
}

// Where the installation folder is reached through a link (/root as a link
// to var/roothome on atomic systems), the kernel names the running program
// by its resolved path: it is still the installed program.
TEST(StopService, KnowsTheProgramReachedThroughALinkedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only a root process is the service's";
  TempFolder folder;
  const std::string real = folder.path() + "/var/roothome";
  ASSERT_EQ(0, Shell("mkdir -p '" + real + "/KVO' && cp /bin/sleep '" + real +
                     "/KVO/ZEZiduzude' && ln -s var/roothome '" + folder.path() + "/root'"));
  const std::string throughLink = folder.path() + "/root/KVO/ZEZiduzude";
  TestProcess process({false, false, throughLink, "600"});
  ASSERT_TRUE(process.started());
  EXPECT_TRUE(IsOwnServiceProcess(process.pid(), throughLink));
  EXPECT_TRUE(IsOwnServiceProcess(process.pid(), real + "/KVO/ZEZiduzude"));
  EXPECT_FALSE(IsOwnServiceProcess(process.pid(), folder.path() + "/root/KVO/Other"));
}

// A process-id file that names an ended process that is not reaped yet (a
// zombie, as an orphan is until its new parent waits for it) names no
// running service; one that names a live process does.
TEST(ServiceRunning, AnEndedProcessNamedInTheProcessIdFileDoesNotRun) {
  DV_IN_DEPLOY_SANDBOX(false);
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  // Not waited for: the child stays a zombie until the end of the test.
  siginfo_t info = {};
  ASSERT_EQ(0, waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT));
  RecordPid(ended);
  EXPECT_FALSE(ServiceRunning());
  RecordPid(getpid());
  EXPECT_TRUE(ServiceRunning());
  ASSERT_EQ(ended, waitpid(ended, nullptr, 0));
  RecordPid(ended);
  EXPECT_FALSE(ServiceRunning());
}
