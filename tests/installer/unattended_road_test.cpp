// The unattended road (RunUnattended) inside the sandbox, against servers
// that do not answer: its own status, never "login refused", and nothing
// installed. The transport's wait is shortened through the road's wait
// period.
#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "installer/unattended.h"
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

// The road for user "demo" and computer "pc1" with the server at `host`.
RoadRun RunRoad(const std::string& host, unsigned waitPeriodMs,
               Language language = Language::kEnglish) {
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
  const std::string params = "url(http://" + host + "/)own(77)";
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  RoadRun run;
  const auto start = std::chrono::steady_clock::now();
  run.status =
      RunUnattended(o, 1, argv, params.c_str(), waitPeriodMs, stdin, out, err, language);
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
    EXPECT_EQ(run.err.find("refused"), std::string::npos) << run.err;
    // Node and central node, one wait each at most (and no 30-s default).
    EXPECT_LT(run.ms, 10L * kWaitMs);
    EXPECT_TRUE(ListFolder("/etc/init.d").empty());
  }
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
    RoadRun run = RunRoad(silent.host(), 300, c.language);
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
