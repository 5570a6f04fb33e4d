// The installation road (InstallService) with stand-ins for the wizard and
// the outcome page handed in as its front end, inside the sandbox: the
// finished road, and where each failure stops it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/sha256.h"
#include "deployment/deployment.h"
#include "deployment/service_stop.h"
#include "deployment/removal.h"
#include "state/installation_record.h"
#include "installer/install_service.h"
#include "road/account_steps.h"
#include "state/account_texts.h"
#include "net/download.h"
#include "settings/settings_file.h"
#include "tests/deployment/fixture.h"
#include "tests/deployment/recording_server.h"
#include "tests/deployment/sandbox.h"
#include "util/strings.h"

using namespace deploytest;

namespace {

int gWizardCalls = 0;
int gWizardCode = 999;
bool gWizardChoosesRemoval = false;  // Next on the previous-version page
const char* gRegisteredId = "9001";  // the computer id the registration gives
// A folder made while the wizard runs (null: none).
const char* gFolderMadeDuringWizard = nullptr;

// What the outcome page would show: the steps in the order they started and
// the last byte count, and the package request's result.
struct StepRecorder : DeployObserver {
  std::vector<int> steps;
  std::atomic<long> bytes{0};
  int download = -1;  // the package request's result
  void StepStarted(DeployStep step) override { steps.push_back(step); }
  void BytesReceived(long received) override { bytes.store(received); }
  void DownloadFinished(int result) override { download = result; }
};
StepRecorder* gRecorder = nullptr;
int gOutcomeCalls = 0;

// What the server's answers leave when the user registered this computer:
// the road keeps them (the login's user and owner, the computer's id, its
// crypted password and sequence number).
AccountAnswer AcceptedAnswer() {
  AccountAnswer answer;
  answer.result.status = RequestStatus::kAccepted;
  answer.userId = "1";
  answer.owner = "77";  // the owner the parameter block names
  answer.computerId = gRegisteredId;
  answer.cryptComputerPassword = "00112233445566778899AABBCCDDEEFF0011223344556677";
  answer.sequence = 42;
  return answer;
}

std::string Params(const std::string& host) { return "url(http://" + host + "/)own(77)"; }

std::string Setting(const char* key) {
  char* value = nullptr;
  std::string out = "<missing>";
  if (ReadSettingsValue("com.kvo.connect.service", key, &value)) out = value ? value : "";
  xclrstr(&value);
  return out;
}

// The wizard and the outcome page as the road sees them: the wizard fills
// the record as a registration does, the outcome page runs the deployment on
// this thread.
class StandInFrontEnd : public InstallFrontEnd {
 public:
  EarlierChoice ChooseForEarlierInstallation() override {
    return gWizardChoosesRemoval ? EarlierChoice::kReplaceOnceRegistered
                                 : EarlierChoice::kKeepAndStop;
  }
  // The wizard's pages, answered as a user who logs in and registers (code
  // 999) or cancels on the login (code 0); the server's answers come from
  // the stand-in, nothing is sent.
  CredentialsAnswer AskCredentials() override {
    ++gWizardCalls;
    if (gFolderMadeDuringWizard) {
      EXPECT_EQ(0, mkdir(gFolderMadeDuringWizard, 0755));
    }
    CredentialsAnswer page;
    page.answer = gWizardCode == 0 ? StepAnswer::kCancel : StepAnswer::kNext;
    page.user = "demo";
    page.password = "demo1234";
    return page;
  }
  ComputerAnswer AskComputer() override {
    ComputerAnswer page;
    page.answer = StepAnswer::kNext;
    page.name = "office-pc";
    return page;
  }
  RequestRun RunRequest(const AccountJob&) override {
    RequestRun run;
    run.answer = AcceptedAnswer();
    return run;
  }
  DeployReport Deploy(BackgroundDeployment::Job job, unsigned waitPeriodMs) override {
    ++gOutcomeCalls;
    static StepRecorder recorder;
    recorder.steps.clear();
    recorder.bytes.store(0);
    recorder.download = -1;
    gRecorder = &recorder;
    DeployReport report;
    report.result = job(waitPeriodMs, &recorder);
    return report;
  }
  void Finished(const InstallOutcome&) override {}
};

// The installer started from a folder of its own, the current folder until
// the end of the test; the wizard finishes (code 999).
struct StartedElsewhereWizardFinishes {
  StartedElsewhereWizardFinishes() { gWizardCode = 999; }
  TempFolder start;
  InFolder in{start.path()};
};

int RunRoad(const std::string& params, std::string* out = nullptr) {
  static char arg0[] = "/tmp/diroverizo-setup";
  char* argv[] = {arg0, nullptr};
  gWizardCalls = 0;
  gOutcomeCalls = 0;
  gRecorder = nullptr;
  StandInFrontEnd frontEnd;
  testing::internal::CaptureStdout();
  int result = InstallService(1, argv, params.c_str(), 2000, frontEnd);
  std::string printed = testing::internal::GetCapturedStdout();
  if (out) *out = printed;
  return result;
}

// The earlier installation of a test: a first run whose wizard finishes
// without choosing a removal.
void InstallEarlier(const std::string& host) {
  gWizardCode = 999;
  gWizardChoosesRemoval = false;
  ASSERT_EQ(1, RunRoad(Params(host)));
}

}  // namespace

TEST(InstallService, FinishedWizardInstallsAndStartsTheService) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  StartedElsewhereWizardFinishes elsewhere;

  EXPECT_EQ(1, RunRoad(Params(server.host())));
  EXPECT_EQ(1, gWizardCalls);

  EXPECT_EQ(std::vector<std::string>({"KVO", "ZEZiduzude", "com.kvo.connect.service"}),
            ListFolder("/root/KVO"));
  struct stat st;
  ASSERT_EQ(0, stat("/root/KVO/com.kvo.connect.service", &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ("9001", Setting("Key"));
  EXPECT_EQ(server.host(), Setting("Host"));
  EXPECT_EQ(server.host(), Setting("Host2"));
  EXPECT_EQ("77", Setting("Owner"));
  EXPECT_EQ("42", Setting("Seq"));
  EXPECT_EQ("00112233445566778899AABBCCDDEEFF0011223344556677", Setting("Key2"));

  std::string script;
  ASSERT_TRUE(ReadFile("/etc/init.d/KVOScript", &script));
  EXPECT_TRUE(script == ExpectedScript()) << DescribeDifference(ExpectedScript(), script);
  EXPECT_EQ(7u, RunLevelLinks().size());
  std::string pid;
  ASSERT_TRUE(ReadFile("/var/run/ZEZiduzude.pid", &pid));
  EXPECT_TRUE(Exists("/proc/" + std::to_string(std::atoi(pid.c_str()))));

  std::vector<std::string> log = LogMessages();
  EXPECT_EQ(1, gOutcomeCalls);
  ASSERT_NE(nullptr, gRecorder);
  EXPECT_EQ((std::vector<int>{kStepDownload, kStepUnpack, kStepSettings, kStepScript, kStepStart}),
            gRecorder->steps);
  std::string package;
  ASSERT_TRUE(ReadFile(ServicePackage(), &package));
  EXPECT_GT(gRecorder->bytes.load(), static_cast<long>(package.size()));  // headers too

  int download = FindMessage(log, "Service package download from http://" + server.host());
  int settings = FindMessage(log, "Settings file /root/KVO/com.kvo.connect.service written");
  int update = FindMessage(log, "Command \"update-rc.d KVOScript defaults\": exit status 0");
  int started = FindMessage(log, "Command \"/etc/init.d/KVOScript start\" in /root/KVO: exit status 0");
  EXPECT_GE(download, 0);
  EXPECT_GT(settings, download);
  EXPECT_GT(update, settings);
  EXPECT_GT(started, update);
  EXPECT_GT(FindMessage(log, "Installation finished"), started);
}

TEST(InstallService, NoServerAddressStopsBeforeTheWizard) {
  DV_IN_DEPLOY_SANDBOX(false);
  EXPECT_EQ(1, RunRoad("own(77)"));
  EXPECT_EQ(0, gWizardCalls);
  EXPECT_TRUE(ListFolder("/root").empty());
}

TEST(InstallService, CancelledWizardInstallsNothing) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  gWizardCode = 0;
  EXPECT_EQ(1, RunRoad(Params(server.host())));
  EXPECT_EQ(1, gWizardCalls);
  EXPECT_EQ(0, gOutcomeCalls);
  EXPECT_TRUE(server.targets().empty());
  EXPECT_TRUE(ListFolder("/root").empty());
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
}

TEST(InstallService, DownloadFailurePrintsErrorAndRegistersNothing) {
  DV_IN_DEPLOY_SANDBOX(false);
  RefusedPort refused;
  StartedElsewhereWizardFinishes elsewhere;
  std::string printed;
  EXPECT_EQ(0, RunRoad(Params(refused.host()), &printed));
  EXPECT_NE(std::string::npos, printed.find("Error!\n")) << printed;
  ASSERT_NE(nullptr, gRecorder);
  EXPECT_EQ(std::vector<int>{kStepDownload}, gRecorder->steps);
  EXPECT_EQ(0, gRecorder->bytes.load());
  EXPECT_FALSE(Exists("/root/KVO/ZEZiduzude"));
  EXPECT_FALSE(Exists("/root/KVO/com.kvo.connect.service"));
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
  EXPECT_TRUE(RunLevelLinks().empty());
}

// A sha256 entry in the parameter block: the package that matches it is
// installed; another is removed unopened, nothing is unpacked, and the log
// names the mismatch.
TEST(InstallService, PackageDigestInTheBlockDecidesWhetherThePackageIsUsed) {
  std::string package;
  ASSERT_TRUE(ReadFile(ServicePackage(), &package));
  unsigned char digest[kSha256Size];
  Sha256::Digest(reinterpret_cast<const unsigned char*>(package.data()), package.size(), digest);
  char hex[2 * kSha256Size + 1];
  FormatSha256Hex(digest, hex);
  std::string wrong = hex;
  wrong[0] = wrong[0] == '0' ? '1' : '0';

  // The match last: it installs and starts the service.
  const struct {
    const char* name;
    std::string entry;
    int download;
  } cases[] = {
      {"other digest", "sha256(" + wrong + ")", DL_DIGEST_MISMATCH},
      {"malformed digest", "sha256(" + std::string(hex).substr(2) + ")", DL_DIGEST_MISMATCH},
      {"matching digest", std::string("sha256(") + hex + ")", DL_OK},
  };
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, Shell("rm -rf /root/KVO"));
    StartedElsewhereWizardFinishes elsewhere;
    std::string printed;
    RunRoad(Params(server.host()) + c.entry, &printed);
    ASSERT_NE(nullptr, gRecorder);
    EXPECT_EQ(c.download, gRecorder->download);
    std::vector<std::string> log = LogMessages();
    if (c.download == DL_OK) {
      EXPECT_TRUE(Exists("/root/KVO/ZEZiduzude"));
      EXPECT_GE(FindMessage(log, "Service package digest matches the parameter block"), 0);
      EXPECT_EQ(std::string::npos, printed.find("Error!"));
    } else {
      EXPECT_NE(std::string::npos, printed.find("Error!\n")) << printed;
      EXPECT_EQ(std::vector<int>{kStepDownload}, gRecorder->steps);
      EXPECT_FALSE(Exists("/root/KVO/ZEZiduzude"));
      EXPECT_FALSE(Exists("/root/KVO/ZEZiduzude.zip"));
      EXPECT_FALSE(Exists("/root/KVO/ZEZiduzude.zip.part"));
      EXPECT_FALSE(Exists("/root/KVO/com.kvo.connect.service"));
      EXPECT_GE(FindMessage(log, "package digest mismatch"), 0);
      EXPECT_EQ(-1, FindMessage(log, "unzip"));
      EXPECT_TRUE(ListFolder("/etc/init.d").empty());
    }
  }
}

TEST(InstallService, UnwritableSettingsFileStopsBeforeTheScript) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  StartedElsewhereWizardFinishes elsewhere;
  // A folder in the settings file's place: the file cannot be written.
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  ASSERT_EQ(0, mkdir("/root/KVO/com.kvo.connect.service", 0755));
  EXPECT_EQ(1, RunRoad(Params(server.host())));
  ASSERT_NE(nullptr, gRecorder);
  EXPECT_EQ((std::vector<int>{kStepDownload, kStepUnpack, kStepSettings}), gRecorder->steps);
  EXPECT_TRUE(Exists("/root/KVO/ZEZiduzude"));
  EXPECT_GE(FindMessage(LogMessages(), "Error:Creation XML File Fail"), 0);
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
  EXPECT_TRUE(RunLevelLinks().empty());
  EXPECT_FALSE(Exists("/var/run/ZEZiduzude.pid"));
}

TEST(InstallService, InitScriptNotInPlaceSkipsTheStartAndFails) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  StartedElsewhereWizardFinishes elsewhere;
  // A folder in the script's place: the script cannot be written. (It is
  // made while the wizard runs: one there before would be an earlier
  // installation, which the previous-version page asks about first.)
  gFolderMadeDuringWizard = "/etc/init.d/KVOScript";
  EXPECT_EQ(1, RunRoad(Params(server.host())));
  gFolderMadeDuringWizard = nullptr;
  ASSERT_NE(nullptr, gRecorder);
  EXPECT_EQ((std::vector<int>{kStepDownload, kStepUnpack, kStepSettings, kStepScript}),
            gRecorder->steps);
  EXPECT_TRUE(Exists("/root/KVO/com.kvo.connect.service"));
  std::vector<std::string> log = LogMessages();
  EXPECT_GE(FindMessage(log, "Error:The service is not registered with SysV init (update-rc.d): it is not started"),
            0);
  EXPECT_EQ(-1, FindMessage(log, "Installation finished"));
  EXPECT_FALSE(Exists("/var/run/ZEZiduzude.pid"));
}

// One folder whatever root's home is: neither a HOME kept by sudo (or a
// relative one) nor a home elsewhere in the password database moves it.
TEST(InstallService, HomeFolderDoesNotChooseTheFolder) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  TempFolder etc;
  ASSERT_EQ(0, Shell("sed 's#^root:\\([^:]*:[^:]*:[^:]*:[^:]*\\):[^:]*:#root:\\1:/var/lib/roothome:#' "
                     "/etc/passwd > '" + etc.path() + "/passwd' && mount --bind '" + etc.path() +
                     "/passwd' /etc/passwd && grep -q '^root:.*:/var/lib/roothome:' /etc/passwd"));
  gWizardCode = 999;
  gWizardChoosesRemoval = false;
  for (const char* home : {"/home/someone", "relative/home", "/root"}) {
    SCOPED_TRACE(home);
    ASSERT_EQ(0, Shell("rm -rf /root/KVO /etc/init.d/KVOScript; "
                       "kill $(cat /var/run/ZEZiduzude.pid 2>/dev/null) 2>/dev/null; "
                       "rm -f /var/run/ZEZiduzude.pid; true"));
    ASSERT_TRUE(WaitNoProcess("ZEZiduzude", 5000));
    setenv("HOME", home, 1);
    EXPECT_EQ(1, RunRoad(Params(server.host())));
    EXPECT_EQ(1, gWizardCalls);
    EXPECT_EQ(std::vector<std::string>({"KVO", "ZEZiduzude", "com.kvo.connect.service"}),
              ListFolder("/root/KVO"));
    EXPECT_EQ(std::vector<std::string>({"KVO"}), ListFolder("/root"));
    EXPECT_TRUE(ServiceRunning());
  }
  setenv("HOME", "/root", 1);
}

// The earlier installation goes only once the new computer is registered
// (the wizard has returned Finish), right before the download: a wizard
// cancelled after the previous-version page leaves it running.
TEST(InstallService, EarlierInstallationIsRemovedOnlyRightBeforeTheDownload) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  ASSERT_NO_FATAL_FAILURE(InstallEarlier(server.host()));
  ASSERT_TRUE(WaitProcess("ZEZiduzude", 5000));
  const std::vector<int> earlier = ProcessesNamed("ZEZiduzude");
  std::string settings;
  ASSERT_TRUE(ReadFile("/root/KVO/com.kvo.connect.service", &settings));

  // Next on the previous-version page, then Cancel (or a refused login or
  // registration, after which the user can only cancel).
  gWizardChoosesRemoval = true;
  gWizardCode = 0;
  EXPECT_EQ(1, RunRoad(Params(server.host())));
  EXPECT_EQ(0, gOutcomeCalls);
  EXPECT_EQ(earlier, ProcessesNamed("ZEZiduzude"));
  std::string after;
  ASSERT_TRUE(ReadFile("/root/KVO/com.kvo.connect.service", &after));
  EXPECT_TRUE(after == settings) << DescribeDifference(settings, after);
  EXPECT_TRUE(Exists("/etc/init.d/KVOScript"));
  for (const std::string& target : server.targets())
    EXPECT_EQ(std::string::npos, target.find("execute.asp")) << "removal notice sent: " << target;

  // Next, then Finish: the removal (its notice to the server first) comes
  // right before the package download.
  const size_t before = server.targets().size();
  gWizardCode = 999;
  gRegisteredId = "9002";  // the server gave the new registration its own id
  EXPECT_EQ(1, RunRoad(Params(server.host())));
  gWizardChoosesRemoval = false;
  gRegisteredId = "9001";
  EXPECT_EQ("9002", Setting("Key"));
  const std::vector<std::string> targets = server.targets();
  ASSERT_EQ(before + 2, targets.size());
  EXPECT_EQ(0u, targets[before].find("/main/execute.asp?")) << targets[before];
  EXPECT_EQ(0u, targets[before + 1].find("/main/components/linux/default.asp?")) << targets[before + 1];
  ASSERT_TRUE(WaitProcess("ZEZiduzude", 5000));
  for (int pid : ProcessesNamed("ZEZiduzude"))
    EXPECT_EQ(earlier.end(), std::find(earlier.begin(), earlier.end(), pid)) << "still running: " << pid;
}

// A server that kept the earlier computer's id for the new registration is
// not told that this computer leaves: that would drop the new registration.
TEST(InstallService, NoRemovalNoticeForTheComputerTheRegistrationKept) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  ASSERT_NO_FATAL_FAILURE(InstallEarlier(server.host()));
  gWizardChoosesRemoval = true;
  EXPECT_EQ(1, RunRoad(Params(server.host())));
  gWizardChoosesRemoval = false;
  for (const std::string& target : server.targets())
    EXPECT_EQ(std::string::npos, target.find("execute.asp")) << target;
  EXPECT_TRUE(ServiceRunning());
  EXPECT_EQ("9001", Setting("Key"));
}
