// The wizard's start: the choice of the first page from an earlier
// installation at the real paths (inside a private mount namespace), the
// previous-version page's choice and the removal it leads to, and the
// installation folder. (The wizard's road through its pages: the front
// end's tests, tests/installer/wizard_front_end_test.cpp.)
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
#include "gui/pages_install.h"
#include "gui/wizard.h"
#include "deployment/removal.h"
#include "state/account_texts.h"
#include "page_script.h"
#include "tests/support/private_mounts.h"
#include "tests/support/name_table.h"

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

class StartWizardTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearDeployCalls(); }
};

// The first page is the previous-version page when an installation is on
// the machine; its Next only says that the removal was chosen (carried out
// later by the road, for root's installation folder).
TEST_F(StartWizardTest, EarlierInstallationDecidesTheFirstPageAndItsRemoval) {
  if (!InPrivateMounts()) return;
  ASSERT_TRUE(StartTestGui()) << "no test display";
  ASSERT_EQ(setenv("HOME", "/home/tester", 1), 0);

  const struct {
    const char* name;
    bool script, program;
    const std::string button;  // pressed on the previous-version page
    int first;
    int code;
  } cases[] = {
      {"nothing installed", false, false, "", kCodeWelcome, kCodeCancel},
      {"init script, cancel", true, false, kCancel, kCodePreviousVersion, kCodeCancel},
      {"service program, cancel", false, true, kCancel, kCodePreviousVersion, kCodeCancel},
      {"init script, next", true, false, kNext, kCodePreviousVersion, kCodeRemove},
      {"both, next", true, true, kNext, kCodePreviousVersion, kCodeRemove},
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
    EXPECT_EQ(PrepareWizard(), c.first);
    if (c.first == kCodePreviousVersion) {
      PageScript script;
      script.Then([&] { Press(c.button); });
      script.Arm();
      EXPECT_EQ(PreviousVersionPage(), c.code);
      EXPECT_TRUE(script.Done());
    }
    // The page only chose: nothing was stopped or removed.
    EXPECT_TRUE(DeployCalls().empty());
    EXPECT_EQ(Exists(kScriptPath), c.script);
    EXPECT_EQ(Exists(kProgramPath), c.program);
    if (c.code == kCodeRemove) {
      InstallationRecord record;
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
