// The removal of an earlier installation, inside the sandbox: the notice to
// the server, then the service, its script, registration, process-id file
// and folder.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/deployment.h"
#include "deployment/removal.h"
#include "state/install_info.h"
#include "state/shared_state.h"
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
  ASSERT_TRUE(WriteSettingsFile("/root/KVO/com.kvo.connect.service"));
  CreateServiceScript(installInfo);
  StartService(installInfo);
  ASSERT_TRUE(Exists("/var/run/ZEZiduzude.pid"));
  ASSERT_TRUE(WaitProcess("ZEZiduzude", 5000));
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

  UninstallationProcess(installInfo);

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
  UninstallationProcess(installInfo);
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
  UninstallationProcess(installInfo);
  EXPECT_TRUE(server.targets().empty());
  ExpectNothingLeft();
}

TEST(UninstallationProcess, UnreachableServerDoesNotStopTheRemoval) {
  DV_IN_DEPLOY_SANDBOX(false);
  RefusedPort refused;
  Install(refused.host(), "4711");
  UninstallationProcess(installInfo, 2000);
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
  UninstallationProcess(installInfo, 2000);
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
    UninstallationProcess(installInfo, 2000);
  }
  EXPECT_TRUE(Exists(start.path() + "/KVO"));
  EXPECT_EQ(-1, FindMessage(LogMessages(), "rm -R"));
}
