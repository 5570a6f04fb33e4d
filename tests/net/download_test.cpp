// HttpClient against loopback servers started by the tests: the request bytes
// on the wire, the body handed back, and the ways a request can fail.
#include "net/download.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/net/process_counts.h"
#include "tests/net/transfer_checks.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

namespace {

// The loopback servers, files and byte helpers of tests/support.
using namespace dvtest;
using Clock = std::chrono::steady_clock;

// Builds the exact bytes the loopback server should record for a GET. The request line keeps the
// URL exactly as it was passed, Host takes the caller's text, and a blank line ends the header.
// Tests compare whole requests byte for byte, so any change the client makes to header order,
// spelling or line endings has to be made here as well.
std::string ExpectedGet(const std::string& url, const std::string& host) {
  return "GET " + url +
         " HTTP/1.0\r\n"
         "User-Agent: Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.8.1.3) Gecko/20061201 "
         "Firefox/2.0.0.3 (Ubuntu-feisty)\r\n"
         "Accept: */*\r\n"
         "Host: " +
         host +
         "\r\n"
         "Connection: close\r\n"
         "Pragma: no-cache\r\n"
         "\r\n";
}

// The POST counterpart, with its own header order. Content-Length is the body's byte count in
// decimal, and the body follows the blank line with no CRLF after it. For a body of "k=w" the
// header reads "Content-Length: 3" and the request ends in "\r\n\r\nk=w".
std::string ExpectedPost(const std::string& url, const std::string& host,
                         const std::string& body) {
  return "POST " + url +
         " HTTP/1.0\r\n"
         "Accept: */*\r\n"
         "Accept-Language: es\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n"
         "Proxy-Connection: close\r\n"
         "Connection: close\r\n"
         "User-Agent: Mozilla/5.0 (X11; U; Linux i686; es-ES; rv:1.8.1.1) Gecko/20060601 "
         "Firefox/2.0.0.1 (Ubuntu-edgy)\r\n"
         "Host: " +
         host +
         "\r\n"
         "Content-Length: " +
         std::to_string(body.size()) +
         "\r\n"
         "Cache-Control: no-cache\r\n"
         "Pragma: no-cache\r\n"
         "\r\n" +
         body;
}

// A download from url that must fail with `expected` in less than
// `withinMs`, handing back no byte.
void ExpectEmptyFailure(HttpClient& dl, const std::string& url, int expected, long withinMs) {
  ByteBuffer out;
  auto start = Clock::now();
  EXPECT_EQ(dl.DownloadToBuffer(url.c_str(), &out), expected);
  // The time bound shows that the failure was seen when it happened, not reached by waiting out a
  // period.
  EXPECT_LT(ElapsedMs(start), withinMs);
  // A failed call leaves the buffer empty, even when part of a body had already arrived.
  EXPECT_EQ(out.size(), 0u);
}

// Builds a form body of exactly n bytes: "name=" followed by letters chosen by position, so byte 5
// is 'a' + 5 % 26 = 'f'. The substr trims the prefix when n is under 5: n = 0 gives "" and n = 1
// gives "n". The body holds only letters, '=' and no zero byte, so it can go through
// PostToBuffer's C string.
std::string FormBody(size_t n) {
  std::string s = "name=";
  while (s.size() < n) s += static_cast<char>('a' + s.size() % 26);
  return s.substr(0, n);
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // Writes four generator bytes at a time, so the same seed gives the same bytes on every run. A
  // tail of n % 4 bytes stays zero; n = 10 would leave the last two bytes '\0'. The sizes used in
  // this file are multiples of 4.
  for (size_t i = 0; i + 4 <= n; i += 4) {
    uint32_t v = gen();
    memcpy(&s[i], &v, 4);
  }
  return s;
}

// Answers every request with the same bytes, then closes.
void StartReplying(LoopbackServer& server, const std::string& response) {
  // The response is captured by value because the handler runs after StartReplying has returned.
  // The server is captured by reference, and Record keeps each request so that tests can read it
  // back through Requests().
  ASSERT_TRUE(server.Start([&server, response](int& fd) {
    server.Record(ReadRequest(fd));
    WriteAll(fd, response);
  }));
}

}  // namespace

TEST(HttpClient, GetSendsTheExactRequestWithTheAbsoluteUrl) {
  LoopbackServer server;
  StartReplying(server, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello body");
  // The request line keeps the URL as given; Host carries the host part.
  std::string url = "http://LocalHost:" + std::to_string(server.Port()) +
                    "/Main/Components/Linux/Default.asp?Code=ABC&x=1";
  HttpClient dl;
  ByteBuffer out;
  ASSERT_EQ(dl.DownloadToBuffer(url.c_str(), &out), DL_OK);
  EXPECT_EQ(BufferText(out), "hello body");
  // The buffer keeps two zero bytes just past its size, so its data can be read as a C string.
  // These checks read those two bytes.
  EXPECT_EQ(out.data()[out.size()], 0);
  EXPECT_EQ(out.data()[out.size() + 1], 0);
  ASSERT_EQ(server.Requests().size(), 1u);
  // The Host header carries the host in lower case, while the request line keeps "LocalHost" as it
  // was given.
  std::string expected = ExpectedGet(url, "localhost");
  EXPECT_EQ(server.Requests()[0], expected) << DescribeDifference(expected, server.Requests()[0]);
}

TEST(HttpClient, PostSendsHeaderAndBodyWholeWithTheirExactLength) {
  LoopbackServer server;
  StartReplying(server, "HTTP/1.0 200 OK\r\n\r\n#result=0\r\n");
  std::string url = server.Url("/main/interfaces/login.asp?c=1F");
  size_t header = ExpectedPost(url, "127.0.0.1", "").size();
  // Around the 2,048-byte request block, and a 20 KiB form.
  size_t sizes[] = {0, 1, 2047 - header - 2, 2048 - header - 2, 2049 - header - 2, 20480};
  HttpClient dl;
  // One client serves every size in turn, so request i must be the server's i-th recorded request.
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    std::string body = FormBody(sizes[i]);
    SCOPED_TRACE("body of " + std::to_string(body.size()) + " bytes");
    ByteBuffer out;
    ASSERT_EQ(dl.PostToBuffer(url.c_str(), body.c_str(), &out), DL_OK);
    EXPECT_EQ(BufferText(out), "#result=0\r\n");
    ASSERT_EQ(server.Requests().size(), i + 1);
    std::string expected = ExpectedPost(url, "127.0.0.1", body);
    std::string got = server.Requests()[i];
    EXPECT_EQ(got, expected) << DescribeDifference(expected, got);
  }
}

TEST(HttpClient, DeliversWhatFollowsTheFirstBlankLine) {
  // The body is everything after the first CRLF CRLF. A blank line inside the body and a zero byte
  // in the header must not move that split. The explicit length of 24 keeps the literals whole
  // past their \0: 19 header bytes plus 5 body bytes in the binary case, and 20 plus "body" in the
  // other.
  const struct {
    const char* name;
    std::string response;
    std::string body;
  } cases[] = {
      {"plain page", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", "hello"},
      {"header only", "HTTP/1.0 204 No Content\r\n\r\n", ""},
      {"blank line inside the body", "HTTP/1.0 200 OK\r\n\r\nA\r\n\r\nB", "A\r\n\r\nB"},
      {"binary body", std::string("HTTP/1.0 200 OK\r\n\r\n\0\x01\xff\r\n", 24),
       std::string("\0\x01\xff\r\n", 5)},
      {"zero byte in the header", std::string("HTTP/1.0 200\0 OK\r\n\r\nbody", 24), "body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    StartReplying(server, c.response);
    HttpClient dl;
    ByteBuffer out;
    // The stale bytes show that a download replaces the buffer's content rather than appending to
    // it.
    out.Add("stale", 5);
    EXPECT_EQ(dl.DownloadToBuffer(server.Url("/x").c_str(), &out), DL_OK);
    EXPECT_EQ(BufferText(out), c.body) << DescribeDifference(c.body, BufferText(out));
    EXPECT_EQ(out.data()[out.size()], 0);
  }
}

TEST(HttpClient, AnEmptyCloseEndsTheCallAtOnce) {
  // The handler returns without writing, so the connection closes with no bytes, either before or
  // after the request is read. DL_EMPTY has to come within 1.5 s even though the client's period
  // is 30 s, so the close itself ends the call.
  const struct {
    const char* name;
    bool readFirst;
  } cases[] = {{"closed on accept", false}, {"closed after the request", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    ASSERT_TRUE(server.Start([&](int& fd) {
      if (c.readFirst) ReadRequest(fd);
    }));
    HttpClient dl;  // the default 30-second period
    ExpectEmptyFailure(dl, server.Url("/x"), DL_EMPTY, 1500);
  }
}

// Nothing listens on UnusedPort, so both GET and POST fail with DL_NOCONNECT. ConnectionError then
// holds the mapped refusal number from the last call.
TEST(HttpClient, RefusedConnectionFailsAtOnce) {
  HttpClient dl;
  ByteBuffer out;
  std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x";
  auto start = Clock::now();
  EXPECT_EQ(dl.DownloadToBuffer(url.c_str(), &out), DL_NOCONNECT);
  EXPECT_EQ(dl.PostToBuffer(url.c_str(), "a=b", &out), DL_NOCONNECT);
  EXPECT_LT(ElapsedMs(start), 1500);
  EXPECT_EQ(dl.ConnectionError(), GS_ERR_ECONNREFUSED);
}

TEST(HttpClient, UnusableUrlsFailWithoutConnecting) {
  LoopbackServer server;
  StartReplying(server, "HTTP/1.0 200 OK\r\n\r\nx");
  std::string port = std::to_string(server.Port());
  std::string longLabel(64, 'q');
  // The cases are an empty host, an empty host with a port, port 0 and an empty URL, each giving
  // HC_ERR_PARAM. The last case uses a 64-character label, one more than a DNS label may hold, and
  // gives host not found. Every case must fail the same way for GET and for POST.
  const struct {
    std::string url;
    int error;
  } cases[] = {
      {"http:///main/x.asp", HC_ERR_PARAM},
      {"http://:" + port + "/main/x.asp", HC_ERR_PARAM},
      {"http://127.0.0.1:0/main/x.asp", HC_ERR_PARAM},
      {"", HC_ERR_PARAM},
      {"http://" + longLabel + ".invalid:" + port + "/x", GS_ERR_HOSTNOTFOUND},
  };
  HttpClient dl;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ByteBuffer out;
    EXPECT_EQ(dl.DownloadToBuffer(c.url.c_str(), &out), DL_NOCONNECT);
    EXPECT_EQ(dl.ConnectionError(), c.error);
    EXPECT_EQ(dl.PostToBuffer(c.url.c_str(), "a=1", &out), DL_NOCONNECT);
    EXPECT_EQ(dl.ConnectionError(), c.error);
  }
  // A null URL and a null output buffer are refused too. Accepted() staying at 0 shows that none
  // of these refusals opened a connection.
  ByteBuffer out;
  EXPECT_EQ(dl.DownloadToBuffer(nullptr, &out), DL_NOCONNECT);
  EXPECT_EQ(dl.DownloadToBuffer(server.Url("/x").c_str(), nullptr), DL_NOCONNECT);
  EXPECT_EQ(server.Accepted(), 0);
  // The object is still fit for a good request.
  EXPECT_EQ(dl.DownloadToBuffer(server.Url("/x").c_str(), &out), DL_OK);
  EXPECT_EQ(BufferText(out), "x");
}

TEST(HttpClient, ASlowServerThatKeepsSendingIsWaitedFor) {
  std::string body;
  for (int i = 0; i < 8; ++i) body += "chunk" + std::to_string(i) + ";";
  // Each gap is shorter than a period; the whole is longer. A period of 0
  // is the 30-second default, not a wait of nothing.
  for (unsigned periodMs : {400u, 0u}) {
    SCOPED_TRACE(periodMs);
    LoopbackServer server;
    // Eight chunks are sent 120 ms apart, about 960 ms in all. Each gap is shorter than the 400 ms
    // period, so the period limits silence between bytes, not the length of the whole call.
    ASSERT_TRUE(server.Start([&](int& fd) {
      ReadRequest(fd);
      WriteAll(fd, "HTTP/1.0 200 OK\r\n\r\n");
      for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        WriteAll(fd, "chunk" + std::to_string(i) + ";");
      }
    }));
    HttpClient dl(periodMs);
    ByteBuffer out;
    auto start = Clock::now();
    EXPECT_EQ(dl.DownloadToBuffer(server.Url("/slow").c_str(), &out), DL_OK);
    // The lower bound shows the client waited for the last chunk instead of returning with part of
    // the body.
    EXPECT_GE(ElapsedMs(start), 900);
    EXPECT_EQ(BufferText(out), body);
  }
}

TEST(HttpClient, AStalledServerTimesOutAfterOnePeriodWithoutBytes) {
  LoopbackServer server;
  // Part of the body is sent, then the server holds the connection for up to 20 s or until the
  // client closes it.
  ASSERT_TRUE(server.Start([&](int& fd) {
    ReadRequest(fd);
    WriteAll(fd, "HTTP/1.0 200 OK\r\n\r\npart of the bo");
    WaitPeerClose(fd, 20000);
  }));
  HttpClient dl(300);
  ByteBuffer out;
  auto start = Clock::now();
  EXPECT_EQ(dl.DownloadToBuffer(server.Url("/stall").c_str(), &out), DL_TIMEOUT);
  long ms = ElapsedMs(start);
  EXPECT_GE(ms, 300);
  // The upper bound shows the client gave up after about one 300 ms period of silence, not when
  // the server's 20 s hold ended.
  EXPECT_LT(ms, 3000);
  EXPECT_EQ(out.size(), 0u);
}

TEST(HttpClient, AResetInTheMiddleOfTheBodyIsAFailure) {
  LoopbackServer server;
  // Resetting after 3,000 body bytes must end the call with DL_BROKEN and no partial body, well
  // before the 5,000 ms period.
  ASSERT_TRUE(server.Start([&](int& fd) {
    ReadRequest(fd);
    WriteAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + std::string(3000, 'p'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ResetConnection(fd);
  }));
  HttpClient dl(5000);
  ExpectEmptyFailure(dl, server.Url("/reset"), DL_BROKEN, 3000);
}

// One object serving several calls in turn, a time-out among them: nothing
// of one exchange may reach the next.
TEST(HttpClient, ServesSeveralCallsInTurn) {
  int connection = 0;
  LoopbackServer server;
  ASSERT_TRUE(server.Start([&](int& fd) {
    // Connection 1 stalls: it sends "stalled", waits for the client to close, then pauses. Every
    // other connection answers "answer n" with its own index.
    int n = connection++;
    server.Record(ReadRequest(fd));
    if (n == 1) {
      WriteAll(fd, "HTTP/1.0 200 OK\r\n\r\nstalled");
      WaitPeerClose(fd, 20000);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return;
    }
    WriteAll(fd, "HTTP/1.0 200 OK\r\n\r\nanswer " + std::to_string(n));
  }));
  HttpClient dl(300);
  ByteBuffer out;
  EXPECT_EQ(dl.DownloadToBuffer(server.Url("/a").c_str(), &out), DL_OK);
  EXPECT_EQ(BufferText(out), "answer 0");
  EXPECT_EQ(dl.PostToBuffer(server.Url("/b").c_str(), "k=v", &out), DL_TIMEOUT);
  // After the time-out, the next call must get "answer 2"; no leftover "stalled" bytes may reach
  // it.
  EXPECT_EQ(dl.PostToBuffer(server.Url("/c").c_str(), "k=w", &out), DL_OK);
  EXPECT_EQ(BufferText(out), "answer 2");
  EXPECT_EQ(dl.DownloadToBuffer(server.Url("/d").c_str(), &out), DL_OK);
  EXPECT_EQ(BufferText(out), "answer 3");
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // The exact request bytes show that nothing from the stalled exchange was sent along with the
  // later requests.
  EXPECT_EQ(requests[2], ExpectedPost(server.Url("/c"), "127.0.0.1", "k=w"));
  EXPECT_EQ(requests[3], ExpectedGet(server.Url("/d"), "127.0.0.1"));
}

TEST(HttpClient, DownloadToFileWritesExactlyTheBody) {
  // 50 MiB is 52,428,800 bytes, enough for the body to be written in many pieces.
  const size_t size = 50u << 20;
  std::string body = RandomBytes(size, 1234);
  LoopbackServer server;
  StartReplying(server, "HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\n" + body);
  TempFolder folder;
  std::string path = folder.Path("package.zip");
  {
    std::ofstream old(path, std::ios::binary);
    // The old file is longer than the body, so the size check at the end catches a tail left over
    // from it.
    old << std::string(size + 1000, 'o');  // longer than the body: must not survive
  }
  HttpClient dl;
  // DownloadToFile is called here without an expected digest.
  ASSERT_EQ(dl.DownloadToFile(server.Url("/main/components/linux/default.asp").c_str(),
                              path.c_str()),
            DL_OK);
  std::string written = FileText(path);
  ASSERT_EQ(written.size(), body.size());
  EXPECT_TRUE(written == body) << DescribeDifference(body, written);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and the old mask is put back at once.
  // The expected mode is 0644 minus the mask: a mask of 022 gives 0644, and a mask of 077 gives
  // 0600.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
}

TEST(HttpClient, DownloadToFileLeavesTheFileAloneWhenTheRequestFails) {
  LoopbackServer server;
  // The handler reads the request and closes without answering.
  ASSERT_TRUE(server.Start([&](int& fd) { ReadRequest(fd); }));  // empty close
  TempFolder folder;
  std::string path = folder.Path("keep.txt");
  {
    std::ofstream old(path, std::ios::binary);
    old << "previous content";
  }
  HttpClient dl(2000);
  // Both an empty close and a refused connection must leave the old file's content as it was.
  EXPECT_EQ(dl.DownloadToFile(server.Url("/x").c_str(), path.c_str()), DL_EMPTY);
  EXPECT_EQ(FileText(path), "previous content");
  std::string refused = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x";
  EXPECT_EQ(dl.DownloadToFile(refused.c_str(), path.c_str()), DL_NOCONNECT);
  EXPECT_EQ(FileText(path), "previous content");
}

TEST(HttpClient, DownloadToFileReportsAFileThatCannotBeWritten) {
  LoopbackServer server;
  StartReplying(server, "HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'b'));
  TempFolder folder;
  HttpClient dl;
  // The parent folder does not exist, so the file cannot be created, and the call reports
  // DL_WRITEFAILED.
  EXPECT_EQ(dl.DownloadToFile(server.Url("/x").c_str(), folder.Path("missing/file").c_str()),
            DL_WRITEFAILED);

  // A file-size limit lets only part of the body in.
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // With RLIMIT_FSIZE at 1,000 bytes, writing the 5,000-byte body fails partway through.
  small.rlim_cur = 1000;
  // SIGXFSZ is ignored because its default action would end the whole test process when the limit
  // is reached. The write then fails with an error instead.
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int rc = dl.DownloadToFile(server.Url("/x").c_str(), folder.Path("partial").c_str());
  // The limit and the handler are restored before the result is checked, so a failed expectation
  // cannot leave the process limited.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(rc, DL_WRITEFAILED);
}

TEST(HttpClient, LeavesNoThreadOrDescriptorBehind) {
  LoopbackServer server;
  StartReplying(server, "HTTP/1.0 200 OK\r\n\r\n#ok=1");
  std::string url = server.Url("/main/interfaces/machine.asp");
  // The counts are taken after the server is already running, so only what the 1,000 clients leave
  // behind can change them.
  int fdsBefore = CountOpenDescriptors();
  int threadsBefore = CountThreads();
  for (int i = 0; i < 1000; ++i) {
    HttpClient dl;
    ByteBuffer out;
    ASSERT_EQ(dl.PostToBuffer(url.c_str(), "a=1&b=2", &out), DL_OK) << "request " << i;
    ASSERT_EQ(BufferText(out), "#ok=1");
  }
  EXPECT_EQ(CountOpenDescriptors(), fdsBefore);
  EXPECT_EQ(CountThreads(), threadsBefore);
  // One accepted connection per call shows that each client opened exactly one socket, and equal
  // counts show that each closed it.
  EXPECT_EQ(server.Accepted(), 1000);
}

// The exchange runs on the caller's thread: while the server holds a
// request, the process has no thread beyond the test's and the server's.
TEST(HttpClient, StartsNoThreadDuringARequest) {
  LoopbackServer server;
  std::atomic<int> during{-1};
  ASSERT_TRUE(server.Start([&](int& fd) {
    ReadRequest(fd);
    // The count is taken on the server's thread while the client is still waiting for its answer.
    during = CountThreads();
    WriteAll(fd, "HTTP/1.0 200 OK\r\n\r\nok");
  }));
  const int before = CountThreads();
  HttpClient dl;
  ByteBuffer out;
  ASSERT_EQ(dl.PostToBuffer(server.Url("/main/interfaces/login.asp").c_str(), "a=1", &out), DL_OK);
  EXPECT_EQ(during.load(), before);
  // Building a client adds no thread either.
  HttpClient second;
  EXPECT_EQ(CountThreads(), before);
}

// What the progress hook saw.
struct ProgressRecord {
  // The lock guards totals and onCallerThread, because Hook could be called from any thread.
  std::mutex lock;
  std::vector<long> totals;
  // This records the thread that built the record, which is the test's thread.
  std::thread::id caller = std::this_thread::get_id();
  bool onCallerThread = false;
  // The hook has a plain function signature with a void* context, so it can be passed as a
  // callback. The context must point to a ProgressRecord.
  static void Hook(long received, void* context) {
    auto* self = static_cast<ProgressRecord*>(context);
    std::lock_guard<std::mutex> guard(self->lock);
    self->totals.push_back(received);
    if (std::this_thread::get_id() == self->caller) self->onCallerThread = true;
  }
};

TEST(HttpClient, ProgressHookCountsEveryResponseByteInRisingTotals) {
  // The response is 19 header bytes plus 3 MiB of body, 3,145,747 bytes in all. The totals count
  // header bytes too.
  const std::string response =
      "HTTP/1.0 200 OK\r\n\r\n" + RandomBytes(3u << 20, 77);
  LoopbackServer server;
  StartReplying(server, response);
  TempFolder folder;
  ProgressRecord record;
  HttpClient dl;
  dl.SetProgressHook(ProgressRecord::Hook, &record);
  ASSERT_EQ(DL_OK, dl.DownloadToFile(server.Url("/p").c_str(), folder.Path("p.zip").c_str()));

  std::lock_guard<std::mutex> guard(record.lock);
  ASSERT_GT(record.totals.size(), 1u);
  // Strictly rising totals mean no report was made without new bytes.
  for (size_t i = 1; i < record.totals.size(); ++i)
    EXPECT_GT(record.totals[i], record.totals[i - 1]) << "at report " << i;
  EXPECT_EQ(static_cast<long>(response.size()), record.totals.back());
  // The exchange runs on the calling thread, and so does the hook.
  EXPECT_TRUE(record.onCallerThread);
}

TEST(HttpClient, ClearedProgressHookIsNotCalledAgain) {
  LoopbackServer server;
  StartReplying(server, "HTTP/1.0 200 OK\r\n\r\nbody");
  ProgressRecord record;
  HttpClient dl;
  ByteBuffer out;
  dl.SetProgressHook(ProgressRecord::Hook, &record);
  ASSERT_EQ(DL_OK, dl.DownloadToBuffer(server.Url("/a").c_str(), &out));
  std::vector<long> first;
  {
    std::lock_guard<std::mutex> guard(record.lock);
    first = record.totals;
  }
  ASSERT_FALSE(first.empty());
  // "HTTP/1.0 200 OK\r\n\r\n" is 19 bytes and "body" adds 4, giving 23: the final total counts the
  // whole response.
  EXPECT_EQ(23L, first.back());
  dl.SetProgressHook(nullptr, nullptr);
  ASSERT_EQ(DL_OK, dl.DownloadToBuffer(server.Url("/b").c_str(), &out));
  std::lock_guard<std::mutex> guard(record.lock);
  // After the hook is cleared with nulls, the second download adds no report.
  EXPECT_EQ(first, record.totals);
}
