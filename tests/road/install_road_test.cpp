// The installation road (RunInstallRoad) with a recording front end: it asks
// and reports in the order of the road, stops at each failure with the
// outcome that names it, and takes the earlier installation's removal only
// once the computer is registered (inside the sandbox, whose fresh /root
// and /etc/init.d hold an earlier installation or none). The pages before
// the deployment come in the road's order: the welcome, the license, the
// registration's pages (Back on the login asks the license again), the
// Finish page; a page left sends nothing more.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/deployment.h"
#include "deployment/service_stop.h"
#include "deployment/removal.h"
#include "deployment/writable_places.h"
#include "net/download.h"
#include "road/install_road.h"
#include "state/installation_record.h"
#include "state/account_texts.h"
#include "tests/deployment/fixture.h"
#include "tests/deployment/sandbox.h"
#include "tests/deployment/selinux_doubles.h"

using namespace deploytest;

namespace {

// What the front end answers, and what it saw. The pages answer one entry
// per visit; a page asked beyond its script cancels, so a road that asks in
// another order ends early with other calls.
struct Script {
  EarlierChoice earlier = EarlierChoice::kKeepAndStop;
  std::deque<StepAnswer> welcome;
  std::deque<StepAnswer> license;
  std::deque<StepAnswer> login;     // kNext: jdoe's credentials
  std::deque<StepAnswer> computer;  // kNext: desk-1 with the account password
  // Each request's result in turn; accepted once none is left. Nothing is
  // sent: the front end answers in the server's place.
  std::deque<RequestResult> requests;
  std::deque<StepAnswer> finish;
  DeployReport deploy;
};

RequestResult TransportFailure(int32_t code) {
  RequestResult r;
  r.status = RequestStatus::kTransportFailed;
  r.transportResult = code;
  return r;
}
RequestResult ServerRefusal() {
  RequestResult r;
  r.status = RequestStatus::kServerMessage;
  r.serverMessage = "refused";
  return r;
}

// The pages of a registration that goes through: welcome, license, login,
// computer, each once, with `finish` on the Finish page.
Script Registering(EarlierChoice earlier, StepAnswer finish = StepAnswer::kNext,
                   DeployReport deploy = DeployReport()) {
  Script s;
  s.earlier = earlier;
  s.welcome = {StepAnswer::kNext};
  s.license = {StepAnswer::kNext};
  s.login = {StepAnswer::kNext};
  s.computer = {StepAnswer::kNext};
  s.finish = {finish};
  s.deploy = deploy;
  return s;
}
// Nothing earlier is installed in these cases: the choice is never asked.
const EarlierChoice kNeverAsked = EarlierChoice::kKeepAndStop;

StepAnswer Take(std::deque<StepAnswer>* answers) {
  if (answers->empty()) return StepAnswer::kCancel;
  const StepAnswer a = answers->front();
  answers->pop_front();
  return a;
}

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
  StepAnswer AskWelcome() override {
    calls.push_back("welcome");
    return Take(&m_script.welcome);
  }
  StepAnswer AskLicense() override {
    calls.push_back("license");
    return Take(&m_script.license);
  }
  CredentialsAnswer AskCredentials() override {
    calls.push_back("login");
    CredentialsAnswer page;
    page.answer = Take(&m_script.login);
    page.user = "jdoe";
    page.password = "pa55word";
    return page;
  }
  ComputerAnswer AskComputer() override {
    calls.push_back("computer");
    ComputerAnswer page;
    page.answer = Take(&m_script.computer);
    page.name = "desk-1";
    return page;
  }
  RequestRun RunRequest(const AccountJob&) override {
    calls.push_back("request");
    RequestRun run;
    run.answer.result.status = RequestStatus::kAccepted;
    run.answer.userId = "1";
    run.answer.computerId = "9";
    if (!m_script.requests.empty()) {
      run.answer.result = m_script.requests.front();
      m_script.requests.pop_front();
    }
    return run;
  }
  StepAnswer ShowRefusal(RegistrationStep, const RequestResult&) override {
    calls.push_back("refusal");
    return StepAnswer::kCancel;  // the road ends with the failure
  }
  StepAnswer AskFinish() override {
    calls.push_back("finish");
    return Take(&m_script.finish);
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
  const EarlierChoice kReplace = EarlierChoice::kReplaceOnceRegistered;

  Script welcomeLeft;
  welcomeLeft.welcome = {StepAnswer::kCancel};
  Script licenseLeft;
  licenseLeft.welcome = {StepAnswer::kNext};
  licenseLeft.license = {StepAnswer::kCancel};
  Script licenseBack = licenseLeft;
  licenseBack.welcome = {StepAnswer::kNext, StepAnswer::kNext};
  licenseBack.license = {StepAnswer::kBack, StepAnswer::kCancel};
  Script loginBack = Registering(kNeverAsked);
  loginBack.license = {StepAnswer::kNext, StepAnswer::kNext};
  loginBack.login = {StepAnswer::kBack, StepAnswer::kNext};
  Script loginFailed = Registering(kNeverAsked);
  loginFailed.requests = {TransportFailure(DL_TIMEOUT)};
  Script registrationRefused = Registering(kReplace);
  registrationRefused.requests = {RequestResult(), ServerRefusal()};
  registrationRefused.requests.front().status = RequestStatus::kAccepted;

  const Calls kPages = {"welcome", "license", "login", "request", "computer", "request"};
  auto then = [](Calls calls, const Calls& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
  };
  const struct {
    const char* name;
    std::string params;
    bool earlierInstalled;
    Script script;
    Calls calls;
    InstallEnd end;
    long requestResult;
  } cases[] = {
      {"no server address", "own(77)", false, Script(), {"finished"}, InstallEnd::kNoServer, 0},
      {"earlier installation kept", kServer, true, Script(),
       {"prepared", "earlier?", "finished"}, InstallEnd::kEarlierKept, 0},
      {"left on the welcome", kServer, false, welcomeLeft,
       {"prepared", "welcome", "finished"}, InstallEnd::kLeftUnregistered, 0},
      // Nothing is asked or sent after a license that is not accepted.
      {"left on the license", kServer, false, licenseLeft,
       {"prepared", "welcome", "license", "finished"}, InstallEnd::kLeftUnregistered, 0},
      {"back from the license to the welcome", kServer, false, licenseBack,
       {"prepared", "welcome", "license", "welcome", "license", "finished"},
       InstallEnd::kLeftUnregistered, 0},
      {"back from the login to the license", kServer, false, loginBack,
       {"prepared", "welcome", "license", "login", "license", "login", "request", "computer",
        "request", "finish", "deploy", "finished"},
       InstallEnd::kDeploymentRan, 0},
      {"login failed", kServer, false, loginFailed,
       {"prepared", "welcome", "license", "login", "request", "refusal", "finished"},
       InstallEnd::kLoginFailed, DL_TIMEOUT},
      {"registration refused", kServer, true, registrationRefused,
       then({"prepared", "earlier?"}, then(kPages, {"refusal", "finished"})),
       InstallEnd::kRegistrationFailed, kErrServerMessage},
      // Registered, but the Finish page was left: nothing is installed and
      // the earlier installation stays.
      {"left on the Finish page", kServer, true, Registering(kReplace, StepAnswer::kCancel),
       then({"prepared", "earlier?"}, then(kPages, {"finish", "finished"})),
       InstallEnd::kLeftUnregistered, 0},
      {"registered, nothing earlier", kServer, false, Registering(kNeverAsked),
       then({"prepared"}, then(kPages, {"finish", "deploy", "finished"})),
       InstallEnd::kDeploymentRan, 0},
      {"registered, the earlier one replaced", kServer, true,
       Registering(kReplace, StepAnswer::kNext, digestMismatch),
       then({"prepared", "earlier?"},
            then(kPages, {"finish", "removing earlier", "deploy, removal chosen", "finished"})),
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
}  // namespace

namespace {

// DeployInstallation of a prepared installation made of the fixture's
// record, server and account (PrepareRecord), as the road would hold them.
DeployResult DeployFixtureInstallation(unsigned waitPeriodMs) {
  PreparedInstallation prepared;
  prepared.server = testServer;
  prepared.record = testRecord;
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
  const InstallationRecord& record = prepared.record;
  EXPECT_STREQ("/tmp/diroverizo-setup", record.installerPath);
  EXPECT_STREQ("/root/KVO", record.installationFolder);
  EXPECT_EQ("/root/KVO", prepared.installationFolder);
  EXPECT_STREQ("ZEZiduzude", record.serviceName);
  EXPECT_STREQ("44047", record.componentCode);
  EXPECT_STREQ("http://127.0.0.1:9/main/components/linux/default.asp", record.componentUrl);
  EXPECT_STREQ("com.kvo.connect.service", record.bundleId);
  EXPECT_EQ(block, record.paramBlock);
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
    testRecord.initSystem = InitSystem::kUpdateRcD;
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
    StopService(testRecord);
    ASSERT_TRUE(WaitNoProcess("ZEZiduzude", 5000));
    DeleteServiceScript(testRecord);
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
  testRecord.initSystem = InitSystem::kUpdateRcD;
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

  const RemovalReport report = RemoveInstallation(testRecord, 300, nullptr);
  EXPECT_TRUE(report.complete);
  EXPECT_TRUE(ListFolder("/var/roothome").empty());
  ASSERT_EQ(0, lstat("/root", &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(ServiceRunning());
  const std::vector<std::string> all = tools.calls();
  EXPECT_NE(std::find(all.begin(), all.end(), "semanage fcontext -d /var/roothome/KVO(/.*)?"),
            all.end());
}
