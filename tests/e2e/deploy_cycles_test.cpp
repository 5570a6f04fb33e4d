// Twenty installations and removals in a row on one sandboxed machine,
// against the reference central server: each cycle logs in, registers the
// computer, downloads and places the service, writes the settings file,
// registers and starts the service, then stops it and removes everything
// (with the notice to the server). Afterwards nothing of the installation
// is left in the sandbox, no service process runs, and the server has
// recorded every computer and its removal.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/deployment.h"
#include "deployment/removal.h"
#include "state/installation_record.h"
#include "state/params.h"
#include "state/account_texts.h"
#include "road/account_steps.h"
#include "settings/settings_file.h"
#include "tests/deployment/fixture.h"
#include "tests/deployment/sandbox.h"
#include "tests/support/reference_server.h"
#include "util/strings.h"

using namespace deploytest;

TEST(InstallRemoveCycles, TwentyCyclesLeaveNothingBehind) {
  DV_IN_DEPLOY_SANDBOX(false);
  dvtest::ReferenceServer server;
  ASSERT_TRUE(server.Start({"--package", ServicePackage()})) << server.Error();
  ASSERT_TRUE(server.AddUser({"--login", "cycler", "--password", "cycle123"}, nullptr, nullptr));
  const std::string params = "url(http://" + server.host() + "/)own()";
  TempFolder start;
  InFolder in(start.path());

  std::vector<std::string> computers;
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    // A fresh server, record and account for every cycle.
    ASSERT_TRUE(ReadStampedServer(params.c_str()).hasAddress);
    PrepareRecord("/root/KVO", server.host());
    AccountDraft draft = NewAccountDraft(testServer);
    draft.account.ownerId.clear();
    const AccountAnswer login = LoginUser(draft, testServer, "cycler", "cycle123", 0);
    ASSERT_TRUE(login.Accepted()) << login.result.serverMessage;
    const AccountAnswer machine = RegisterComputer(
        draft, testServer, ("cycle-" + std::to_string(cycle)).c_str(), nullptr, 0);
    ASSERT_TRUE(machine.Accepted()) << machine.result.serverMessage;
    computers.push_back(draft.account.computerId);
    testAccount = draft.account;

    ASSERT_TRUE(DownloadService(testRecord));
    ASSERT_TRUE(WriteSettingsFile("/root/KVO/com.kvo.connect.service", testServer, testAccount));
    CreateServiceScript(testRecord);
    StartService(testRecord);
    ASSERT_TRUE(ExistPreviousVersion());
    std::string pid;
    ASSERT_TRUE(ReadFile("/var/run/ZEZiduzude.pid", &pid));
    ASSERT_TRUE(Exists("/proc/" + std::to_string(std::atoi(pid.c_str()))));
    ASSERT_TRUE(WaitProcess("ZEZiduzude", 5000));

    StopService(testRecord);
    UninstallationProcess(testRecord);
    EXPECT_TRUE(WaitNoProcess("ZEZiduzude", 5000));
    EXPECT_FALSE(ExistPreviousVersion());
  }

  EXPECT_TRUE(ListFolder("/root").empty());
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
  EXPECT_TRUE(RunLevelLinks().empty());
  EXPECT_TRUE(ProcessesNamed("ZEZiduzude").empty());
  EXPECT_TRUE(ListFolder(start.path()).empty());
  EXPECT_FALSE(Exists("/var/run/ZEZiduzude.pid"));

  // Every computer was registered and then marked removed on the server.
  for (const std::string& id : computers) {
    std::string record;
    ASSERT_EQ(0, server.Command({"show", "--computer", id, "--json"}, &record)) << id;
    EXPECT_NE(std::string::npos, record.find("\"removed\": \"")) << record;
  }
}
