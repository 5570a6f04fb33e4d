// The installation road (RunInstallRoad) with a recording front end: it asks
// and reports in the order of the road, stops at each failure with the
// outcome that names it, and takes the earlier installation's removal only
// once the computer is registered (inside the sandbox, whose fresh /root
// and /etc/init.d hold an earlier installation or none). And the road's
// login-then-registration step (LoginAndRegister) against a loopback server.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/deployment.h"
#include "deployment/service_stop.h"
#include "deployment/removal.h"
#include "deployment/writable_places.h"
#include "net/download.h"
#include "road/install_road.h"
#include "state/install_info.h"
#include "state/shared_state.h"
#include "tests/deployment/fixture.h"
#include "tests/deployment/sandbox.h"
#include "tests/deployment/selinux_doubles.h"
#include "tests/protocol/loopback_server.h"
#include "tests/protocol/protocol_test_util.h"
#include "tests/road/road_state.h"

using namespace deploytest;

namespace {

// What the front end answers, and what it saw.
struct Script {
  EarlierChoice earlier = EarlierChoice::kKeepAndStop;
  RegistrationEnd registration = RegistrationEnd::kRegistered;
  int32_t requestError = 0;  // the code of a failed registration's request
  DeployReport deploy;
};

Script Answers(EarlierChoice earlier, RegistrationEnd registration = RegistrationEnd::kRegistered,
               int32_t requestError = 0, DeployReport deploy = DeployReport()) {
  Script script;
  script.earlier = earlier;
  script.registration = registration;
  script.requestError = requestError;
  script.deploy = deploy;
  return script;
}
// Nothing earlier is installed in these cases: the choice is never asked.
const EarlierChoice kNeverAsked = EarlierChoice::kKeepAndStop;

class RecordingFrontEnd : public InstallFrontEnd {
 public:
  explicit RecordingFrontEnd(const Script& script) : m_script(script) {}

  std::vector<std::string> calls;
  InstallOutcome finished;
  BackgroundDeployment::Job job = nullptr;

  void Prepared(const StampedServer&) override { calls.push_back("prepared"); }
  EarlierChoice ChooseForEarlierInstallation() override {
    calls.push_back("earlier?");
    return m_script.earlier;
  }
  RegistrationEnd Register(const StampedServer&, unsigned waitPeriodMs, RegisteredAccount*,
                           RequestResult* failed) override {
    calls.push_back("register");
    EXPECT_EQ(1234u, waitPeriodMs);
    if (m_script.registration != RegistrationEnd::kRegistered) {
      failed->status = m_script.requestError > 0 ? RequestStatus::kTransportFailed
                                                 : RequestStatus::kServerMessage;
      failed->transportResult = m_script.requestError;
    }
    return m_script.registration;
  }
  void RemovingEarlierInstallation() override {
    calls.push_back("removing earlier");
  }
  DeployReport Deploy(BackgroundDeployment::Job deployment, unsigned waitPeriodMs) override {
    // The removal, when chosen, is the job's first step: announced just before.
    const bool removalChosen = !calls.empty() && calls.back() == "removing earlier";
    calls.push_back(removalChosen ? "deploy, removal chosen" : "deploy");
    EXPECT_EQ(1234u, waitPeriodMs);
    job = deployment;
    return m_script.deploy;
  }
  void Finished(const InstallOutcome& outcome) override {
    calls.push_back("finished");
    finished = outcome;
  }

 private:
  Script m_script;
};

using Calls = std::vector<std::string>;

TEST(InstallRoad, AsksAndReportsInTheRoadsOrderAndStopsAtEachFailure) {
  DV_IN_DEPLOY_SANDBOX(false);
  const std::string kServer = "url(http://127.0.0.1:9/)own(77)";
  DeployReport digestMismatch;
  digestMismatch.result = kDeployDownloadFailed;
  digestMismatch.packageResult = DL_DIGEST_MISMATCH;
  const struct {
    const char* name;
    std::string params;
    bool earlierInstalled;
    Script script;
    Calls calls;
    InstallEnd end;
    long requestResult;
  } cases[] = {
      {"no server address", "own(77)", false, Answers(kNeverAsked), {"finished"}, InstallEnd::kNoServer, 0},
      {"earlier installation kept", kServer, true, Answers(EarlierChoice::kKeepAndStop),
       {"prepared", "earlier?", "finished"}, InstallEnd::kEarlierKept, 0},
      {"registration left", kServer, false, Answers(kNeverAsked, RegistrationEnd::kLeft),
       {"prepared", "register", "finished"}, InstallEnd::kLeftUnregistered, 0},
      {"login failed", kServer, false, Answers(kNeverAsked, RegistrationEnd::kLoginFailed, DL_TIMEOUT),
       {"prepared", "register", "finished"}, InstallEnd::kLoginFailed, DL_TIMEOUT},
      {"registration refused", kServer, true,
       Answers(EarlierChoice::kReplaceOnceRegistered, RegistrationEnd::kRegistrationFailed, -1),
       {"prepared", "earlier?", "register", "finished"}, InstallEnd::kRegistrationFailed, -1},
      {"registered, nothing earlier", kServer, false, Answers(kNeverAsked),
       {"prepared", "register", "deploy", "finished"}, InstallEnd::kDeploymentRan, 0},
      {"registered, the earlier one replaced", kServer, true,
       Answers(EarlierChoice::kReplaceOnceRegistered, RegistrationEnd::kRegistered, 0, digestMismatch),
       {"prepared", "earlier?", "register", "removing earlier", "deploy, removal chosen", "finished"},
       InstallEnd::kDeploymentRan, 0},
  };
  static char arg0[] = "/tmp/diroverizo-setup";
  char* argv[] = {arg0, nullptr};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, Shell("rm -rf /root/KVO /etc/init.d/KVOScript"));
    if (c.earlierInstalled) {
      ASSERT_EQ(0, Shell("mkdir -p /root/KVO && echo earlier > /root/KVO/ZEZiduzude"));
    }
    RecordingFrontEnd frontEnd(c.script);
    const InstallOutcome outcome = RunInstallRoad({1, argv, c.params.c_str(), 1234, {}}, frontEnd);
    EXPECT_EQ(c.calls, frontEnd.calls);
    EXPECT_EQ(c.end, outcome.end);
    EXPECT_EQ(c.end, frontEnd.finished.end);
    EXPECT_EQ(c.requestResult, outcome.requestResult);
    if (c.end == InstallEnd::kDeploymentRan) {
      // The front end runs the road's deployment, the earlier installation's
      // removal first; the road passes on what the front end saw of it.
      EXPECT_TRUE(frontEnd.job != nullptr);
      EXPECT_EQ(c.script.deploy.result, outcome.deployed);
      EXPECT_EQ(c.script.deploy.packageResult, outcome.packageResult);
    } else {
      EXPECT_TRUE(frontEnd.job == nullptr);
    }
    // The front end only chose: nothing was removed.
    EXPECT_EQ(c.earlierInstalled, Exists("/root/KVO/ZEZiduzude"));
  }
}

// A front end that records the login's and the registration's reports.
class ReportsOnly : public InstallFrontEnd {
 public:
  std::vector<std::string> reports;
  EarlierChoice ChooseForEarlierInstallation() override { return EarlierChoice::kKeepAndStop; }
  RegistrationEnd Register(const StampedServer&, unsigned, RegisteredAccount*,
                           RequestResult*) override {
    return RegistrationEnd::kLeft;
  }
  void LoggingIn(const std::string& user) override { reports.push_back("login " + user); }
  void RegisteringComputer(const std::string& computer) override {
    reports.push_back("register " + computer);
  }
  DeployReport Deploy(BackgroundDeployment::Job, unsigned) override { return {}; }
  void Finished(const InstallOutcome&) override {}
};

class LoginAndRegisterTest : public RoadStateTest {};

// The login first, the registration only after an accepted login; each
// password wiped once its request has been made, whatever the answer.
TEST_F(LoginAndRegisterTest, LogsInThenRegistersAndWipesEachPasswordAfterItsRequest) {
  const std::string accepted = EncryptForTest("#USRID=1\r\n#OWNID=615\r\n#STATUS=\r\n#SRVID=9\r\n");
  const std::string refused = EncryptForTest("#MSG=Incorrect username or password\r\n");
  const struct {
    const char* name;
    bool loginAccepted, registrationAccepted;
    RegistrationEnd end;
    std::vector<std::string> reports;
    std::vector<std::string> scripts;  // the requests, in order
    bool computerPasswordWiped;
  } cases[] = {
      {"login refused", false, true, RegistrationEnd::kLoginFailed, {"login jdoe"},
       {"login.asp"}, false},
      {"registration refused", true, false, RegistrationEnd::kRegistrationFailed,
       {"login jdoe", "register desk-1"}, {"login.asp", "machine.asp"}, true},
      {"both accepted", true, true, RegistrationEnd::kRegistered,
       {"login jdoe", "register desk-1"}, {"login.asp", "machine.asp"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const bool loginOk = c.loginAccepted, registrationOk = c.registrationAccepted;
    LoopbackServer server([&](const RecordedRequest& request) {
      const bool login = request.requestLine.find("login.asp") != std::string::npos;
      return (login ? loginOk : registrationOk) ? accepted : refused;
    });
    SetNodes(server.host(), server.host(), "615");
    std::string password = "pa55word", computerPassword = "desk-pass";
    AccountCredentials credentials;
    credentials.user = "jdoe";
    credentials.password = &password;
    credentials.computer = "desk-1";
    credentials.computerPassword = &computerPassword;
    ReportsOnly reports;
    RequestResult failed;
    RegisteredAccount account;
    EXPECT_EQ(c.end, LoginAndRegister(credentials, server_, 0, reports, &account, &failed))
        << failed.serverMessage;
    if (c.end != RegistrationEnd::kRegistered) {
      EXPECT_EQ(kErrServerMessage, failed.Code());
      EXPECT_EQ("Incorrect username or password", failed.serverMessage);
    }
    EXPECT_EQ(c.reports, reports.reports);
    const auto requests = server.requests();
    ASSERT_EQ(c.scripts.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i)
      EXPECT_NE(std::string::npos, requests[i].requestLine.find(c.scripts[i]))
          << requests[i].requestLine;
    EXPECT_TRUE(password.empty());
    EXPECT_EQ(c.computerPasswordWiped, computerPassword.empty());
    TearDown();
  }
}

}  // namespace

namespace {

// DeployInstallation of a prepared installation made of the fixture's
// record, server and account (PrepareRecord), as the road would hold them.
DeployResult DeployFixtureInstallation(unsigned waitPeriodMs) {
  PreparedInstallation prepared;
  prepared.server = testServer;
  prepared.record = installInfo;
  prepared.record.server = &prepared.server;
  return DeployInstallation(prepared, testAccount, waitPeriodMs);
}

}  // namespace

// The preparation fills the road's own record from argv[0], the fixed
// folder and the block, and points it at the server it read.
TEST(PrepareInstallation, FillsTheRecordFromTheBlockAndPointsItAtItsServer) {
  DV_IN_DEPLOY_SANDBOX(false);
  static char arg0[] = "/tmp/diroverizo-setup";
  char* argv[] = {arg0, nullptr};
  const std::string block = "url(http://127.0.0.1:9/)own(77)";
  PreparedInstallation prepared;
  ASSERT_EQ(kPrepareOk, PrepareInstallation(1, argv, block.c_str(), ProxySetting(), &prepared));
  const sInstallInfo& record = prepared.record;
  EXPECT_STREQ("/tmp/diroverizo-setup", record.szInstallerPath);
  EXPECT_STREQ("/root/KVO", record.szInstallationFolder);
  EXPECT_EQ("/root/KVO", prepared.installationFolder);
  EXPECT_STREQ("ZEZiduzude", record.szServiceName);
  EXPECT_STREQ("44047", record.szComponentCode);
  EXPECT_STREQ("http://127.0.0.1:9/main/components/linux/default.asp", record.szComponentUrl);
  EXPECT_STREQ("com.kvo.connect.service", record.szBundleId);
  EXPECT_EQ(block, record.szParamBlock);
  EXPECT_NE(InitSystem::kNone, record.initSystem);
  EXPECT_EQ(&prepared.server, record.server);
  EXPECT_EQ("127.0.0.1:9", prepared.server.nodeHost);
  EXPECT_EQ("77", prepared.server.ownerId);
  EXPECT_EQ("", prepared.unwritablePlace);

  PreparedInstallation none;
  EXPECT_EQ(kPrepareNoServer, PrepareInstallation(1, argv, "own(77)", ProxySetting(), &none));
  EXPECT_FALSE(none.server.hasAddress);
}

// The deployment with SELinux: labelled before the start; labels that fail
// stop the start only where SELinux enforces (its own result), and are
// only logged where it is permissive (SysV init of this Debian sandbox, the
// package from a loopback server, stand-in SELinux tools).
TEST(DeployInstallation, SelinuxLabelFailureStopsTheStartOnlyWhereItEnforces) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  ASSERT_TRUE(server.ok());
  const struct {
    const char* name;
    const char* enforce;
    std::string restoreconFails;
    DeployResult result;
    bool running;
    const char* logged;  // in the install log
  } cases[] = {
      {"enforcing, labelled", "1", "-", kDeployOk, true, "SELinux: /root/KVO labelled bin_t"},
      {"enforcing, restorecon fails", "1", "-R", kDeployLabelFailed, false,
       "Error:SELinux enforces and the service could not be labelled"},
      {"permissive, restorecon fails", "0", "-R", kDeployOk, true,
       "SELinux is permissive: the service starts without its label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, Shell("rm -rf /root/KVO /etc/init.d/KVOScript"));
    PrepareRecord("/root/KVO", server.host());
    installInfo.initSystem = InitSystem::kUpdateRcD;
    SetSelinuxMode(c.enforce);
    SelinuxTools tools;
    tools.Add("semanage");
    tools.Add("restorecon", c.restoreconFails);
    const DeployResult result = DeployFixtureInstallation(2000);
    EXPECT_EQ(c.result, result) << DeployResultName(result);
    EXPECT_EQ(c.running, ServiceRunning());
    const std::vector<std::string> calls = tools.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "restorecon -R /root/KVO"), calls.end());
    EXPECT_GE(FindMessage(LogMessages(), c.logged), 0);
    // The script's child takes the program only once it has executed it:
    // a stop before that would miss it, and it would run into the next case.
    if (c.running) {
      ASSERT_TRUE(WaitProcess("ZEZiduzude", 5000));
    }
    StopService(installInfo);
    ASSERT_TRUE(WaitNoProcess("ZEZiduzude", 5000));
    DeleteServiceScript(installInfo);
  }
}

// On a machine whose /root is a link to var/roothome (Fedora's atomic
// systems): one installation folder, reached through the link, found as
// writable and as an earlier installation, labelled and its rules deleted
// by its real path, and the removal takes it away through the link, which
// stays.
TEST(DeployInstallation, RootAsALinkGivesOneFolderThroughTheLink) {
  DV_IN_DEPLOY_SANDBOX(false);
  std::string why;
  ASSERT_TRUE(EnterRootAsLink(&why)) << why;
  HttpServer server(ServePackage);
  ASSERT_TRUE(server.ok());
  PrepareRecord("/root/KVO", server.host());
  installInfo.initSystem = InitSystem::kUpdateRcD;
  SetSelinuxMode("1");
  SelinuxTools tools;
  tools.Add("semanage");
  tools.Add("restorecon");

  EXPECT_EQ(PlaceAccess::kWritable, FirstUnwritablePlace(InitSystem::kUpdateRcD, "/root/KVO").access);
  EXPECT_FALSE(ExistPreviousVersion());
  ASSERT_EQ(kDeployOk, DeployFixtureInstallation(2000));
  struct stat st;
  ASSERT_EQ(0, lstat("/root", &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(std::vector<std::string>{"KVO"}, ListFolder("/var/roothome"));
  EXPECT_TRUE(Exists("/var/roothome/KVO/ZEZiduzude"));
  EXPECT_TRUE(Exists("/var/roothome/KVO/com.kvo.connect.service"));
  EXPECT_TRUE(ServiceRunning());
  // Running the program itself before the removal stops it (the script's
  // child takes it only once it has executed it).
  ASSERT_TRUE(WaitProcess("ZEZiduzude", 5000));
  EXPECT_TRUE(ExistPreviousVersion());
  const std::vector<std::string> labelled = tools.calls();
  EXPECT_NE(std::find(labelled.begin(), labelled.end(),
                      "semanage fcontext -a -t bin_t /var/roothome/KVO(/.*)?"),
            labelled.end());
  EXPECT_NE(std::find(labelled.begin(), labelled.end(), "restorecon -R /var/roothome/KVO"),
            labelled.end());

  const RemovalReport report = RemoveInstallation(installInfo, 300, nullptr);
  EXPECT_TRUE(report.complete);
  EXPECT_TRUE(ListFolder("/var/roothome").empty());
  ASSERT_EQ(0, lstat("/root", &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(ServiceRunning());
  const std::vector<std::string> all = tools.calls();
  EXPECT_NE(std::find(all.begin(), all.end(), "semanage fcontext -d /var/roothome/KVO(/.*)?"),
            all.end());
}
