// The wizard driver StartWizard: the choice of the first page from an earlier
// installation at the real paths (inside a private mount namespace), the
// removal step between the previous-version page and the fresh
// installation, and a finished road against the reference server.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/deployment/removal_doubles.h"
#include "gui/base_win.h"
#include "gui/pages_install.h"
#include "gui/wizard.h"
#include "deployment/deployment.h"
#include "deployment/removal.h"
#include "gui/wizard_state.h"
#include "state/install_info.h"
#include "state/params.h"
#include "state/shared_state.h"
#include "page_script.h"
#include "tests/support/private_mounts.h"
#include "tests/support/name_table.h"
#include "tests/support/reference_server.h"

using namespace pagetest;

namespace {

const char kScriptPath[] = "/etc/init.d/KVOScript";
const char kProgramPath[] = "/root/KVO/ZEZiduzude";

bool MakeFile(const char* path) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fputs("old installation\n", f);
  return std::fclose(f) == 0;
}

bool Exists(const char* path) { return access(path, F_OK) == 0; }

std::string FirstWord(const std::string& heading) { return heading.substr(0, heading.find(' ')); }

int Launch(PageScript& script, bool* earlierRemovalChosen = nullptr) {
  static char arg0[] = "diroverizo-setup";
  static char* argv[] = {arg0, nullptr};
  script.Arm();
  // The wizard hands back the removal's choice as the installer's takes it.
  bool chosen = false;
  int code = StartWizard(1, argv, earlierRemovalChosen ? earlierRemovalChosen : &chosen);
  EXPECT_TRUE(script.Done()) << "the wizard ended before every step had run";
  return code;
}

class StartWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wizardAccount = AccountDraft();
    wizardServer = StampedServer();
    ClearDeployCalls();
  }
};

TEST_F(StartWizardTest, EarlierInstallationDecidesTheFirstPageAndItsRemoval) {
  if (!InPrivateMounts()) return;
  ASSERT_TRUE(StartTestGui()) << "no test display";
  ASSERT_EQ(setenv("HOME", "/home/tester", 1), 0);

  const struct {
    const char* name;
    bool script, program;
    const std::string button;  // pressed on the previous-version page
    std::vector<std::string> pages;
    bool chosen;  // the removal is recorded for after the registration
  } cases[] = {
      {"nothing installed", false, false, "", {"Welcome"}, false},
      {"init script, cancel", true, false, kCancel, {"DIRoverizo"}, false},
      {"service program, cancel", false, true, kCancel, {"DIRoverizo"}, false},
      {"init script, next", true, false, kNext, {"DIRoverizo", "Welcome"}, true},
      {"both, next", true, true, kNext, {"DIRoverizo", "Welcome"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearDeployCalls();
    std::remove(kScriptPath);
    std::remove(kProgramPath);
    if (c.script) {
      ASSERT_TRUE(MakeFile(kScriptPath));
    }
    if (c.program) {
      ASSERT_TRUE(MakeFile(kProgramPath));
    }

    std::string machineName, serviceName = "unset";
    PageScript script;
    if (!c.button.empty()) script.Then([&] { Press(c.button); });
    if (c.button != kCancel)
      script.Then([&] {
        machineName = installInfo.szMachineName;
        serviceName = installInfo.szServiceName;
        Press(kCancel);
      });
    bool removalChosen = false;
    EXPECT_EQ(Launch(script, &removalChosen), kCodeCancel);

    std::vector<std::string> pages;
    for (const std::string& h : script.Pages()) pages.push_back(FirstWord(h));
    EXPECT_EQ(pages, c.pages);
    // Next on the previous-version page only records the choice: the
    // wizard, cancelled on the Welcome page, stopped and removed nothing.
    EXPECT_TRUE(DeployCalls().empty());
    EXPECT_EQ(removalChosen, c.chosen);
    EXPECT_EQ(Exists(kScriptPath), c.script);
    EXPECT_EQ(Exists(kProgramPath), c.program);
    if (c.chosen) {
      // Carried out later by the road, for root's installation folder.
      sInstallInfo record;
      record.SetServiceNames(InstallationFolder());
      RemoveEarlierInstallation(record, nullptr, 0, RecordingRemovalOperations());
      ASSERT_EQ(DeployCalls().size(), 2u);
      const DeployCall& stop = DeployCalls()[0];
      const DeployCall& uninstall = DeployCalls()[1];
      EXPECT_EQ(stop.operation, "StopService");
      EXPECT_EQ(stop.serviceName, "ZEZiduzude");
      EXPECT_EQ(stop.scriptName, "KVOScript");
      EXPECT_EQ(stop.scriptFolder, "/etc/init.d/");
      EXPECT_EQ(stop.installationFolder, "/root/KVO");
      EXPECT_EQ(uninstall.operation, "UninstallationProcess");
      EXPECT_EQ(uninstall.installationFolder, "/root/KVO");
    }
    if (c.button != kCancel) {
      // The pages start from a clear record offering the host name.
      char host[256] = {};
      gethostname(host, sizeof host - 1);
      EXPECT_EQ(machineName, host);
      if (!c.chosen) {
        EXPECT_EQ(serviceName, "");
      }
    }
  }
}

TEST_F(StartWizardTest, InstallationFolderIgnoresHome) {
  const char* saved = std::getenv("HOME");
  std::string keep = saved ? saved : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_STREQ(InstallationFolder(), "/root/KVO");
  unsetenv("HOME");
  EXPECT_STREQ(InstallationFolder(), "/root/KVO");
  setenv("HOME", "", 1);
  EXPECT_STREQ(InstallationFolder(), "/root/KVO");
  if (saved) setenv("HOME", keep.c_str(), 1);
}

TEST_F(StartWizardTest, NewAccountPageIsBuiltOnItsFirstVisitAndFreshEachRun) {
  if (!InPrivateMounts()) return;
  ASSERT_TRUE(StartTestGui()) << "no test display";
  ASSERT_EQ(setenv("HOME", "/home/tester", 1), 0);
  std::remove(kScriptPath);
  std::remove(kProgramPath);
  // A page left from an earlier run, with a name typed into it.
  BuildNewAccountPage();
  ASSERT_NE(newAccountPage, nullptr);
  SetText(newAccountPage->m_name, "Ada");

  bool builtOnWelcome = true, builtOnLicense = true;
  std::string nameShown = "unread";
  PageScript script;
  script
      .Then([&] {
        // The first page shows before the new-account page is built.
        builtOnWelcome = newAccountPage != nullptr;
        Press(kNext);
      })
      .Then([&] {
        builtOnLicense = newAccountPage != nullptr;
        AcceptLicenseAndGoOn();
      })
      .Then([] { Press("New Account"); })
      .Then([&] {
        nameShown = newAccountPage ? GetText(newAccountPage->m_name) : "no page";
        Press(kCancel);
      });
  EXPECT_EQ(Launch(script), kCodeCancel);
  std::vector<std::string> pages;
  for (const std::string& h : script.Pages()) pages.push_back(FirstWord(h));
  EXPECT_EQ(pages, (std::vector<std::string>{"Welcome", "License", "Register", "Register"}));
  EXPECT_FALSE(builtOnWelcome);
  EXPECT_FALSE(builtOnLicense);
  EXPECT_EQ(nameShown, "");  // not the earlier run's "Ada"
}

TEST_F(StartWizardTest, FinishedRoadReturns999) {
  if (!InPrivateMounts()) return;
  ASSERT_TRUE(StartTestGui()) << "no test display";
  dvtest::ReferenceServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  ASSERT_TRUE(server.AddUser({"--login", "demo", "--password", "demo123"}, nullptr, nullptr));
  std::string node = server.host();
  wizardServer = StampedServer();  // requests go to the test's server over http
  wizardServer.hasAddress = true;
  wizardServer.nodeHost = wizardServer.centralNodeHost = node;
  ParseRequestUrl(("http://" + std::string(node) + "/").c_str(), &wizardServer.targets.node);
  wizardServer.targets.central = wizardServer.targets.node;
  wizardAccount = NewAccountDraft(wizardServer);

  std::string offeredName;
  PageScript script;
  script.Then([] { Press(kNext); })
      .Then(AcceptLicenseAndGoOn)
      .Then([] {
        SetText(Field("Username:"), "demo");
        Type(Field("Password:"), "demo123");
        Press(kNext);
      })
      .Then([&] {
        offeredName = GetText(Field("            Name: "));
        Press(kNext);
      })
      .Then([] { Press(kFinish); });
  EXPECT_EQ(Launch(script), kCodeFinished);
  std::vector<std::string> pages;
  for (const std::string& h : script.Pages()) pages.push_back(FirstWord(h));
  EXPECT_EQ(pages, (std::vector<std::string>{"Welcome", "License", "Register", "Settings", "Finish"}));
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(offeredName, host);
  EXPECT_NE(wizardAccount.account.computerId, "");
  EXPECT_TRUE(DeployCalls().empty());
  std::string user = server.ShowUser("demo");
  EXPECT_NE(user.find(std::string("\"name\": \"") + host + "\""), std::string::npos) << user;
  wizardServer = StampedServer();
  wizardAccount = AccountDraft();
}

}  // namespace

// The log names of the page codes: every code a page or an outcome has gets
// a name of its own; any other code is "no page".
TEST(PageCodeName, EveryCodeHasItsOwnNameAndOthersAreNoPage) {
  std::set<std::string> names;
  dvtest::ExpectOwnNames(PageCodeName,
                         {
                             {kCodeCancel, "cancelled"},
                             {kCodeWelcome, "Welcome"},
                             {kCodeLicense, "License Agreement"},
                             {kCodeLogin, "Register (login)"},
                             {kCodeSettings, "Settings"},
                             {kCodeFinish, "Finish"},
                             {kCodeNewAccount, "Register (new account)"},
                             {kCodeNewUser, "Register (new user)"},
                             {kCodePreviousVersion, "previous version"},
                             {kCodeRemove, "remove the previous installation"},
                             {kCodeFinished, "finished"},
                         },
                         &names);
  dvtest::ExpectFallbackNames(PageCodeName, {{3, "no page"}, {-1, "no page"}, {1000, "no page"}},
                              names);
}
