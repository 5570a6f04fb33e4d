// The standalone removal ("--unattended --uninstall") inside the sandbox:
// nothing left, the notice sent, run twice, nothing installed, a notice that
// fails, and its log outside the removed folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/deployment.h"
#include "deployment/init_system.h"
#include "state/installation_record.h"
#include "state/account_texts.h"
#include "installer/unattended.h"
#include "installer/unattended_uninstall.h"
#include "road/uninstall_road.h"
#include "settings/settings_file.h"
#include "tests/deployment/fixture.h"
#include "tests/deployment/recording_server.h"
#include "tests/deployment/sandbox.h"
#include "tests/support/files.h"
#include "util/log.h"

using namespace deploytest;

namespace {

// status stays -1 until RunUnattended has returned.
struct RemovalRun {
  int status = -1;
  std::string out, err;
};

// "diroverizo-setup --unattended --uninstall" stamped with the server `host`.
// An empty host: an installer without a server in its block.
RemovalRun Uninstall(const std::string& host, unsigned waitPeriodMs = 2000) {
  // The array is static because argv needs a writable char* that outlives the call.
  static char arg0[] = "/tmp/diroverizo-setup";
  char* argv[] = {arg0, nullptr};
  // An empty host gives an empty parameter block, which stands for an installer with no stamped
  // server.
  const std::string params = host.empty() ? std::string() : "url(http://" + host + "/)own(77)";
  UnattendedOptions o;
  o.unattended = o.uninstall = true;
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  // This runs before RunUnattended so that the run logs to kUninstallLogPath, which UninstallLog
  // reads back.
  UseUninstallLog();
  RemovalRun run;
  run.status = RunUnattended(o, 1, argv, params.c_str(), waitPeriodMs, stdin, out, err);
  run.out = dvtest::ReadAndClose(out);
  run.err = dvtest::ReadAndClose(err);
  return run;
}

// An installation as the SysV road leaves it, its service running; the
// settings name `host` as the server.
void Install(const std::string& host) {
  // An ASSERT in this helper returns only from Install, not from the calling test, so a failed
  // step leaves the test running on a partial installation.
  ASSERT_EQ(0, Shell("mkdir -p /root/KVO && cp '" + ServiceProgram() + "' /root/KVO/ZEZiduzude"));
  // 4711 becomes the computer key that the removal notice later carries as k=4711.
  PrepareRecord("/root/KVO", host, "4711");
  ASSERT_TRUE(WriteSettingsFile("/root/KVO/com.kvo.connect.service", testServer, testAccount));
  ASSERT_TRUE(RegisterService(InitSystem::kUpdateRcD, testRecord));
  ASSERT_TRUE(StartRegisteredService(InitSystem::kUpdateRcD, testRecord, 5000));
  ASSERT_TRUE(WaitProcess("ZEZiduzude", 5000));
}

void ExpectNothingLeft() {
  EXPECT_TRUE(WaitNoProcess("ZEZiduzude", 5000));
  EXPECT_TRUE(ListFolder("/root").empty());
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
  EXPECT_TRUE(SysvRunLevelLinks().empty());
  EXPECT_FALSE(Exists("/var/run/ZEZiduzude.pid"));
}

std::vector<std::string> UninstallLog() {
  std::vector<std::string> out;
  std::string all;
  // A missing log gives an empty list.
  if (!ReadFile(kUninstallLogPath, &all)) return out;
  size_t at = 0;
  while (at < all.size()) {
    size_t nl = all.find('\n', at);
    std::string line = all.substr(at, nl - at);
    // Lines longer than 25 characters lose their first 25, so FindMessage compares the message
    // itself; shorter lines are kept whole.
    out.push_back(line.size() > 25 ? line.substr(25) : line);
    // If the last line has no newline, nl is npos, so substr takes the rest of the text and the
    // loop ends.
    at = nl == std::string::npos ? all.size() : nl + 1;
  }
  return out;
}

const std::string kNoticePrefix = "/main/execute.asp?";

}  // namespace

TEST(UnattendedUninstall, RemovesEverythingTellsTheServerAndIsHarmlessTwice) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server([](const std::string&) { return HttpAnswer{200, "OK\n"}; });
  Install(server.host());

  RemovalRun first = Uninstall(server.host());
  EXPECT_EQ(kUaOk, first.status) << first.err;
  EXPECT_EQ("Removing DIRoverizo\nDIRoverizo removed\n", first.out);
  ExpectNothingLeft();
  std::vector<std::string> targets = server.targets();
  ASSERT_EQ(1u, targets.size());
  ASSERT_EQ(kNoticePrefix, targets[0].substr(0, kNoticePrefix.size()));
  // The notice's query is decrypted with kDefaultPwdW and must carry exactly the computer key
  // written by Install.
  EXPECT_EQ("c=1&k=4711", DecryptForTest(targets[0].substr(kNoticePrefix.size()), kDefaultPwdW));

  // The log stays, outside the removed folder, with the removal's lines.
  std::vector<std::string> log = UninstallLog();
  // The later lines are checked to come after the start line, so a log left over from an earlier
  // run cannot satisfy them.
  const int started = FindMessage(log, "Unattended removal started");
  EXPECT_GE(started, 0);
  EXPECT_GT(FindMessage(log, "Removal notice for computer 4711 sent to"), started);
  EXPECT_GT(FindMessage(log, "Command \"rm -R  /root/KVO\": exit status 0"), started);
  EXPECT_GE(FindMessage(log, "Removal ends (status 0, ok)"), 0);

  // The first run removed everything, so this run must report nothing installed and send no second
  // notice.
  RemovalRun second = Uninstall(server.host());
  EXPECT_EQ(kUaNothingInstalled, second.status);
  EXPECT_EQ("diroverizo-setup: DIRoverizo is not installed: nothing removed\n", second.err);
  EXPECT_EQ(1u, server.targets().size()) << "a second notice was sent";
  ExpectNothingLeft();
}

TEST(UnattendedUninstall, ANoticeThatFailsIsReportedAndTheRemovalGoesOn) {
  DV_IN_DEPLOY_SANDBOX(false);
  // A port that refuses connections makes the notice fail. The removal must still finish, with
  // kUaNoticeFailed as its status.
  RefusedPort refused;
  Install(refused.host());
  RemovalRun run = Uninstall(refused.host());
  EXPECT_EQ(kUaNoticeFailed, run.status);
  EXPECT_NE(std::string::npos, run.err.find("DIRoverizo removed, but the server could not be told"))
      << run.err;
  ExpectNothingLeft();
}

// Only the unit of a systemd installation, or only the program: each is an
// installation the removal finds and removes whole.
TEST(UnattendedUninstall, FindsEachKindOfInstallation) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server([](const std::string&) { return HttpAnswer{200, "OK\n"}; });
  const struct {
    const char* what;
    std::string make;
  } cases[] = {
      {"the systemd unit only", std::string("printf x > ") + kSystemdUnitPath},
      {"the OpenRC script only", std::string("printf x > ") + kOpenRcScriptPath},
      {"the program only", "mkdir -p /root/KVO && printf x > /root/KVO/ZEZiduzude"},
  };
  // Install is never called, so each case relies on the previous run having removed its file. No
  // record gives a computer key, so no notice is sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, Shell(c.make));
    EXPECT_TRUE(InstallationPresent());
    RemovalRun run = Uninstall(server.host());
    EXPECT_EQ(kUaOk, run.status) << run.err;
    EXPECT_FALSE(InstallationPresent());
    EXPECT_TRUE(ListFolder("/etc/systemd/system").empty());
    ExpectNothingLeft();
  }
  EXPECT_TRUE(server.targets().empty()) << "a notice without a computer key";
}

// The settings file names the server the computer was registered with: it
// is told, also by an installer stamped for another server or for none.
TEST(UnattendedUninstall, TheSettingsServerIsTold) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer registered([](const std::string&) { return HttpAnswer{200, "OK\n"}; });
  HttpServer other([](const std::string&) { return HttpAnswer{200, "OK\n"}; });
  for (const std::string& stamped : {other.host(), std::string()}) {
    SCOPED_TRACE(stamped.empty() ? "no stamped server" : "another stamped server");
    // Install runs again on each pass because the previous pass removed the installation.
    Install(registered.host());
    const size_t before = registered.targets().size();
    RemovalRun run = Uninstall(stamped);
    EXPECT_EQ(kUaOk, run.status) << run.err;
    // Exactly one more request reaches the server named in the settings, and it is a notice.
    ASSERT_EQ(before + 1, registered.targets().size());
    EXPECT_EQ(0u, registered.targets().back().find(kNoticePrefix));
    ExpectNothingLeft();
  }
  EXPECT_TRUE(other.targets().empty());
}

TEST(UnattendedUninstall, NothingInstalledHasItsOwnStatus) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server([](const std::string&) { return HttpAnswer{200, "OK\n"}; });
  RemovalRun run = Uninstall(server.host());
  EXPECT_EQ(kUaNothingInstalled, run.status);
  // The literal 20 pins the exit number, apart from the enumerator.
  EXPECT_EQ(20, run.status);
  EXPECT_TRUE(server.targets().empty());
  EXPECT_TRUE(ListFolder("/root").empty()) << "the removal made the installation folder";
  EXPECT_GE(FindMessage(UninstallLog(), "Removal ends (status 20, nothing installed)"), 0);
}
