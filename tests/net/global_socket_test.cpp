// ThreadedSocket against loopback servers started by the tests.
#include "net/global_socket.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/process_counts.h"
#include "tests/support/bytes.h"
#include "tests/support/child_test.h"
#include "tests/support/loopback.h"
#include "tests/support/sanitizers.h"

namespace {

// The loopback servers, files and byte helpers of tests/support.
using namespace dvtest;

// An event keeps its kind, the state GetState() returned when the event was raised, and a copy of
// its payload.
struct Event {
  int code;
  int state;
  std::string data;
};

// Records every event with the state it saw.
class RecordingSocket : public ThreadedSocket {
 public:
  // The workers are stopped here because GlobalSocketEvent, which uses m_lock and m_events, can
  // run on them. This subclass's members are destroyed before the base destructor runs.
  ~RecordingSocket() override { StopWorkers(); }

  // The lock is needed because events come from worker threads. The copy uses len, so payloads
  // that contain zero bytes or lack a terminator are kept whole; a null payload is recorded as "".
  void GlobalSocketEvent(int code, char* data, long len) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back({code, GetState(), data != nullptr ? std::string(data, len) : ""});
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
  }
  std::string Received() {
    std::string all;
    for (const Event& e : Events())
      if (e.code == GS_EV_DATA) all += e.data;
    return all;
  }
  // Stops the workers as a destructor does, then tries to leave GS_SHUTDOWN.
  int ShutDownAndTryToRevive() {
    // After StopWorkers the state is GS_SHUTDOWN. The two changes that follow must both be
    // refused, so the state returned should still be GS_SHUTDOWN.
    StopWorkers();
    vChangeState(GS_IDLE);
    vChangeState(GS_CONNECTED);
    return GetState();
  }
  bool WaitForState(int state, int ms) {
    // The state is polled every 5 ms: ms = 10,000 allows 2,000 polls. The check after the loop
    // also covers ms under 5, where the loop does not run.
    for (int i = 0; i < ms / 5; ++i) {
      if (GetState() == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return GetState() == state;
  }

 private:
  std::mutex m_lock;
  std::vector<Event> m_events;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The i / 1000 term matters because i * 7 alone repeats every 256 bytes: bytes 0 and 256 are
  // both 0. With it, byte 1,000 is 7,001 & 0xff = 89, so a block shifted by a multiple of 256
  // would not compare equal.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 1000) & 0xff);
  return s;
}

// A server that keeps everything each connection sends, until it closes.
struct SinkServer {
  LoopbackServer server;
  std::mutex lock;
  std::vector<std::string> received;
  // Members are destroyed in reverse order, so lock and received would go before server while its
  // thread can still use them. Stopping the server first prevents that.
  ~SinkServer() { server.Stop(); }  // before the members its thread uses go
  bool Start() {
    return server.Start([this](int& fd) {
      std::string all;
      char block[65536];
      // The loop reads until the peer closes (0) or an error occurs (below 0). Each connection's
      // bytes are stored once it ends, so the index follows the order in which connections end.
      for (;;) {
        ssize_t n = recv(fd, block, sizeof block, 0);
        if (n <= 0) break;
        all.append(block, static_cast<size_t>(n));
      }
      std::lock_guard<std::mutex> guard(lock);
      received.push_back(all);
    });
  }
  // Returns "<nothing>" on a time-out, so the caller's equality check fails with a readable value.
  std::string WaitFor(size_t connection, int ms) {
    for (int i = 0; i < ms / 5; ++i) {
      {
        std::lock_guard<std::mutex> guard(lock);
        if (received.size() > connection) return received[connection];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "<nothing>";
  }
};

}  // namespace

TEST(ThreadedSocket, RefusesBadArgumentsAndWrongStates) {
  SinkServer sink;
  ASSERT_TRUE(sink.Start());
  RecordingSocket s;
  EXPECT_EQ(s.GetState(), GS_IDLE);
  // Send on an idle socket is refused with GS_ERR_STATE.
  EXPECT_FALSE(s.Send("abc", 3));
  EXPECT_EQ(s.GetLastErrorNumber(), GS_ERR_STATE);

  // The bad arguments are a null host, an empty host, and ports below 0 or above 65535. Each gives
  // GS_ERR_PARAM and leaves the state GS_IDLE.
  const struct {
    const char* host;
    int port;
  } bad[] = {{nullptr, 80}, {"", 80}, {"127.0.0.1", -1}, {"127.0.0.1", 65536}};
  for (const auto& b : bad) {
    EXPECT_FALSE(s.Connect(b.host, b.port)) << (b.host ? b.host : "(null)") << ":" << b.port;
    EXPECT_EQ(s.GetLastErrorNumber(), GS_ERR_PARAM);
    EXPECT_EQ(s.GetState(), GS_IDLE);
  }

  ASSERT_TRUE(s.Connect("127.0.0.1", sink.server.Port()));
  EXPECT_EQ(s.GetLastErrorNumber(), GS_ERR_NONE);
  // A second Connect while connected is refused. A zero length or null data is refused with
  // GS_ERR_PARAM, and nothing is queued.
  EXPECT_FALSE(s.Connect("127.0.0.1", sink.server.Port()));
  EXPECT_EQ(s.GetLastErrorNumber(), GS_ERR_STATE);
  EXPECT_FALSE(s.Send("abc", 0));
  EXPECT_EQ(s.GetLastErrorNumber(), GS_ERR_PARAM);
  EXPECT_FALSE(s.Send(nullptr, 3));
  EXPECT_EQ(s.GetLastErrorNumber(), GS_ERR_PARAM);
  EXPECT_EQ(s.BytesQueued(), 0);
  EXPECT_EQ(s.GetState(), GS_CONNECTED);
}

TEST(ThreadedSocket, ConnectFailuresLeaveTheMappedNumberAndStayIdle) {
  // A 64-character label is longer than a DNS label may be. Each failed Connect keeps its mapped
  // number, stays idle and raises no event.
  std::string longLabel(64, 'q');  // refused by the resolver before any query
  const struct {
    std::string host;
    int port;
    int error;
  } cases[] = {
      {"127.0.0.1", UnusedPort(), GS_ERR_ECONNREFUSED},
      {longLabel + ".invalid", 80, GS_ERR_HOSTNOTFOUND},
      {"127.0.0.300", 80, GS_ERR_HOSTNOTFOUND},  // begins with a digit: never looked up
  };
  for (const auto& c : cases) {
    RecordingSocket s;
    EXPECT_FALSE(s.Connect(c.host.c_str(), c.port)) << c.host;
    EXPECT_EQ(s.GetLastErrorNumber(), c.error) << c.host;
    EXPECT_EQ(s.GetState(), GS_IDLE);
    EXPECT_TRUE(s.Events().empty());
  }
}

TEST(ThreadedSocket, ConnectsToAShortDottedAddressAndAName) {
  SinkServer sink;
  ASSERT_TRUE(sink.Start());
  // "127.1" is the short dotted form of 127.0.0.1.
  for (const char* host : {"127.1", "localhost"}) {
    RecordingSocket s;
    ASSERT_TRUE(s.Connect(host, sink.server.Port())) << host << " " << s.GetLastErrorNumber();
    ASSERT_TRUE(s.Send(host, static_cast<long>(strlen(host))));
    EXPECT_EQ(s.Disconnect(5000), 0);  // lets the queued bytes leave first
  }
  EXPECT_EQ(sink.WaitFor(0, 5000), "127.1");
  EXPECT_EQ(sink.WaitFor(1, 5000), "localhost");
}

TEST(ThreadedSocket, AnnouncesStatesAndDeliversTheServersBytes) {
  std::string reply = Pattern(100000);
  LoopbackServer server;
  ASSERT_TRUE(server.Start([&](int& fd) {
    server.Record(ReadRequest(fd));
    WriteAll(fd, reply);
  }));
  RecordingSocket s;
  // Connect announces GS_CONNECTED before it returns, so this event is already recorded.
  ASSERT_TRUE(s.Connect("127.0.0.1", server.Port()));
  // The change made by Connect is announced before Connect returns.
  std::vector<Event> early = s.Events();
  ASSERT_FALSE(early.empty());
  EXPECT_EQ(early[0].code, GS_EV_STATE);
  EXPECT_EQ(early[0].state, GS_CONNECTED);

  ASSERT_TRUE(s.Send("GET / HTTP/1.0\r\n\r\n", 18));
  // BytesQueued counts the bytes Send accepted; here that is 18 right after the call.
  EXPECT_EQ(s.BytesQueued(), 18);
  ASSERT_TRUE(s.WaitForState(GS_IDLE, 10000));  // the server's close ends it
  std::vector<Event> events = s.Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back().code, GS_EV_STATE);
  EXPECT_EQ(events.back().state, GS_IDLE);
  // Between the first and last events there are only data events, each of 1 to 4,096 bytes.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].code, GS_EV_DATA);
    EXPECT_GE(events[i].data.size(), 1u);
    EXPECT_LE(events[i].data.size(), 4096u);
  }
  std::string got = s.Received();
  EXPECT_EQ(got, reply) << DescribeDifference(reply, got);
  EXPECT_EQ(s.BytesReceived(), static_cast<long>(reply.size()));
  EXPECT_EQ(server.Requests().at(0), "GET / HTTP/1.0\r\n\r\n");
  // Once the server's close has made the socket idle, Disconnect returns -1 and raises no further
  // event.
  EXPECT_EQ(s.Disconnect(0), -1);  // nothing left to close
  EXPECT_EQ(s.Events().size(), events.size());
}

TEST(ThreadedSocket, DisconnectOfAnIdleSocketRaisesNothing) {
  RecordingSocket s;
  EXPECT_EQ(s.Disconnect(0), -1);
  EXPECT_EQ(s.Disconnect(100), -1);
  EXPECT_TRUE(s.Events().empty());
  EXPECT_EQ(s.GetState(), GS_IDLE);
}

TEST(ThreadedSocket, LargeSendsArriveWholeAndInOrder) {
  SinkServer sink;
  ASSERT_TRUE(sink.Start());
  RecordingSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", sink.server.Port()));
  std::string data = Pattern(3000000);
  // Uneven pieces make the queue grow and wrap while the send thread drains it.
  size_t sent = 0;
  // The piece sizes run 1, 4, 13, 40, 121 and onward, with each next size three times the last,
  // reduced modulo 65521, plus one. That keeps every piece at most 65,521 bytes. The min trims the
  // final piece to what is left.
  for (size_t piece = 1; sent < data.size(); piece = piece * 3 % 65521 + 1) {
    size_t n = std::min(piece, data.size() - sent);
    ASSERT_TRUE(s.Send(data.data() + sent, static_cast<long>(n)));
    sent += n;
  }
  // BytesQueued still equals the full size while the send thread drains, so it totals accepted
  // bytes, not the bytes still waiting.
  EXPECT_EQ(s.BytesQueued(), static_cast<long>(data.size()));
  EXPECT_EQ(s.Disconnect(10000), 0);  // waits for the queue to drain
  std::string got = sink.WaitFor(0, 10000);
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << DescribeDifference(data, got);
}

TEST(ThreadedSocket, RefusesMoreThanTheQueueCanHold) {
  SinkServer sink;
  ASSERT_TRUE(sink.Start());
  RecordingSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", sink.server.Port()));
  std::string huge(20000000, 'h');
  // A 20,000,000-byte send is refused whole with GS_ERR_BUFFER, and nothing is counted as queued.
  EXPECT_FALSE(s.Send(huge.data(), static_cast<long>(huge.size())));
  EXPECT_EQ(s.GetLastErrorNumber(), GS_ERR_BUFFER);
  EXPECT_EQ(s.BytesQueued(), 0);
  // The connection stays usable.
  ASSERT_TRUE(s.Send("after", 5));
  EXPECT_EQ(s.Disconnect(5000), 0);
  EXPECT_EQ(sink.WaitFor(0, 5000), "after");
}

TEST(ThreadedSocket, ReconnectsWithTheSameThreads) {
  SinkServer sink;
  ASSERT_TRUE(sink.Start());
  int threadsBefore = CountThreads();
  RecordingSocket s;
  // Building the socket starts two threads, and the three connect and disconnect cycles reuse
  // them.
  EXPECT_EQ(CountThreads(), threadsBefore + 2);
  for (const char* text : {"first", "second", "third"}) {
    ASSERT_TRUE(s.Connect("127.0.0.1", sink.server.Port())) << text;
    ASSERT_TRUE(s.Send(text, static_cast<long>(strlen(text))));
    EXPECT_EQ(s.Disconnect(5000), 0);
    EXPECT_EQ(s.GetState(), GS_IDLE);
  }
  EXPECT_EQ(sink.WaitFor(0, 5000), "first");
  EXPECT_EQ(sink.WaitFor(1, 5000), "second");
  EXPECT_EQ(sink.WaitFor(2, 5000), "third");
  EXPECT_EQ(CountThreads(), threadsBefore + 2);
}

TEST(ThreadedSocket, AResetEndsTheConnectionWithItsNumber) {
  LoopbackServer server;
  ASSERT_TRUE(server.Start([&](int& fd) {
    // The server reads the request, sends "partial", then resets the connection.
    ReadRequest(fd, 2000);
    WriteAll(fd, "partial");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ResetConnection(fd);
  }));
  RecordingSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", server.Port()));
  ASSERT_TRUE(s.Send("x\r\n\r\n", 5));
  ASSERT_TRUE(s.WaitForState(GS_IDLE, 10000));
  // The reset ends the connection with GS_ERR_ECONNRESET as its link error, and the bytes sent
  // before it are still delivered.
  EXPECT_EQ(s.GetLinkError(), GS_ERR_ECONNRESET);
  EXPECT_EQ(s.Received(), "partial");
}

TEST(ThreadedSocket, NothingLeavesShutdown) {
  SinkServer sink;
  ASSERT_TRUE(sink.Start());
  RecordingSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", sink.server.Port()));
  size_t before = s.Events().size();
  EXPECT_EQ(s.ShutDownAndTryToRevive(), GS_SHUTDOWN);
  std::vector<Event> events = s.Events();
  // The disconnect is announced; the shutdown and the refused changes are not.
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().state, GS_IDLE);
  // Once shut down, the socket refuses Connect with GS_ERR_STATE.
  EXPECT_FALSE(s.Connect("127.0.0.1", sink.server.Port()));
  EXPECT_EQ(s.GetLastErrorNumber(), GS_ERR_STATE);
}

// When the queue cannot get the storage it needs, Send refuses with 103 and
// the process goes on. The test runs itself again as a fresh process (whose
// allocator has no spare memory from earlier tests) with its address space
// capped; that run takes the child's part below.
TEST(ThreadedSocket, SendReportsAFailedQueueGrowth) {
#ifdef DV_SANITIZED
  GTEST_SKIP() << "address-space limits do not work under the sanitizers";
#else
  // The environment variable marks the child's role. The child exits with a different code at each
  // step, so the parent's message shows which step failed, and _exit skips the test framework's
  // teardown. The 19,000,000-byte string is built before the limit is set.
  if (const char* port = getenv("DV_QUEUE_GROWTH_PORT")) {
    std::string big(19000000, 'b');
    ThreadedSocket s;
    if (!s.Connect("127.0.0.1", atoi(port))) _exit(2);
    FILE* f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f == nullptr || fscanf(f, "%lu", &pages) != 1) _exit(3);
    fclose(f);
    rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    // The first field of /proc/self/statm is the process's total size in pages. The limit is that
    // size plus 4 MiB, too little for the queue to grow to hold the big send.
    limit.rlim_cur =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (4u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    if (s.Send(big.data(), static_cast<long>(big.size()))) _exit(5);
    if (s.GetLastErrorNumber() != GS_ERR_BUFFER) _exit(6);
    // A small send after the failure must still be accepted.
    if (!s.Send("small", 5)) _exit(7);
    _exit(0);
  }
  SinkServer sink;
  ASSERT_TRUE(sink.Start());
  ChildOptions opts;
  opts.environment = {{"DV_QUEUE_GROWTH_PORT", std::to_string(sink.server.Port())}};
  // The child is this same binary, filtered to this test, with the sink's port in its environment.
  const int status = RunChild({SelfPath(), CurrentTestFilter()}, opts);
  ASSERT_NE(status, -1) << "the child could not be started";
  EXPECT_TRUE(ExitedWithZero(status))
      << (WIFEXITED(status) ? "child exit status " + std::to_string(WEXITSTATUS(status))
                            : "child ended by signal " + std::to_string(WTERMSIG(status)));
#endif
}
