// The SELinux labels of an installation inside the sandbox. The mode comes
// from a fake /sys/fs/selinux/enforce (a tmpfs over /sys/fs in the
// sandbox's own mount namespace); stand-in semanage, restorecon and chcon
// programs first in PATH record their arguments, and a real one in a system
// folder is hidden (an empty file bound over it) where a case wants the
// program missing. The machine's own SELinux is never asked.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/deployment.h"
#include "deployment/selinux_label.h"
#include "deployment/removal.h"
#include "settings/settings_file.h"
#include "state/installation_record.h"
#include "tests/deployment/fixture.h"
#include "tests/deployment/sandbox.h"
#include "tests/deployment/selinux_doubles.h"

using namespace deploytest;

namespace {

// The program, its settings and the systemd unit in place.
void PlaceInstallation() {
  ASSERT_EQ(0, Shell("rm -rf /root/KVO/ZEZiduzude /root/KVO/com.kvo.connect.service && "
                     "mkdir -p /root/KVO /etc/systemd/system && "
                     "cp '" + ServiceProgram() + "' /root/KVO/ZEZiduzude && "
                     "touch /etc/systemd/system/diroverizo.service"));
  PrepareRecord("/root/KVO", "127.0.0.1:1");
  testRecord.initSystem = InitSystem::kSystemd;
  ASSERT_TRUE(WriteSettingsFile("/root/KVO/com.kvo.connect.service", testServer, testAccount));
}

using Calls = std::vector<std::string>;

const char kFolderRule[] = "/root/KVO(/.*)?";
const char kSettingsRule[] = "/root/KVO/com\\.kvo\\.connect\\.service";

}  // namespace

// Each mode and each set of tools: what runs and the typed result.
TEST(LabelDeployedService, FollowsTheModeAndTheToolsFound) {
  DV_IN_DEPLOY_SANDBOX(false);
  const std::string addFolder = std::string("semanage fcontext -a -t bin_t ") + kFolderRule;
  const std::string addSettings = std::string("semanage fcontext -a -t etc_t ") + kSettingsRule;
  const std::string restoreFolder = "restorecon -R /root/KVO";
  const std::string restoreUnit = "restorecon /etc/systemd/system/diroverizo.service";
  const struct {
    const char* name;
    const char* enforce;
    bool semanage;
    std::string semanageFails, restoreconFails;
    LabelResult result;
    SelinuxMode mode;
    Calls calls;
  } cases[] = {
      {"SELinux off", nullptr, true, "-", "-", LabelResult::kSelinuxOff, SelinuxMode::kOff, {}},
      {"enforcing", "1", true, "-", "-", LabelResult::kLabelled, SelinuxMode::kEnforcing,
       {addFolder, addSettings, restoreFolder, restoreUnit}},
      {"permissive", "0", true, "-", "-", LabelResult::kLabelled, SelinuxMode::kPermissive,
       {addFolder, addSettings, restoreFolder, restoreUnit}},
      {"rules of an earlier installation stored", "1", true, "-a", "-", LabelResult::kLabelled,
       SelinuxMode::kEnforcing,
       {addFolder, std::string("semanage fcontext -m -t bin_t ") + kFolderRule, addSettings,
        std::string("semanage fcontext -m -t etc_t ") + kSettingsRule, restoreFolder,
        restoreUnit}},
      {"permissive, semanage fails", "0", true, "fcontext", "-", LabelResult::kFailed,
       SelinuxMode::kPermissive,
       {addFolder, std::string("semanage fcontext -m -t bin_t ") + kFolderRule}},
      {"enforcing, restorecon fails", "1", true, "-", "-R", LabelResult::kFailed,
       SelinuxMode::kEnforcing, {addFolder, addSettings, restoreFolder}},
      {"semanage missing", "1", false, "-", "-", LabelResult::kLabelledUntilRelabel,
       SelinuxMode::kEnforcing,
       {"chcon -R -t bin_t /root/KVO", "chcon -t etc_t /root/KVO/com.kvo.connect.service",
        restoreUnit}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceInstallation();
    SetSelinuxMode(c.enforce);
    SelinuxTools tools;
    if (c.semanage) {
      tools.Add("semanage", c.semanageFails);
    } else {
      tools.Hide("semanage");
    }
    tools.Add("restorecon", c.restoreconFails);
    tools.Add("chcon");
    const LabelOutcome outcome = LabelDeployedService(testRecord);
    EXPECT_EQ(c.result, outcome.result) << LabelResultName(outcome.result) << ": " << outcome.message;
    EXPECT_EQ(c.mode, outcome.mode);
    EXPECT_EQ(c.calls, tools.calls());
  }
  const std::vector<std::string> log = LogMessages();
  // Every command is in the install log with its outcome, the chcon road
  // with its warning.
  EXPECT_GE(FindMessage(log, "Command \"semanage fcontext -a -t bin_t /root/KVO(/.*)?\": exit status 0"), 0);
  EXPECT_GE(FindMessage(log, "Command \"restorecon -R /root/KVO\": exit status 1"), 0);
  EXPECT_GE(FindMessage(log, "labelled with chcon only, and a full relabel of the file system may "
                             "undo it"), 0);
}

// The removal deletes both rules where SELinux is enabled, and runs nothing
// where it is off.
TEST(RemoveInstallation, DeletesTheFileContextRules) {
  DV_IN_DEPLOY_SANDBOX(false);
  for (const char* enforce : {"1", "0", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(enforce ? enforce : "off");
    PlaceInstallation();
    SetSelinuxMode(enforce);
    SelinuxTools tools;
    tools.Add("semanage");
    tools.Add("systemctl");
    RemoveInstallation(testRecord, 300, nullptr);
    EXPECT_FALSE(Exists("/root/KVO/ZEZiduzude"));
    const Calls calls = tools.calls();
    const Calls deleted = {std::string("semanage fcontext -d ") + kSettingsRule,
                           std::string("semanage fcontext -d ") + kFolderRule};
    Calls semanage;
    for (const std::string& call : calls)
      if (call.compare(0, 8, "semanage") == 0) semanage.push_back(call);
    EXPECT_EQ(enforce ? deleted : Calls(), semanage);
  }
}
