// The unattended road (RunUnattended) inside the sandbox, against servers
// that do not answer: its own status, never "login refused", and nothing
// installed. The transport's wait is shortened through the road's wait
// period.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/unattended.h"
#include "net/proxy_setting.h"
#include "tests/deployment/sandbox.h"
#include "tests/support/files.h"
#include "tests/protocol/loopback_server.h"
#include "tests/support/field_cipher.h"

using namespace deploytest;

namespace {

struct RoadRun {
  int status = -1;
  std::string out, err;
  long ms = 0;
};

// The road for user "demo" and computer "pc1" with the server at `host`,
// under the proxy choice `proxy`.
RoadRun RunRoad(const std::string& host, unsigned waitPeriodMs,
                const std::string& scheme = "http", Language language = Language::kEnglish,
                const ProxySetting& proxy = ProxySetting()) {
  TempFolder work;
  const std::string password = work.path() + "/pw";
  EXPECT_TRUE(WriteFile(password, "demo1234\n", 0600));
  UnattendedOptions o;
  o.unattended = o.acceptLicense = true;
  o.user = "demo";
  o.passwordFile = password;
  o.computer = "pc1";
  static char arg0[] = "/tmp/diroverizo-setup";
  char* argv[] = {arg0, nullptr};
  const std::string params = "url(" + scheme + "://" + host + "/)own(77)";
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  RoadRun run;
  const auto start = std::chrono::steady_clock::now();
  run.status =
      RunUnattended(o, 1, argv, params.c_str(), waitPeriodMs, stdin, out, err, language, proxy);
  run.ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
  run.out = dvtest::ReadAndClose(out);
  run.err = dvtest::ReadAndClose(err);
  return run;
}

}  // namespace

TEST(RunUnattended, ServerThatDoesNotAnswerHasItsOwnStatus) {
  DV_IN_DEPLOY_SANDBOX(false);
  const unsigned kWaitMs = 300;
  SilentPort silent;
  RefusingPort refusing;
  // Takes the request and closes the connection without a byte.
  dvtest::LoopbackServer closing;
  ASSERT_TRUE(closing.Start([](int& fd) { dvtest::WaitPeerClose(fd, 100); }));
  struct Case {
    const char* name;
    std::string host;
  };
  const Case cases[] = {
      {"silent", silent.host()},
      {"refusing connections", refusing.host()},
      {"closing without an answer", closing.Host()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoadRun run = RunRoad(c.host, kWaitMs);
    EXPECT_EQ(run.status, kUaServerNoAnswer) << run.err;
    EXPECT_NE(run.err.find("the DIRoverizo server did not answer the login"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("login refused"), std::string::npos) << run.err;
    // Node and central node, one wait each at most (and no 30-s default).
    EXPECT_LT(run.ms, 10L * kWaitMs);
    EXPECT_TRUE(ListFolder("/etc/init.d").empty());
  }
}

// A proxy in front of a plain-HTTP server that takes the request and never
// answers: the status of a silent server, and the message names the proxy
// that the requests went through.
TEST(RunUnattended, SilentProxyIsNamedWithTheServerThatDidNotAnswer) {
  DV_IN_DEPLOY_SANDBOX(false);
  SilentPort proxy;
  dvtest::LoopbackServer server;  // never reached: the proxy holds the request
  ASSERT_TRUE(server.Start([](int& fd) { dvtest::WaitPeerClose(fd, 100); }));
  ProxySetting setting;
  setting.http.host = "127.0.0.1";
  setting.http.port = proxy.port();
  setting.source = "http_proxy";
  RoadRun run = RunRoad(server.Host(), 300, "http", Language::kEnglish, setting);
  EXPECT_EQ(run.status, kUaServerNoAnswer) << run.err;
  const std::string named =
      "did not answer the login through the proxy 127.0.0.1:" + std::to_string(proxy.port());
  EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("login refused"), std::string::npos) << run.err;
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
}

// An https server that speaks no TLS (here plain HTTP): the login is never
// sent, and the status and message say so (identity not verified, or no
// secure connection), never a refused login.
TEST(RunUnattended, SecureConnectionFailureIsNoRefusal) {
  DV_IN_DEPLOY_SANDBOX(false);
  dvtest::LoopbackServer plain;
  ASSERT_TRUE(plain.Start([](int& fd) {
    dvtest::WriteAll(fd, "HTTP/1.0 400 Bad Request\r\n\r\n");
    dvtest::WaitPeerClose(fd, 500);
  }));
  RoadRun run = RunRoad(plain.Host(), 2000, "https");
  EXPECT_TRUE(run.status == kUaUntrusted || run.status == kUaTlsFailed) << run.status << run.err;
  EXPECT_NE(run.err.find("the login was not sent to the DIRoverizo server (node " + plain.Host() +
                         "): "),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("login refused"), std::string::npos) << run.err;
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
}

TEST(RunUnattended, ServerThatRefusesTheLoginIsStillARefusal) {
  DV_IN_DEPLOY_SANDBOX(false);
  LoopbackServer server([](const RecordedRequest&) {
    return dvtest::EncryptForTest("#MSG=Incorrect username or password.\r\n");
  });
  RoadRun run = RunRoad(server.host(), 2000);
  EXPECT_EQ(run.status, kUaLoginRefused) << run.err;
  EXPECT_NE(run.err.find("login refused: Incorrect username or password."), std::string::npos)
      << run.err;
  EXPECT_TRUE(ListFolder("/etc/init.d").empty());
}

TEST(RunUnattended, SpeaksTheChosenLanguageWithTheSameStatus) {
  DV_IN_DEPLOY_SANDBOX(false);
  SilentPort silent;
  struct Case {
    Language language;
    const char* step;     // on standard output
    const char* failure;  // on standard error
  };
  const Case cases[] = {
      {Language::kEnglish, "Logging in as demo", "the DIRoverizo server did not answer the login"},
      {Language::kGerman, "Anmeldung als demo",
       "der DIRoverizo-Server hat auf die Anmeldung nicht geantwortet"},
      {Language::kJapanese, "demo としてログインしています",
       "DIRoverizo サーバーがログインに応答しませんでした"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LanguageCode(c.language));
    RoadRun run = RunRoad(silent.host(), 300, "http", c.language);
    EXPECT_EQ(run.status, kUaServerNoAnswer) << run.err;
    EXPECT_NE(run.out.find(c.step), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.failure), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("diroverizo-setup: ", 0), 0u) << run.err;
  }
}

TEST(UnattendedUsage, NamesTheNoAnswerStatus) {
  EXPECT_NE(std::string(UnattendedUsage()).find("13 the server did not answer"),
            std::string::npos);
}

// A place the installation writes that cannot take new files (read-only as
// on image-based systems) is found before the login: its own status naming
// the place, no request to the server, nothing written. Each place is made
// read-only in the sandbox (a read-only remount or bind mount), under the
// init system whose registration writes there: SysV init (update-rc.d,
// this Debian sandbox) and systemd (/run/systemd/system and a stand-in
// systemctl first in PATH).
TEST(RunUnattended, ReadOnlyPlaceIsRefusedBeforeTheLogin) {
  DV_IN_DEPLOY_SANDBOX(false);
  LoopbackServer server([](const RecordedRequest&) {
    return dvtest::EncryptForTest("#MSG=Incorrect username or password.\r\n");
  });
  TempFolder bin;
  ASSERT_TRUE(WriteFile(bin.path() + "/systemctl", "#!/bin/sh\nexit 0\n", 0755));
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  const bool hasSystemdFolder = Exists("/etc/systemd/system");
  struct Case {
    const char* name;
    bool systemd;
    std::string readOnly;  // made read-only for the run
    const char* place;     // the place the refusal names
  };
  std::vector<Case> cases = {
      {"read-only /root", false, "/root", "/root/KVO"},
      {"read-only /etc/init.d", false, "/etc/init.d", "/etc/init.d"},
      {"read-only /etc", false, "/etc", "/etc/init.d"},
  };
  if (hasSystemdFolder) {
    cases.push_back({"read-only /etc/systemd/system", true, "/etc/systemd/system",
                     "/etc/systemd/system"});
    cases.push_back({"read-only /etc under systemd", true, "/etc", "/etc/systemd/system"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.systemd) {
      ASSERT_EQ(0, Shell("mkdir -p /run/systemd/system"));
      setenv("PATH", (bin.path() + ":" + savedPath).c_str(), 1);
    }
    // A folder of its own mount is remounted; another gets a read-only bind
    // mount of itself (its mounts below it are not taken along).
    const bool ownMount = c.readOnly != "/etc";
    ASSERT_EQ(0, Shell(ownMount ? "mount -o remount,ro '" + c.readOnly + "'"
                                : "mount --bind /etc /etc && mount -o remount,bind,ro /etc"));
    RoadRun run = RunRoad(server.host(), 2000);
    ASSERT_EQ(0, Shell(ownMount ? "mount -o remount,rw '" + c.readOnly + "'" : "umount /etc"));
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_EQ(0, Shell("rm -rf /run/systemd"));

    EXPECT_EQ(kUaReadOnlyPlace, run.status) << run.err;
    EXPECT_NE(run.err.find(std::string(c.place) + " is read-only"), std::string::npos) << run.err;
    EXPECT_TRUE(server.requests().empty()) << "the server was asked " << server.requests().size();
    EXPECT_FALSE(Exists("/root/KVO/ZEZiduzude"));
    EXPECT_TRUE(ListFolder("/etc/init.d").empty());
    if (hasSystemdFolder) {
      EXPECT_TRUE(ListFolder("/etc/systemd/system").empty());
    }
  }
}
