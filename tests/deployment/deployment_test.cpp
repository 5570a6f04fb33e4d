// The deployment operations on their real paths, inside the sandbox: the
// service download and its placement, the init script and its registration,
// start and stop.
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/deployment.h"
#include "deployment/removal.h"
#include "deployment/service_stop.h"
#include "state/installation_record.h"
#include "state/account_texts.h"
#include "settings/settings_file.h"
#include "tests/deployment/fixture.h"
#include "tests/deployment/recording_server.h"
#include "tests/deployment/sandbox.h"
#include "tests/support/loopback.h"

using namespace deploytest;

namespace {

// The path that the download request must use; it is compared with the path the recording server
// saw.
const char kComponentPath[] = "/main/components/linux/default.asp";

// Returns the first value with that name. If none is found it returns "<missing>", so the failing
// expectation shows a clear mismatch instead of an empty string.
std::string QueryValue(const std::vector<std::pair<std::string, std::string>>& query,
                       const std::string& name) {
  for (const auto& p : query)
    if (p.first == name) return p.second;
  return "<missing>";
}

}  // namespace

// The host id must appear in signed decimal: -1 gives "-1" and INT_MIN gives "-2147483648", not
// their unsigned forms.
TEST(ServiceDownloadUrl, FormatsEveryPartWithASignedHostId) {
  const struct {
    int hostId;
    const char* tail;
  } cases[] = {{0, "&host=0"}, {1234567, "&host=1234567"}, {-1, "&host=-1"},
               {INT_MIN, "&host=-2147483648"}, {INT_MAX, "&host=2147483647"}};
  for (const auto& c : cases) {
    EXPECT_EQ(std::string("http://h:8/main/components/linux/default.asp?mod=service&ac=44047"
                          "&type=AB&check=CD") + c.tail,
              ServiceDownloadUrl("http://h:8/main/components/linux/default.asp", "44047", "AB",
                                 "CD", c.hostId));
  }
}

// Both values are compared as plaintext after DecryptForTest with kDefaultPwdW; the length checks
// fix the size of the encrypted forms.
TEST(ServiceDownloadUrl, TypeAndCheckDecryptUnderTheDefaultPassword) {
  PrepareRecord("/root/KVO", "127.0.0.1:1");
  EXPECT_EQ("PLUGIN", DecryptForTest(ServiceTypeValue(), kDefaultPwdW));
  EXPECT_EQ("3d6b8e21b953064f95d8790c18b575cc", DecryptForTest(ServiceCheckValue(), kDefaultPwdW));
  EXPECT_EQ(32u, ServiceTypeValue().size());
  EXPECT_EQ(160u, ServiceCheckValue().size());
}

// The identifiers include a 255-character one and one with '&', '=' and a space. After the prefix,
// the URL may hold only upper-case hex digits, so none of those separators can reach the query;
// decrypted, it must give "c=1&k=" followed by the identifier unchanged.
TEST(RemovalNoticePath, CarriesTheEncryptedIdentifierAfterTheQuestionMark) {
  const std::string ids[] = {"4711", std::string(255, '9'), "a&b=c d"};
  for (const std::string& id : ids) {
    std::string url = RemovalNoticePath(id.c_str());
    const std::string prefix = "main/execute.asp?";
    ASSERT_EQ(prefix, url.substr(0, prefix.size()));
    std::string hex = url.substr(prefix.size());
    EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789ABCDEF")) << hex;
    EXPECT_EQ("c=1&k=" + id, DecryptForTest(hex, kDefaultPwdW));
  }
}

// Runs the download from an unrelated working folder, with a decoy unzip placed first in PATH and
// hostile unzip options set in the environment.
TEST(DownloadService, PlacesTheProgramWhenStartedElsewhere) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  ASSERT_TRUE(server.ok());
  PrepareRecord("/root/KVO", server.host());
  TempFolder start;
  InFolder in(start.path());
  ASSERT_TRUE(in.ok());
  // A fake unzip first in PATH, and unzip options in the environment that
  // would unpack everything and follow "../": neither is used.
  TempFolder bin;
  // The decoy unzip only creates "ran" in its own folder, so a leftover file shows that an
  // external program was run.
  ASSERT_TRUE(WriteFile(bin.path() + "/unzip", "#!/bin/sh\ntouch '" + bin.path() + "/ran'\nexit 0\n", 0755));
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin.path() + ":" + savedPath).c_str(), 1);
  setenv("UNZIP", "-:", 1);
  setenv("UNZIPOPT", "-:", 1);
  // With umask 0, a mode of exactly 0755 shows that the program's mode is set deliberately rather
  // than inherited from the mask.
  const mode_t savedMask = umask(0);

  const bool placedOk = DownloadService(testRecord);
  // The environment and the mask are restored before the first ASSERT, because a failing ASSERT
  // returns at once and would leave them changed for later tests.
  umask(savedMask);
  setenv("PATH", savedPath.c_str(), 1);
  unsetenv("UNZIP");
  unsetenv("UNZIPOPT");
  ASSERT_TRUE(placedOk);
  EXPECT_FALSE(Exists(bin.path() + "/ran")) << "the unzip of PATH ran";
  struct stat st;
  // lstat rather than stat, so a symbolic link left at that path fails the regular-file check.
  ASSERT_EQ(0, lstat("/root/KVO/ZEZiduzude", &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0755u, st.st_mode & 07777u) << std::oct << st.st_mode;

  std::string placed, program;
  ASSERT_TRUE(ReadFile("/root/KVO/ZEZiduzude", &placed));
  ASSERT_TRUE(ReadFile(ServiceProgram(), &program));
  EXPECT_TRUE(placed == program) << DescribeDifference(program, placed);
  // Only these two entries may remain in the folder, so the downloaded zip and its private folder
  // must be gone.
  EXPECT_EQ(std::vector<std::string>({"KVO", "ZEZiduzude"}), ListFolder("/root/KVO"));
  EXPECT_TRUE(ListFolder(start.path()).empty()) << "something was written to the start folder";

  std::vector<std::string> targets = server.targets();
  ASSERT_EQ(1u, targets.size());
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;
  // SplitTarget splits the path from the query pairs. Only "mod" is checked by position (it must
  // be first); the other keys are looked up by name, so their order does not matter.
  SplitTarget(targets[0], &path, &query);
  EXPECT_EQ(kComponentPath, path);
  ASSERT_EQ(5u, query.size()) << targets[0];
  EXPECT_EQ("mod", query[0].first);
  EXPECT_EQ("service", query[0].second);
  EXPECT_EQ("44047", QueryValue(query, "ac"));
  EXPECT_EQ("PLUGIN", DecryptForTest(QueryValue(query, "type"), kDefaultPwdW));
  EXPECT_EQ("3d6b8e21b953064f95d8790c18b575cc", DecryptForTest(QueryValue(query, "check"), kDefaultPwdW));
  // gethostid() is cast to int, which matches the signed formatting checked in the first test.
  EXPECT_EQ(std::to_string(static_cast<int>(gethostid())), QueryValue(query, "host"));

  // The steps, in their order: the one member unpacked by the linked zip
  // library in the private folder (no program run), then placed.
  std::vector<std::string> log = LogMessages();
  const std::string expected[] = {
      "Service package /root/KVO/.download-",
      "Service program placed at /root/KVO/ZEZiduzude (0755, ",
  };
  // The unpack message must name the .zip inside the private download folder and the single member
  // taken from it.
  const int unpacked = FindMessage(log, expected[0]);
  ASSERT_GE(unpacked, 0);
  EXPECT_NE(std::string::npos, log[unpacked].find("/ZEZiduzude.zip: the member ZEZiduzude unpacked"))
      << log[unpacked];
  // A "Command " line would mean an external program was run; unpacking must happen in-process.
  EXPECT_EQ(-1, FindMessage(log, "Command "));
  // at moves past each match, so every message must come after the one before; a missing message
  // gives -1, fails the check and leaves at unchanged.
  int at = 0;
  for (const std::string& line : expected) {
    int found = FindMessage(log, line, at);
    EXPECT_GE(found, at) << "missing or out of order: " << line;
    if (found >= 0) at = found + 1;
  }
}

namespace {

// Records what the deployment tells of the package as it arrives.
struct PackageRecorder : DeployObserver {
  // Steps are irrelevant here; only byte and package reports are recorded.
  void StepStarted(DeployStep) override {}
  void BytesReceived(long received) override { responseBytes.push_back(received); }
  void PackageReceived(long bodyBytes, long length) override {
    bodies.push_back(bodyBytes);
    lengths.push_back(length);
  }
  // responseBytes comes from BytesReceived, while bodies and lengths come from PackageReceived.
  // The size check below requires each block to be reported through both calls.
  std::vector<long> responseBytes, bodies, lengths;
};

}  // namespace

// The stand-in server sends the package in eight parts with pauses between
// them: the observer is told each part's arrival with the announced length,
// the body's count rising part by part to the whole.
TEST(DownloadService, TellsTheObserverTheShareOfAPackageThatComesInParts) {
  DV_IN_DEPLOY_SANDBOX(false);
  std::string package;
  ASSERT_TRUE(ReadFile(ServicePackage(), &package));
  constexpr size_t kParts = 8;
  dvtest::LoopbackServer server;
  // The server reads the request and sends a header that announces the full length. It then sends
  // the package in parts, stopping quietly if a write fails.
  ASSERT_TRUE(server.Start([&](int& fd) {
    dvtest::ReadRequest(fd);
    if (!dvtest::WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: " +
                                  std::to_string(package.size()) + "\r\n\r\n"))
      return;
    // Adding 1 keeps part * kParts at or above the size, so there are at most kParts writes; a
    // 1000-byte package gives seven parts of 126 bytes and one of 118.
    const size_t part = package.size() / kParts + 1;
    for (size_t at = 0; at < package.size(); at += part) {
      // poll with no descriptors simply waits 50 ms between parts.
      poll(nullptr, 0, 50);  // the server's pace
      if (!dvtest::WriteAll(fd, package.data() + at, std::min(part, package.size() - at))) return;
    }
  }));
  PrepareRecord("/root/KVO", server.Host());
  PackageRecorder recorder;
  ASSERT_TRUE(DownloadService(testRecord, 0, &recorder));
  server.Stop();
  ASSERT_EQ(recorder.bodies.size(), recorder.responseBytes.size());
  ASSERT_GE(recorder.bodies.size(), kParts);
  const long whole = static_cast<long>(package.size());
  size_t between = 0;
  for (size_t i = 0; i < recorder.bodies.size(); ++i) {
    // The announced length is checked only on reports that already carry some body.
    if (recorder.bodies[i] > 0) {
      EXPECT_EQ(whole, recorder.lengths[i]) << "block " << i;
    }
    if (i > 0) {
      EXPECT_GE(recorder.bodies[i], recorder.bodies[i - 1]);
    }
    // The response count includes the header, so the body count must stay strictly below it.
    EXPECT_LT(recorder.bodies[i], recorder.responseBytes[i]) << "the header counted as body";
    // Counts reports showing a share strictly between nothing and the whole package; at least
    // kParts - 2 (six) of them are required.
    between += recorder.bodies[i] > 0 && recorder.bodies[i] < whole ? 1 : 0;
  }
  EXPECT_GE(between, kParts - 2);
  EXPECT_EQ(whole, recorder.bodies.back());
}

// The working folder is the installation folder itself, given with a trailing slash; the result
// must still be the one program with mode 0755.
TEST(DownloadService, StartedFromTheInstallationFolderTheProgramIsNoWritableByOthers) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  PrepareRecord("/root/KVO", server.host());
  // The folder is created with mode 0755 and owned by the user running the test, so it passes the
  // ownership checks that the next test makes fail.
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  InFolder in("/root/KVO/");
  ASSERT_TRUE(DownloadService(testRecord));
  EXPECT_EQ(std::vector<std::string>({"KVO", "ZEZiduzude"}), ListFolder("/root/KVO"));
  struct stat st;
  ASSERT_EQ(0, lstat("/root/KVO/ZEZiduzude", &st));
  EXPECT_EQ(0755u, st.st_mode & 07777u) << std::oct << st.st_mode;
}

// An installation folder that another user owns, or that others may write
// to, or that is a link, gets nothing: root's program would be theirs.
TEST(DownloadService, RefusesAnInstallationFolderOthersControl) {
  // Each case rebuilds /root/KVO through the shell: world-writable, owned by uid 65534, or a
  // symbolic link to a temporary folder.
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  TempFolder elsewhere;
  const struct {
    const char* what;
    std::string make;
  } cases[] = {
      {"world-writable", "mkdir -m 0777 /root/KVO"},
      {"owned by another user", "mkdir -m 0755 /root/KVO && chown 65534 /root/KVO"},
      {"a link", "ln -s '" + elsewhere.path() + "' /root/KVO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes whatever the previous case left, so each case starts without the folder.
    ASSERT_EQ(0, Shell("rm -rf /root/KVO && " + c.make));
    PrepareRecord("/root/KVO", server.host());
    EXPECT_FALSE(DownloadService(testRecord, 2000));
    EXPECT_FALSE(Exists("/root/KVO/ZEZiduzude"));
    // (The install log, below the folder, follows the link; nothing else.)
    for (const std::string& entry : ListFolder(elsewhere.path())) EXPECT_EQ("KVO", entry);
  }
  // No request reached the server in any case, so each refusal happens before the download.
  EXPECT_TRUE(server.targets().empty()) << "the package was fetched all the same";
}

// Four failures: a refused connection, a 404 answer, a body that is not a zip, and a real zip that
// lacks the program. None may leave the program, the package or its private folder behind.
TEST(DownloadService, FailuresAreReportedAndPlaceNothing) {
  DV_IN_DEPLOY_SANDBOX(false);
  RefusedPort refused;
  HttpServer notFound([](const std::string&) { return HttpAnswer{404, "Not found\n"}; });
  HttpServer notZip([](const std::string&) { return HttpAnswer{200, "PK but not a zip"}; });
  TempFolder work;
  // Builds a valid zip whose only member is "other" with the zip command, for the last case.
  ASSERT_EQ(0, Shell("cd '" + work.path() + "' && echo other > other && zip -q other.zip other"));
  std::string otherZip;
  ASSERT_TRUE(ReadFile(work.path() + "/other.zip", &otherZip));
  HttpServer wrongContent([&](const std::string&) { return HttpAnswer{200, otherZip}; });

  const struct {
    const char* what;
    std::string host;
  } cases[] = {{"server unreachable", refused.host()},
               {"404 answer", notFound.host()},
               {"not a zip", notZip.host()},
               {"zip without the program", wrongContent.host()}};
  // Each case starts from a fresh working folder and with no installation folder.
  for (const auto& c : cases) {
    ASSERT_EQ(0, Shell("rm -rf /root/KVO"));
    TempFolder start;
    InFolder in(start.path());
    PrepareRecord("/root/KVO", c.host);
    EXPECT_FALSE(DownloadService(testRecord, 2000)) << c.what;
    EXPECT_FALSE(Exists("/root/KVO/ZEZiduzude")) << c.what;
    // Neither the package nor its private folder stays.
    EXPECT_EQ(std::vector<std::string>({"KVO"}), ListFolder("/root/KVO")) << c.what;
    EXPECT_TRUE(ListFolder(start.path()).empty()) << c.what;
  }
}

// The folder name contains a space, a semicolon, $(...), backticks and both kinds of quote. If it
// were run through a shell, files named injected, x or y would appear in /root or in the start
// folder.
TEST(DownloadService, HostileFolderNameStaysOneFolder) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  const std::string home = "/root/a b;touch injected$(touch x)`touch y`'\"";
  ASSERT_EQ(0, mkdir(home.c_str(), 0755));
  PrepareRecord(home + "/KVO", server.host());
  TempFolder start;
  InFolder in(start.path());
  ASSERT_TRUE(DownloadService(testRecord));
  EXPECT_TRUE(Exists(home + "/KVO/ZEZiduzude"));
  EXPECT_TRUE(ListFolder(start.path()).empty());
  EXPECT_EQ(std::vector<std::string>({"a b;touch injected$(touch x)`touch y`'\""}),
            ListFolder("/root"));
  EXPECT_EQ(std::vector<std::string>({"KVO"}), ListFolder(home));
}

// An 1100-character folder name must be refused before any request is sent.
TEST(DownloadService, RefusesAFolderTooLongForTheRecord) {
  DV_IN_DEPLOY_SANDBOX(false);
  HttpServer server(ServePackage);
  PrepareRecord("/root/" + std::string(1100, 'k'), server.host());
  EXPECT_FALSE(DownloadService(testRecord));
  EXPECT_TRUE(server.targets().empty());
}

// Needs the Debian sandbox. The earlier script, with mode 0700, must be replaced completely, and
// its mode must not survive.
TEST(CreateServiceScript, WritesTheScriptAndRegistersItOnDebian) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_TRUE(IsDebian());
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  PrepareRecord("/root/KVO", "127.0.0.1:1");
  // An old script is replaced whole; under umask 0 the new one is 0755.
  ASSERT_TRUE(WriteFile("/etc/init.d/KVOScript", "old script\n", 0700));
  const mode_t savedMask = umask(0);
  EXPECT_TRUE(CreateServiceScript(testRecord));
  umask(savedMask);

  std::string script;
  ASSERT_TRUE(ReadFile("/etc/init.d/KVOScript", &script));
  EXPECT_TRUE(script == ExpectedScript()) << DescribeDifference(ExpectedScript(), script);
  struct stat st;
  ASSERT_EQ(0, stat("/etc/init.d/KVOScript", &st));
  EXPECT_EQ(0755u, st.st_mode & 07777u) << std::oct << st.st_mode;
  // Only the new script may remain in /etc/init.d, with no temporary file left beside it.
  EXPECT_EQ(std::vector<std::string>({"KVOScript"}), ListFolder("/etc/init.d"));

  // Started in 2 to 5, stopped in 0, 1 and 6, each link to the script (as
  // update-rc.d makes them from the LSB header).
  std::vector<std::string> links = RunLevelLinks();
  // One link for each of the seven run levels 0 to 6. The links are read as "rcN.d/X...", so
  // link[2] is the level and link[6] is 'S' or 'K'.
  ASSERT_EQ(7u, links.size());
  for (const std::string& link : links) {
    char level = link[2];
    char kind = link[6];
    EXPECT_EQ((level >= '2' && level <= '5') ? 'S' : 'K', kind) << link;
    char target[256] = {};
    // readlink does not add a terminator; the zeroed buffer and size - 1 leave one in place for
    // EXPECT_STREQ.
    ASSERT_GT(readlink(("/etc/" + link).c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ("../init.d/KVOScript", target);
  }
  std::vector<std::string> log = LogMessages();
  int written = FindMessage(log, "/etc/init.d/KVOScript written (0755)");
  int update = FindMessage(log, "Command \"update-rc.d KVOScript defaults\": exit status 0");
  EXPECT_GE(written, 0);
  // Registration must be logged after the script is written.
  EXPECT_GT(update, written);

  // Removal: the script, then its registration.
  EXPECT_EQ(0, DeleteServiceScript(testRecord));
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
  EXPECT_TRUE(RunLevelLinks().empty());
  log = LogMessages();
  int rm = FindMessage(log, "Command \"rm /etc/init.d/KVOScript\": exit status 0");
  EXPECT_GE(rm, 0);
  EXPECT_GT(FindMessage(log, "Command \"update-rc.d KVOScript remove\": exit status 0"), rm);
}

// In the non-Debian sandbox, a fake chkconfig first in PATH appends its arguments to a file, one
// call per line.
TEST(CreateServiceScript, UsesChkconfigWithoutDebianVersion) {
  DV_IN_DEPLOY_SANDBOX(true);
  ASSERT_FALSE(IsDebian());
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  TempFolder bin;
  const std::string record = bin.path() + "/calls";
  ASSERT_TRUE(WriteFile(bin.path() + "/chkconfig",
                        "#!/bin/sh\necho \"$*\" >> '" + record + "'\n", 0755));
  setenv("PATH", (bin.path() + ":" + getenv("PATH")).c_str(), 1);
  PrepareRecord("/root/KVO", "127.0.0.1:1");

  EXPECT_TRUE(CreateServiceScript(testRecord));
  std::string calls;
  ASSERT_TRUE(ReadFile(record, &calls));
  // Exactly one registration call; no run-level links may be made by hand.
  EXPECT_EQ("--add KVOScript\n", calls);
  EXPECT_TRUE(RunLevelLinks().empty());
  std::string script;
  ASSERT_TRUE(ReadFile("/etc/init.d/KVOScript", &script));
  EXPECT_TRUE(script == ExpectedScript()) << DescribeDifference(ExpectedScript(), script);

  EXPECT_EQ(0, DeleteServiceScript(testRecord));
  ASSERT_TRUE(ReadFile(record, &calls));
  EXPECT_EQ("--add KVOScript\n--del KVOScript\n", calls);
  EXPECT_FALSE(Exists("/etc/init.d/KVOScript"));
  // The non-Debian path must never invoke update-rc.d.
  EXPECT_EQ(-1, FindMessage(LogMessages(), "update-rc.d"));
}

// With /etc/init.d mounted read-only, creating the script fails. No chmod or registration may be
// logged afterwards, and no link made.
TEST(CreateServiceScript, UnwritableScriptFolderWritesAndRegistersNothing) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  ASSERT_EQ(0, Shell("mount -o remount,ro /etc/init.d"));
  PrepareRecord("/root/KVO", "127.0.0.1:1");
  EXPECT_FALSE(CreateServiceScript(testRecord));
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
  EXPECT_TRUE(RunLevelLinks().empty());
  std::vector<std::string> log = LogMessages();
  EXPECT_GE(FindMessage(log, "Cannot create a file beside /etc/init.d/KVOScript"), 0);
  EXPECT_EQ(-1, FindMessage(log, "update-rc.d"));
  EXPECT_EQ(-1, FindMessage(log, "chmod"));
}

// The program, settings file and script are put in place first, and the start happens from an
// unrelated working folder.
TEST(StartService, StartsTheServiceFromTheInstallationFolderAndStopServiceEndsIt) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));
  ASSERT_EQ(0, Shell("cp '" + ServiceProgram() + "' /root/KVO/ZEZiduzude"));
  PrepareRecord("/root/KVO", "127.0.0.1:1");
  ASSERT_TRUE(WriteSettingsFile("/root/KVO/com.kvo.connect.service", testServer, testAccount));
  CreateServiceScript(testRecord);
  TempFolder start;
  InFolder in(start.path());

  StartService(testRecord);

  std::string pidText;
  // The pid file is read right after StartService returns, before the named process has
  // necessarily executed the program.
  ASSERT_TRUE(ReadFile("/var/run/ZEZiduzude.pid", &pidText));
  int pid = std::atoi(pidText.c_str());
  ASSERT_GT(pid, 1);
  // The recorded process is the script's background child, which becomes
  // the service program once it has executed it.
  std::string comm;
  // Checks /proc/<pid>/comm every 20 ms for up to 5 s until it names the program; comm ends in a
  // newline.
  for (int waited = 0; waited < 5000 && comm != "ZEZiduzude\n"; waited += 20) {
    ASSERT_TRUE(ReadFile("/proc/" + std::to_string(pid) + "/comm", &comm));
    if (comm != "ZEZiduzude\n") usleep(20000);
  }
  EXPECT_EQ("ZEZiduzude\n", comm);
  char cwd[256] = {};
  // The service's working folder must be the installation folder, while the test's own working
  // folder must be unchanged.
  ASSERT_GT(readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), cwd, sizeof cwd - 1), 0);
  EXPECT_STREQ("/root/KVO", cwd);
  char own[4096] = {};
  ASSERT_NE(nullptr, getcwd(own, sizeof own));
  EXPECT_EQ(start.path(), own);
  EXPECT_GE(FindMessage(LogMessages(), "Command \"/etc/init.d/KVOScript start\" in /root/KVO: "
                                       "exit status 0"), 0);
  EXPECT_TRUE(ServiceRunning());

  // Stopping must report kStopped, end the process within 5 s and log SIGTERM sent to the pid read
  // above.
  EXPECT_EQ(ServiceStop::kStopped, StopService(testRecord));
  EXPECT_TRUE(WaitNoProcess("ZEZiduzude", 5000));
  EXPECT_GE(FindMessage(LogMessages(), "Sent SIGTERM to the service's process " +
                                           std::to_string(pid)), 0);
}

// The child exits at once and is reaped, so its pid names a process that has ended. The "-1" case
// must not count as running, even though -1 addresses every process.
TEST(ServiceRunning, TrueOnlyForAProcessIdFileNamingALiveProcess) {
  DV_IN_DEPLOY_SANDBOX(false);
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(dead, waitpid(dead, nullptr, 0));
  const struct {
    const char* what;
    std::string content;  // "<none>": no file
    bool running;
  } cases[] = {
      {"no file", "<none>", false},
      {"empty file", "", false},
      {"not a number", "abc\n", false},
      {"zero", "0\n", false},
      {"minus one (every process)", "-1\n", false},
      {"a process that has ended", std::to_string(dead) + "\n", false},
      {"this process", std::to_string(getpid()) + "\n", true},
  };
  for (const auto& c : cases) {
    // The file is removed before each case. printf '%s' writes the content exactly, so the empty
    // case makes an empty file.
    unlink("/var/run/ZEZiduzude.pid");
    if (c.content != "<none>") {
      ASSERT_EQ(0, Shell("printf '%s' '" + c.content + "' > /var/run/ZEZiduzude.pid")) << c.what;
    }
    EXPECT_EQ(c.running, ServiceRunning()) << c.what;
  }
}
