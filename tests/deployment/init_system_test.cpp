// The registration with the init system in charge, inside the sandbox: the
// detection is driven by what the test puts in the sandbox's /run and by
// stand-in systemctl, rc-service, rc-update, update-rc.d and chkconfig
// programs first in PATH, which record their calls and start the service
// as their init system would. The host's own init system is never asked.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/deployment.h"
#include "deployment/init_system.h"
#include "deployment/service_stop.h"
#include "state/installation_record.h"
#include "settings/settings_file.h"
#include "tests/deployment/fixture.h"
#include "tests/deployment/sandbox.h"

using namespace deploytest;

namespace {

// Stand-ins in a folder put first in PATH. Each records "NAME ARGS" in
// calls(); a program named in `failing` exits with 1 for the command
// `failingVerb` (its first argument, or its second for rc-update/rc-service
// style "add"/"start"). systemctl and rc-service start the service program
// in the background on "start", stop it on "stop" and report it by its
// process-id file on "is-active" and "status", as the real ones do;
// systemctl also runs the unit's ExecStartPost= lines after the start (with
// MAINPID) and its ExecStopPost= lines after the stop, through the shell.
class StandIns {
 public:
  StandIns() { setenv("PATH", (bin_.path() + ":" + saved_).c_str(), 1); }
  ~StandIns() { setenv("PATH", saved_.c_str(), 1); }

  // Writes the stand-in `name`; `failWhen` is a word that, when it is among
  // the arguments, makes it fail.
  void Add(const std::string& name, const std::string& failWhen = "") {
    const std::string state = bin_.path() + "/" + name + ".pid";
    const bool systemd = name == "systemctl";
    const std::string startPost = systemd ? "; run_post ExecStartPost $(cat '" + state + "')" : "";
    const std::string stopPost = systemd ? "; run_post ExecStopPost" : "";
    std::string body =
        "#!/bin/sh\n"
        "run_post() {\n"
        "  sed -n \"s/^$1=//p\" '" + std::string(kSystemdUnitPath) + "' |\n"
        "    while IFS= read -r line; do (export MAINPID=$2; eval \"$line\"); done\n"
        "}\n"
        "echo \"" + name + " $*\" >> '" + calls_ + "'\n"
        "for a in \"$@\"; do [ -n '" + failWhen + "' ] && [ \"$a\" = '" + failWhen +
        "' ] && exit 1; done\n"
        "case \" $* \" in\n"
        "  *' start '*|*' start') (cd /root/KVO && exec setsid /root/KVO/ZEZiduzude "
        "</dev/null >/dev/null 2>&1) & echo $! > '" + state + "'" + startPost + " ;;\n"
        "  *' stop '*|*' stop') [ -f '" + state + "' ] && kill $(cat '" + state +
        "') ; rm -f '" + state + "'" + stopPost + " ;;\n"
        "  *' is-active '*|*' status '*|*' status') [ -f '" + state +
        "' ] && kill -0 $(cat '" + state + "') 2>/dev/null || exit 3 ;;\n"
        "esac\n"
        "exit 0\n";
    ASSERT_TRUE(WriteFile(bin_.path() + "/" + name, body, 0755));
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::string text;
    if (!ReadFile(calls_, &text)) return out;
    size_t at = 0;
    while (at < text.size()) {
      size_t nl = text.find('\n', at);
      out.push_back(text.substr(at, nl - at));
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
  }
  void ClearCalls() { unlink(calls_.c_str()); }

 private:
  TempFolder bin_;
  std::string calls_ = bin_.path() + "/calls";
  std::string saved_ = getenv("PATH") ? getenv("PATH") : "";
};

// The program and its settings in place, as the deployment leaves them.
void PlaceService() {
  ASSERT_EQ(0, Shell("mkdir -p /root/KVO && cp '" + ServiceProgram() + "' /root/KVO/ZEZiduzude"));
  PrepareRecord("/root/KVO", "127.0.0.1:1");
  ASSERT_TRUE(WriteSettingsFile("/root/KVO/com.kvo.connect.service", testServer, testAccount));
}

void ResetRun() { ASSERT_EQ(0, Shell("rm -rf /run/systemd /run/openrc")); }

}  // namespace

// Each result on a Debian machine, from what /run holds and which programs
// exist.
TEST(DetectInitSystem, FollowsRunAndTheProgramsFound) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));  // for the install log
  const struct {
    const char* what;
    const char* runFolder;  // made in /run, or null
    std::vector<std::string> programs;
    InitSystem expected;
  } cases[] = {
      {"systemd runs", "/run/systemd/system", {"systemctl"}, InitSystem::kSystemd},
      {"systemd wins over OpenRC's programs", "/run/systemd/system",
       {"systemctl", "rc-service", "rc-update"}, InitSystem::kSystemd},
      {"OpenRC runs", "/run/openrc", {"rc-service", "rc-update"}, InitSystem::kOpenRc},
      {"OpenRC found by rc-service", nullptr, {"rc-service", "rc-update"}, InitSystem::kOpenRc},
      {"OpenRC without rc-update", "/run/openrc", {"rc-service"}, InitSystem::kNone},
      {"SysV init on Debian", nullptr, {}, InitSystem::kUpdateRcD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRun();
    if (c.runFolder) {
      ASSERT_EQ(0, Shell(std::string("mkdir -p ") + c.runFolder));
    }
    StandIns standIns;
    for (const std::string& p : c.programs) standIns.Add(p);
    EXPECT_EQ(c.expected, DetectInitSystem()) << InitSystemName(DetectInitSystem());
  }
  EXPECT_GE(FindMessage(LogMessages(), "Init system: SysV init (update-rc.d)"), 0);
}

TEST(DetectInitSystem, OutsideDebianNeedsChkconfig) {
  DV_IN_DEPLOY_SANDBOX(true);
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));  // for the install log
  {
    StandIns standIns;
    standIns.Add("chkconfig");
    EXPECT_EQ(InitSystem::kChkconfig, DetectInitSystem());
  }
  EXPECT_EQ(InitSystem::kNone, DetectInitSystem());
  EXPECT_GE(FindMessage(LogMessages(), "Init system: none"), 0);
}

TEST(SystemdUnit, PassesSystemdAnalyzeVerify) {
  DV_IN_DEPLOY_SANDBOX(false);
  if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
  PlaceService();
  TempFolder out;
  ASSERT_TRUE(WriteFile(out.path() + "/diroverizo.service", kSystemdUnitText, 0644));
  // systemd-analyze exits with 0 for warnings too: its output must be empty.
  const int rc = Shell("systemd-analyze verify '" + out.path() + "/diroverizo.service' > '" +
                       out.path() + "/report' 2>&1");
  std::string report;
  ReadFile(out.path() + "/report", &report);
  EXPECT_EQ(0, rc) << report;
  EXPECT_EQ("", report);
}

// The unit writes the service's process id to the file the SysV and OpenRC
// scripts keep, once the service runs, and removes it once it has stopped.
TEST(SystemdUnit, KeepsTheProcessIdFileOfTheOtherInitSystems) {
  const std::string unit = kSystemdUnitText;
  const std::string start = "\nExecStart=/root/KVO/ZEZiduzude\n";
  const std::string startPost =
      "\nExecStartPost=/bin/sh -c 'echo $MAINPID > /var/run/ZEZiduzude.pid'\n";
  const std::string stopPost = "\nExecStopPost=/bin/rm -f /var/run/ZEZiduzude.pid\n";
  const std::string install = "\n[Install]\n";
  ASSERT_NE(std::string::npos, unit.find(start)) << unit;
  EXPECT_NE(std::string::npos, unit.find(startPost)) << unit;
  EXPECT_NE(std::string::npos, unit.find(stopPost)) << unit;
  EXPECT_LT(unit.find(startPost), unit.find(install)) << "in [Service]";
  EXPECT_LT(unit.find(stopPost), unit.find(install)) << "in [Service]";
  // Type=exec: $MAINPID is the program's own process once ExecStartPost runs.
  EXPECT_NE(std::string::npos, unit.find("\nType=exec\n")) << unit;
  std::string openRc = kOpenRcScriptText;
  EXPECT_NE(std::string::npos, openRc.find("pidfile=\"/var/run/ZEZiduzude.pid\"\n"));
}

TEST(OpenRcScript, PassesTheShellsSyntaxCheck) {
  TempFolder out;
  ASSERT_TRUE(WriteFile(out.path() + "/diroverizo", kOpenRcScriptText, 0755));
  for (const char* shell : {"/bin/sh", "/bin/bash"}) {
    std::string report;
    EXPECT_EQ(0, Shell(std::string(shell) + " -n '" + out.path() + "/diroverizo' > '" +
                       out.path() + "/report' 2>&1"))
        << shell;
    ReadFile(out.path() + "/report", &report);
    EXPECT_EQ("", report) << shell;
  }
  const std::string text = kOpenRcScriptText;
  EXPECT_EQ(0u, text.find("#!/sbin/openrc-run\n"));
  EXPECT_NE(std::string::npos, text.find("command=\"/root/KVO/ZEZiduzude\""));
  EXPECT_NE(std::string::npos, text.find("after net networking"));
}

// The unit, its registration, one verified start, and its removal; no init
// script beside it.
TEST(RegisterService, SystemdWritesTheUnitEnablesStartsAndRemovesIt) {
  DV_IN_DEPLOY_SANDBOX(false);
  PlaceService();
  ASSERT_EQ(0, Shell("mkdir -p /run/systemd/system"));
  StandIns standIns;
  standIns.Add("systemctl");
  ASSERT_EQ(InitSystem::kSystemd, DetectInitSystem());
  const mode_t savedMask = umask(0);
  ASSERT_TRUE(RegisterService(InitSystem::kSystemd, testRecord));
  umask(savedMask);
  std::string unit;
  ASSERT_TRUE(ReadFile(kSystemdUnitPath, &unit));
  EXPECT_TRUE(unit == kSystemdUnitText) << DescribeDifference(kSystemdUnitText, unit);
  struct stat st;
  ASSERT_EQ(0, stat(kSystemdUnitPath, &st));
  EXPECT_EQ(0644u, st.st_mode & 07777u) << std::oct << st.st_mode;
  EXPECT_TRUE(ListFolder("/etc/init.d").empty()) << "an init script beside the unit";
  EXPECT_TRUE(SysvRunLevelLinks().empty());

  ASSERT_TRUE(StartRegisteredService(InitSystem::kSystemd, testRecord, 5000));
  EXPECT_TRUE(WaitProcess("ZEZiduzude", 5000));
  // The unit keeps the process-id file, as the other init systems do.
  const std::vector<int> running = ProcessesNamed("ZEZiduzude");
  ASSERT_EQ(1u, running.size());
  std::string recorded;
  EXPECT_TRUE(ReadFile("/var/run/ZEZiduzude.pid", &recorded));
  EXPECT_EQ(std::to_string(running[0]) + "\n", recorded);
  EXPECT_EQ(running[0], static_cast<int>(RecordedServicePid()));
  EXPECT_TRUE(IsOwnServiceProcess(running[0], "/root/KVO/ZEZiduzude"));
  EXPECT_EQ(std::vector<std::string>({"systemctl daemon-reload",
                                      "systemctl enable diroverizo.service",
                                      "systemctl start diroverizo.service",
                                      "systemctl is-active --quiet diroverizo.service"}),
            standIns.calls());

  standIns.ClearCalls();
  EXPECT_TRUE(RemoveServiceRegistrations());
  EXPECT_FALSE(Exists(kSystemdUnitPath));
  EXPECT_EQ(std::vector<std::string>({"systemctl stop diroverizo.service",
                                      "systemctl disable diroverizo.service",
                                      "systemctl daemon-reload"}),
            standIns.calls());
  EXPECT_TRUE(WaitNoProcess("ZEZiduzude", 5000));
  EXPECT_FALSE(Exists("/var/run/ZEZiduzude.pid"));
}

TEST(RegisterService, OpenRcWritesTheScriptAddsItToDefaultAndStartsIt) {
  DV_IN_DEPLOY_SANDBOX(false);
  PlaceService();
  ASSERT_EQ(0, Shell("mkdir -p /run/openrc"));
  StandIns standIns;
  standIns.Add("rc-service");
  standIns.Add("rc-update");
  ASSERT_EQ(InitSystem::kOpenRc, DetectInitSystem());
  ASSERT_TRUE(RegisterService(InitSystem::kOpenRc, testRecord));
  std::string script;
  ASSERT_TRUE(ReadFile(kOpenRcScriptPath, &script));
  EXPECT_TRUE(script == kOpenRcScriptText) << DescribeDifference(kOpenRcScriptText, script);
  struct stat st;
  ASSERT_EQ(0, stat(kOpenRcScriptPath, &st));
  EXPECT_EQ(0755u, st.st_mode & 07777u) << std::oct << st.st_mode;
  EXPECT_EQ(std::vector<std::string>({"diroverizo"}), ListFolder("/etc/init.d"));

  ASSERT_TRUE(StartRegisteredService(InitSystem::kOpenRc, testRecord, 5000));
  EXPECT_EQ(std::vector<std::string>({"rc-update add diroverizo default",
                                      "rc-service diroverizo start",
                                      "rc-service diroverizo status"}),
            standIns.calls());
  standIns.ClearCalls();
  EXPECT_TRUE(RemoveServiceRegistrations());
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
  EXPECT_EQ(std::vector<std::string>({"rc-service diroverizo stop",
                                      "rc-update del diroverizo default"}),
            standIns.calls());
  EXPECT_TRUE(WaitNoProcess("ZEZiduzude", 5000));
}

// A registration command that fails is a failure, and what it wrote goes.
TEST(RegisterService, AFailingRegistrationLeavesNothingRegistered) {
  DV_IN_DEPLOY_SANDBOX(false);
  PlaceService();
  const struct {
    const char* what;
    InitSystem system;
    const char* program;
    const char* failWhen;
    const char* file;
  } cases[] = {
      {"systemctl enable fails", InitSystem::kSystemd, "systemctl", "enable", kSystemdUnitPath},
      {"rc-update fails", InitSystem::kOpenRc, "rc-update", "add", kOpenRcScriptPath},
      {"update-rc.d fails", InitSystem::kUpdateRcD, "update-rc.d", "defaults",
       "/etc/init.d/KVOScript"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StandIns standIns;
    standIns.Add(c.program, c.failWhen);
    EXPECT_FALSE(RegisterService(c.system, testRecord));
    EXPECT_FALSE(Exists(c.file));
    EXPECT_TRUE(ListFolder("/etc/init.d").empty());
    EXPECT_TRUE(ListFolder("/etc/systemd/system").empty());
    EXPECT_TRUE(SysvRunLevelLinks().empty());
  }
}

// Outside the Debian family without chkconfig, the script is not left
// behind as if registered.
TEST(RegisterService, MissingChkconfigIsAFailure) {
  DV_IN_DEPLOY_SANDBOX(true);
  PlaceService();
  EXPECT_FALSE(RegisterService(InitSystem::kChkconfig, testRecord));
  EXPECT_FALSE(Exists("/etc/init.d/KVOScript"));
  EXPECT_GE(FindMessage(LogMessages(), "Error: chkconfig --add KVOScript failed"), 0);
}

// The SysV road with Debian's own update-rc.d: the script carries the LSB
// header, so update-rc.d makes the links the boot reads; one verified start.
TEST(RegisterService, SysvScriptHasItsLsbHeaderAndStartsVerified) {
  DV_IN_DEPLOY_SANDBOX(false);
  PlaceService();
  ASSERT_EQ(InitSystem::kUpdateRcD, DetectInitSystem());
  ASSERT_TRUE(RegisterService(InitSystem::kUpdateRcD, testRecord));
  std::string script;
  ASSERT_TRUE(ReadFile("/etc/init.d/KVOScript", &script));
  EXPECT_TRUE(script == ExpectedScript()) << DescribeDifference(ExpectedScript(), script);
  EXPECT_NE(std::string::npos, script.find("# Required-Start:    $network $remote_fs\n"));
  EXPECT_EQ(7u, SysvRunLevelLinks().size());
  ASSERT_TRUE(StartRegisteredService(InitSystem::kUpdateRcD, testRecord, 5000));
  EXPECT_TRUE(RegisteredServiceRunning(InitSystem::kUpdateRcD));
  EXPECT_TRUE(RemoveServiceRegistrations());
  EXPECT_TRUE(SysvRunLevelLinks().empty());
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
  EXPECT_TRUE(WaitNoProcess("ZEZiduzude", 5000));
}

// A start the init system does not confirm is a failure.
TEST(StartRegisteredService, FailsWhenTheInitSystemDoesNotReportItRunning) {
  DV_IN_DEPLOY_SANDBOX(false);
  PlaceService();
  // The program exits at once, and systemd never reports it active (asked
  // right after the start, the program's own short life could still be
  // taken for a running service).
  ASSERT_EQ(0, Shell("cp /bin/false /root/KVO/ZEZiduzude"));
  StandIns standIns;
  standIns.Add("systemctl", "is-active");
  ASSERT_TRUE(RegisterService(InitSystem::kSystemd, testRecord));
  EXPECT_FALSE(StartRegisteredService(InitSystem::kSystemd, testRecord, 300));
  EXPECT_GE(FindMessage(LogMessages(), "Error: systemd does not report the service as running"), 0);
  const std::vector<std::string> calls = standIns.calls();
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(),
                                   "systemctl is-active --quiet diroverizo.service"));
}

// An installation made the old way (SysV script and links only) is removed
// on a systemd machine too, and no unit of its name is ever made.
TEST(RemoveServiceRegistrations, RemovesAnOldSysvOnlyInstallationUnderSystemd) {
  DV_IN_DEPLOY_SANDBOX(false);
  PlaceService();
  ASSERT_TRUE(CreateServiceScript(testRecord));
  ASSERT_FALSE(SysvRunLevelLinks().empty());
  StartService(testRecord);
  ASSERT_TRUE(WaitProcess("ZEZiduzude", 5000));
  ASSERT_EQ(0, Shell("mkdir -p /run/systemd/system"));
  StandIns standIns;
  standIns.Add("systemctl");
  EXPECT_TRUE(AnyServiceRegistration());
  EXPECT_TRUE(RemoveServiceRegistrations());
  EXPECT_FALSE(AnyServiceRegistration());
  EXPECT_TRUE(SysvRunLevelLinks().empty());
  EXPECT_TRUE(ListFolder("/etc/systemd/system").empty());
  EXPECT_TRUE(WaitNoProcess("ZEZiduzude", 5000)) << "its own stop did not end it";
  EXPECT_GE(FindMessage(LogMessages(), "Command \"/etc/init.d/KVOScript stop\""), 0);
}
