// The account requests' wait period and the failure that no server answered:
// every request against nodes that take the connection and never answer (or
// refuse it) fails within its two waits with a code IsNoAnswerCode names,
// while an answer that refuses is never taken for one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "loopback_server.h"
#include "protocol/account_requests.h"
#include "protocol/request.h"
#include "net/download.h"
#include "protocol_test_util.h"
#include "tests/support/loopback.h"

namespace {

class AccountNoAnswer : public ProtocolStateTest {};

struct RequestCase {
  const char* name;
  std::function<AccountAnswer(const RequestSite& site)> request;
};

const RequestCase kRequests[] = {
    {"login", [](const RequestSite& site) { return RequestLoginUser(site, AccountForm()); }},
    {"mail check", [](const RequestSite& site) { return RequestCheckMailData(site, AccountForm()); }},
    {"new account", [](const RequestSite& site) { return RequestNewUserAccount(site, AccountForm()); }},
    {"machine", [](const RequestSite& site) { return RequestMachineData(site, ComputerForm()); }},
};

// The site of SetNodes with each POST's wait for data.
RequestSite Waiting(RequestSite site, unsigned waitPeriodMs) {
  site.waitPeriodMs = waitPeriodMs;
  return site;
}

TEST_F(AccountNoAnswer, SilentOrRefusingNodesFailWithinTheWaitAsNoAnswer) {
  const unsigned kWaitMs = 200;
  SilentPort silentNode, silentCentral;
  RefusingPort refusing;
  struct Nodes {
    const char* name;
    std::string node, central;
  };
  const Nodes nodes[] = {
      {"both silent", silentNode.host(), silentCentral.host()},
      {"refused, then silent", refusing.host(), silentCentral.host()},
      {"both refusing", refusing.host(), refusing.host()},
  };
  for (const Nodes& n : nodes) {
    for (const RequestCase& r : kRequests) {
      SCOPED_TRACE(std::string(n.name) + ", " + r.name);
      SetNodes(n.node, n.central);
      testing::internal::CaptureStdout();
      const auto start = std::chrono::steady_clock::now();
      const AccountAnswer answer = r.request(Waiting(site_, kWaitMs));
      EXPECT_FALSE(answer.Accepted());
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      testing::internal::GetCapturedStdout();
      EXPECT_TRUE(IsNoAnswerCode(answer.result.Code())) << "code " << answer.result.Code();
      // Two waits at the most, far below the 30-s default.
      EXPECT_LT(ms, 5 * static_cast<long>(kWaitMs));
    }
  }
}

TEST_F(AccountNoAnswer, AnAnswerIsNeverNoAnswer) {
  struct Answer {
    const char* name;
    std::string body;
  };
  const Answer answers[] = {
      {"server message", EncryptForTest("#MSG=Incorrect username or password.\r\n")},
      {"missing key", EncryptForTest("#OTHER=1\r\n")},
      {"empty body", ""},
      {"not hex", "xyz"},
  };
  for (const Answer& a : answers) {
    LoopbackServer server([&a](const RecordedRequest&) { return a.body; });
    for (const RequestCase& r : kRequests) {
      SCOPED_TRACE(std::string(a.name) + ", " + r.name);
      SetNodes(server.host(), server.host());
      testing::internal::CaptureStdout();
      const AccountAnswer answer = r.request(Waiting(site_, 2000));
      EXPECT_FALSE(answer.Accepted());
      testing::internal::GetCapturedStdout();
      EXPECT_NE(answer.result.Code(), kRequestOk);
      EXPECT_FALSE(IsNoAnswerCode(answer.result.Code())) << "code " << answer.result.Code();
    }
  }
}

// A server that answers that it is busy or failing (5xx, 429) refused
// nothing: its code is one of no answer, and names the busy server.
TEST_F(AccountNoAnswer, ABusyServerIsNoRefusal) {
  for (const char* status : {"HTTP/1.1 503 Service Unavailable", "HTTP/1.1 429 Too Many Requests",
                             "HTTP/1.0 500 Internal Server Error"}) {
    dvtest::LoopbackServer server;
    ASSERT_TRUE(server.Start([status](int& fd) {
      dvtest::ReadRequest(fd);
      dvtest::WriteAll(fd, std::string(status) + "\r\nContent-Length: 5\r\n\r\nbusy!");
    }));
    for (const RequestCase& r : kRequests) {
      SCOPED_TRACE(std::string(status) + ", " + r.name);
      SetNodes(server.Host(), server.Host());
      testing::internal::CaptureStdout();
      const AccountAnswer answer = r.request(Waiting(site_, 2000));
      EXPECT_FALSE(answer.Accepted());
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(DL_SERVER_BUSY, answer.result.Code());
      EXPECT_TRUE(IsNoAnswerCode(answer.result.Code()));
    }
    server.Stop();
  }
}

}  // namespace
