// HttpClient against servers that misbehave on purpose: each case ends with
// its exact result, within the limits that the test sets, and leaves no
// body (and no file) behind when it fails.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "net/download.h"
#include "net/socket_errors.h"
#include "net/transport_result.h"
#include "tests/net/transfer_checks.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

namespace {

using namespace dvtest;
using Clock = std::chrono::steady_clock;

// Short limits, so that every case ends within a second or two.
DownloadLimits TestLimits() {
  // Starts from the defaults and overrides only these five limits, so every other limit keeps its
  // default value.
  DownloadLimits limits = DefaultDownloadLimits();
  limits.connectTimeoutMs = 400;
  limits.requestDeadlineMs = 1200;
  // The caps match the boundary cases in the table. A 1000-byte answer body gives DL_OK and a
  // 1001-byte one gives DL_TOO_LARGE. Likewise a 5000-byte package gives DL_OK and a 5001-byte one
  // gives DL_TOO_LARGE.
  limits.answerCap = 1000;
  limits.packageCap = 5000;
  // The trickle servers send one byte every 50 ms, about 20 bytes a second. The package case
  // expects DL_TOO_SLOW from this floor, while the buffer calls with the same trickle expect
  // DL_DEADLINE at requestDeadlineMs.
  limits.minBytesPerPeriod = 200;
  return limits;
}




// Picks the HttpClient method the test loop calls: PostToBuffer, DownloadToBuffer or
// DownloadToFile.
enum Call { kPost, kGet, kFile };

using Serve = std::function<void(LoopbackServer&, int&)>;

// Reads the request, answers with `response` and closes.
Serve Answer(const std::string& response) {
  // The response is captured by value because the handler runs on the server thread, long after
  // Answer has returned. When the handler returns, LoopbackServer::Run closes the descriptor,
  // which the client sees as an orderly end of stream.
  return [response](LoopbackServer&, int& fd) {
    // The whole request (header and Content-Length body) is consumed before any answer byte is
    // written.
    ReadRequest(fd);
    WriteAll(fd, response);
  };
}

// Reads the request, sends `first`, then one byte every 50 ms until the
// client goes or the server stops.
Serve TrickleAfter(const std::string& first) {
  // Loops until Stop begins, so Stop's join does not wait on a trickle that would otherwise run
  // until the client leaves.
  return [first](LoopbackServer& server, int& fd) {
    ReadRequest(fd);
    WriteAll(fd, first);
    while (!server.Stopping()) {
      // WriteAll returns false once the client has closed its end, which ends this handler without
      // waiting for Stop.
      if (!WriteAll(fd, "x", 1)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
}

// Reads the request, answers with `response`, then resets the connection.
Serve ResetAfter(const std::string& response) {
  return [response](LoopbackServer&, int& fd) {
    ReadRequest(fd);
    WriteAll(fd, response);
    // Gives the client time to read the written answer before the reset arrives, so the cases that
    // expect DL_OK can see the whole body.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // ResetConnection sets fd to -1, so Run does not close the descriptor a second time.
    ResetConnection(fd);
  };
}

// One misbehaving server and the exact outcome the client must report against it.
struct HostileCase {
  const char* name;
  Call call;
  Serve serve;
  // A DL_ result code, compared with the call's return value and printed by name when it differs.
  int expected;
  // For kFile the body is checked only when expected is DL_OK. For buffer calls it is always
  // compared, so failing cases must leave the buffer empty.
  std::string body;  // the body handed back on success
};

}  // namespace

// Every case also has to finish within 3000 ms and leave no stale buffer contents or files behind.
TEST(HttpClient, HostileServersEndWithTheirExactResult) {
  // The status line has no blank line after it. Each case appends its own header fields and the
  // "\r\n" that ends the header, or leaves it out on purpose.
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  const HostileCase cases[] = {
      {"trickle past the deadline (POST)", kPost, TrickleAfter(ok + "\r\n"), DL_DEADLINE, ""},
      {"trickle of the header past the deadline (GET)", kGet, TrickleAfter(ok), DL_DEADLINE, ""},
      {"trickle below the minimum rate (package)", kFile, TrickleAfter(ok + "\r\n"), DL_TOO_SLOW,
       ""},
      {"answer exactly at the cap", kPost, Answer(ok + "\r\n" + std::string(1000, 'a')), DL_OK,
       std::string(1000, 'a')},
      {"answer one byte over the cap", kPost, Answer(ok + "\r\n" + std::string(1001, 'a')),
       DL_TOO_LARGE, ""},
      {"answer announcing one byte over the cap", kGet,
       Answer(ok + "Content-Length: 1001\r\n\r\n" + std::string(10, 'a')), DL_TOO_LARGE, ""},
      {"package one byte over the cap", kFile, Answer(ok + "\r\n" + std::string(5001, 'p')),
       DL_TOO_LARGE, ""},
      {"package exactly at the cap", kFile, Answer(ok + "\r\n" + std::string(5000, 'p')), DL_OK,
       std::string(5000, 'p')},
      {"header without end beyond its limit", kGet, Answer(ok + "X: " + std::string(20000, 'h')),
       DL_TOO_LARGE, ""},
      {"404 with a valid body", kGet,
       Answer("HTTP/1.0 404 Not Found\r\nContent-Length: 5\r\n\r\nhello"), DL_HTTP_STATUS, ""},
      {"404 to a POST", kPost, Answer("HTTP/1.1 404 Not Found\r\n\r\n#A=1\r\n"), DL_HTTP_STATUS, ""},
      {"500 to the package", kFile, Answer("HTTP/1.0 500 Oops\r\n\r\nPK"), DL_SERVER_BUSY, ""},
      {"503 to a POST", kPost,
       Answer("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\n\r\n#A=1\r\n"),
       DL_SERVER_BUSY, ""},
      {"429 to a GET", kGet, Answer("HTTP/1.1 429 Too Many Requests\r\n\r\nslow down"),
       DL_SERVER_BUSY, ""},
      // An answer that ends inside its header is cut short, whatever its
      // first bytes announce.
      {"599 without a blank line", kGet, Answer("HTTP/1.0 599 Odd"), DL_BROKEN, ""},
      {"404 without a blank line", kPost, Answer("HTTP/1.0 404 Not Found\r\n"), DL_BROKEN, ""},
      {"status line cut after its first digit", kPost, Answer("HTTP/1.0 2"), DL_BROKEN, ""},
      {"200 without a blank line", kGet, Answer(ok + "X-Note: no end of header\r\n"), DL_BROKEN,
       ""},
      {"header cut after its Content-Length (POST)", kPost, Answer(ok + "Content-Length: 1000\r\n"),
       DL_BROKEN, ""},
      {"header cut after its Content-Length (package)", kFile,
       Answer(ok + "Content-Length: 1000\r\n"), DL_BROKEN, ""},
      {"header cut inside its blank line", kFile, Answer(ok + "Content-Length: 4\r\n\r"),
       DL_BROKEN, ""},
      // A Content-Length is one field holding one plain decimal number.
      {"Content-Length list of one value twice", kPost,
       Answer(ok + "Content-Length: 4, 4\r\n\r\nbody"), DL_BAD_ANSWER, ""},
      {"Content-Length list of two values", kFile,
       Answer(ok + "Content-Length: 4, 1000\r\n\r\nbody"), DL_BAD_ANSWER, ""},
      {"two Content-Length fields, different", kFile,
       Answer(ok + "Content-Length: 1000\r\nContent-Length: 4\r\n\r\nbody"), DL_BAD_ANSWER, ""},
      {"two Content-Length fields, the same", kGet,
       Answer(ok + "Content-Length: 4\r\ncontent-length: 4\r\n\r\nbody"), DL_BAD_ANSWER, ""},
      {"negative Content-Length", kPost, Answer(ok + "Content-Length: -4\r\n\r\nbody"),
       DL_BAD_ANSWER, ""},
      {"Content-Length with a sign", kGet, Answer(ok + "Content-Length: +4\r\n\r\nbody"),
       DL_BAD_ANSWER, ""},
      {"empty Content-Length", kGet, Answer(ok + "Content-Length:\r\n\r\nbody"), DL_BAD_ANSWER,
       ""},
      {"Content-Length that is no number", kFile,
       Answer(ok + "Content-Length: four\r\n\r\nbody"), DL_BAD_ANSWER, ""},
      {"Content-Length with a tail", kGet, Answer(ok + "Content-Length: 4x\r\n\r\nbody"),
       DL_BAD_ANSWER, ""},
      {"Content-Length beyond 63 bits", kFile,
       Answer(ok + "Content-Length: 9223372036854775808\r\n\r\nbody"), DL_BAD_ANSWER, ""},
      {"Content-Length that wraps 64 bits to 4", kGet,
       Answer(ok + "Content-Length: 18446744073709551620\r\n\r\nbody"), DL_BAD_ANSWER, ""},
      {"blank before the colon of Content-Length", kGet,
       Answer(ok + "Content-Length : 4\r\n\r\nbody"), DL_BAD_ANSWER, ""},
      {"largest 63-bit Content-Length is too large", kFile,
       Answer(ok + "Content-Length: 9223372036854775807\r\n\r\nbody"), DL_TOO_LARGE, ""},
      {"Content-Length without blanks, in any case", kGet,
       Answer(ok + "content-LENGTH:4 \t\r\n\r\nbodyEXTRA"), DL_OK, "body"},
      {"a longer field name that begins with Content-Length", kPost,
       Answer(ok + "Content-Length-Note: 1, 2\r\nContent-Length: 4\r\n\r\nbodyEXTRA"), DL_OK,
       "body"},
      {"499 is no busy server", kPost, Answer("HTTP/1.0 499 Client\r\n\r\n"), DL_HTTP_STATUS,
       ""},
      {"600 is no busy server", kPost, Answer("HTTP/1.0 600 What\r\n\r\n"), DL_HTTP_STATUS, ""},
      {"no status line", kGet, Answer("hello\r\n\r\nbody"), DL_HTTP_STATUS, ""},
      {"accept and silence", kPost,
       [&](LoopbackServer& s, int& fd) {
         // Holds the connection open without answering until Stop, so the client has to give up on
         // its own with DL_TIMEOUT.
         ReadRequest(fd);
         while (!s.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
       },
       DL_TIMEOUT, ""},
      {"reset after a complete body", kGet, ResetAfter(ok + "Content-Length: 4\r\n\r\nbody"),
       DL_OK, "body"},
      {"reset after a complete package", kFile,
       ResetAfter(ok + "Content-Length: 4\r\n\r\nbody"), DL_OK, "body"},
      {"reset one byte before the announced end", kGet,
       ResetAfter(ok + "Content-Length: 5\r\n\r\nbody"), DL_BROKEN, ""},
      {"reset without a Content-Length", kGet, ResetAfter(ok + "\r\nbody"), DL_BROKEN, ""},
      {"closed in order before the announced end (POST)", kPost,
       Answer(ok + "Content-Length: 900\r\n\r\n" + std::string(100, 'b')), DL_BROKEN, ""},
      {"closed in order before the announced end (package)", kFile,
       Answer(ok + "Content-Length: 4000\r\n\r\n" + std::string(500, 'p')), DL_BROKEN, ""},
      {"closed in order right after the header", kGet,
       Answer(ok + "Content-Length: 10\r\n\r\n"), DL_BROKEN, ""},
      {"complete body, then silence", kPost,
       [&](LoopbackServer& s, int& fd) {
         // Sends a complete body with its Content-Length but never closes. DL_OK within the time
         // bound shows the client stops at the announced length instead of waiting for end of
         // stream.
         ReadRequest(fd);
         WriteAll(fd, ok + "Content-Length: 4\r\n\r\nbody");
         while (!s.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
       },
       DL_OK, "body"},
      {"more than the announced body", kGet, Answer(ok + "Content-Length: 4\r\n\r\nbodyEXTRA"),
       DL_OK, "body"},
  };
  // Each case gets its own server, client and temporary folder, so no case sees another's
  // connection or files.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so its destructor stops the thread even when ASSERT_TRUE returns
    // from the test early.
    LoopbackServer server;
    // The handler refers to server and c by reference. This is valid because Stop joins the server
    // thread before either goes out of scope.
    ASSERT_TRUE(server.Start([&](int& fd) { c.serve(server, fd); }));
    HttpClient dl(300);
    dl.SetLimits(TestLimits());
    TempFolder folder;
    const std::string path = folder.Path("package.zip");
    ByteBuffer out;
    // Seeding the buffer with "stale" makes the check below prove the call replaces earlier
    // contents: on failure the buffer must be empty, and on success it must hold exactly the body.
    out.Add("stale", 5);
    auto start = Clock::now();
    // The POST sends "a=1" as its body. The handlers read it with ReadRequest before answering.
    int rc = c.call == kPost  ? dl.PostToBuffer(server.Url("/main/interfaces/login.asp").c_str(), "a=1", &out)
             : c.call == kGet ? dl.DownloadToBuffer(server.Url("/x").c_str(), &out)
                              : dl.DownloadToFile(server.Url("/p").c_str(), path.c_str());
    // Elapsed time covers only the client call, not server setup or teardown.
    long ms = ElapsedMs(start);
    EXPECT_EQ(rc, c.expected) << TransportResultName(rc) << " instead of "
                              << TransportResultName(c.expected);
    // The 3000 ms bound is well above requestDeadlineMs (1200), so it catches a call that hangs
    // instead of ending on a limit.
    EXPECT_LT(ms, 3000);
    // A package file must exist only after DL_OK, and no ".part" file may remain in either
    // outcome.
    if (c.call == kFile) {
      EXPECT_EQ(Exists(path), c.expected == DL_OK);
      EXPECT_FALSE(Exists(path + ".part"));
      if (c.expected == DL_OK) {
        EXPECT_EQ(FileText(path), c.body);
      }
    } else {
      EXPECT_EQ(BufferText(out), c.body);
    }
    // Stops before the next iteration. The long-running handlers poll Stopping, so the join
    // returns promptly.
    server.Stop();
  }
}

// A connect that the server's kernel never completes ends after the connect
// timeout, not after the system's two minutes.
TEST(HttpClient, AConnectThatNeverCompletesEndsAtTheConnectTimeout) {
  BackloggedPort port;
  // If the kernel still completes connections, the connect would not hang, and the timeout could
  // not be observed.
  if (!port.full()) GTEST_SKIP() << "the kernel completed every connection to the full listener";
  HttpClient dl;
  dl.SetLimits(TestLimits());
  ByteBuffer out;
  const std::string url = "http://127.0.0.1:" + std::to_string(port.port()) + "/x";
  auto start = Clock::now();
  EXPECT_EQ(dl.PostToBuffer(url.c_str(), "a=1", &out), DL_CONNECT_TIMEOUT);
  long ms = ElapsedMs(start);
  // The lower bound is 50 ms under connectTimeoutMs (400), which leaves slack for clock
  // granularity. The upper bound shows the system's own connect timeout was not used.
  EXPECT_GE(ms, 350);
  EXPECT_LT(ms, 2000);
  // The underlying socket error is reported as well as the result code.
  EXPECT_EQ(dl.ConnectionError(), GS_ERR_ETIMEDOUT);
}

// An https URL never travels as plain HTTP: whatever the TLS channel makes
// of a server that speaks plain HTTP, no request line reaches it.
TEST(HttpClient, HttpsNeverFallsBackToPlainHttp) {
  LoopbackServer server;
  // The server answers the first bytes it gets at once, as a plain HTTP
  // server answers a request it cannot parse, so that the TLS handshake sees
  // the plain answer well within its connect timeout.
  ASSERT_TRUE(server.Start([&](int& fd) {
    // Reads at most one 4096-byte block within 5 s. If nothing arrives, first stays empty.
    std::string first;
    char block[4096];
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) == 1) {
      ssize_t n = recv(fd, block, sizeof block, 0);
      if (n > 0) first.assign(block, static_cast<size_t>(n));
    }
    // Recorded even when empty, so Requests holds one entry per accepted connection.
    server.Record(first);
    // A plain HTTP answer is sent whatever arrived; the client must not accept it as the answer to
    // its https POST.
    WriteAll(fd, "HTTP/1.0 200 OK\r\n\r\n#A=1\r\n");
    // Keeps the connection open until the client closes it, so the client's failure comes from
    // reading this plain answer and not from an early close.
    WaitPeerClose(fd, 5000);
  }));
  const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/main/x.asp";
  HttpClient dl(1000);
  dl.SetLimits(TestLimits());
  ByteBuffer out;
  // The body carries "secret" so the checks below can show no request bytes reached the server in
  // the clear.
  int rc = dl.PostToBuffer(url.c_str(), "login=secret", &out);
  EXPECT_TRUE(rc == DL_TLS_FAILED || rc == DL_UNTRUSTED || rc == DL_NO_CA_STORE)
      << TransportResultName(rc);
  // The out buffer must stay empty, whichever of the three failures occurred.
  EXPECT_EQ(out.size(), 0u);
  // Stop joins the handler thread, so every recorded request is present before Requests is read.
  server.Stop();
  for (const std::string& request : server.Requests()) {
    // Nothing, or a TLS handshake record.
    if (!request.empty()) {
      // 0x16 is the TLS handshake record content type, so the first byte shows a ClientHello
      // rather than a request line.
      EXPECT_EQ(SpacedHex("\x16"), SpacedHex(request.substr(0, 1)));
    }
    EXPECT_EQ(request.find("POST"), std::string::npos);
    EXPECT_EQ(request.find("secret"), std::string::npos);
  }
}

TEST(TransportResultText, EveryResultHasANameAndItsOwnMessage) {
  std::set<std::string> texts;
  // Assumes the result codes form one contiguous range from DL_OK to DL_RESULT_LAST.
  for (int rc = DL_OK; rc <= DL_RESULT_LAST; ++rc) {
    SCOPED_TRACE(rc);
    EXPECT_STRNE(TransportResultName(rc), "DL_UNKNOWN");
    EXPECT_EQ(std::string(TransportResultName(rc)).rfind("DL_", 0), 0u);
    // The set insert returns false for a text already seen, so two codes sharing one message fail
    // here.
    EXPECT_TRUE(texts.insert(TransportResultText(rc)).second) << "shared: " << TransportResultText(rc);
  }
  EXPECT_STREQ(TransportResultName(DL_TIMEOUT), "DL_TIMEOUT");
  // Codes just past either end of the range must fall back to the DL_UNKNOWN name.
  EXPECT_STREQ(TransportResultName(DL_RESULT_LAST + 1), "DL_UNKNOWN");
  EXPECT_STREQ(TransportResultName(-1), "DL_UNKNOWN");
  // Even an unknown code must produce some message text.
  EXPECT_NE(std::string(TransportResultText(-1)), "");
  // The outcome page and the log name a digest mismatch in these words.
  EXPECT_EQ(std::string(TransportResultText(DL_DIGEST_MISMATCH)).rfind("package digest mismatch", 0), 0u);
  EXPECT_NE(std::string(TransportResultText(DL_UNTRUSTED)).find("identity could not be verified"),
            std::string::npos);
}
