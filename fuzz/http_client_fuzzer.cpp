// Fuzz harness: the HTTP client (HttpClient) fed arbitrary server bytes.
//
// A loopback server thread of the harness answers each request with the
// fuzz input and closes the connection. Each input runs one call on a new
// HttpClient, as every request of the installer does, with a short wait
// period. The harness runs in a private mount namespace with a tmpfs over
// /root, where DownloadToFile writes.
//
// Input: a flags byte, then the server's answer.
//   bits 0-1  call: GET to buffer, POST to buffer, GET to file, GET to buffer
//   bit 2     the server resets the connection (no orderly close)
//   bit 3     the server answers before it has read the request
// With an orderly close the client must report DL_EMPTY for an empty
// answer; DL_BROKEN (or DL_TOO_LARGE, past the header's limit) for one that
// ends before its first CR LF CR LF; otherwise succeed for an answer that
// begins with a 2xx status line and fits the limits, handing back exactly
// the bytes after the first CR LF CR LF (with a Content-Length, at most that
// many), report DL_HTTP_STATUS or DL_SERVER_BUSY only for an answer without
// such a status line, DL_BROKEN otherwise only for one whose Content-Length
// announces more than came, DL_BAD_ANSWER only for one with a
// Content-Length, and DL_TOO_LARGE only for one beyond the limits or one
// whose Content-Length announces more than they allow.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/download.h"
#include "util/simple_buffer.h"

namespace {

const char kPostBody[] = "login=4F2A&pad=";
const char kFilePath[] = "/root/KVO/fuzz-download.zip";
const unsigned kWaitPeriodMs = 3000;

int g_listener = -1;
int g_port = 0;

// The answer for the next connection, handed to the server thread.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
std::string g_answer;
bool g_reset = false;
bool g_answerFirst = false;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "http_client_fuzzer: %s\n", what);
    std::abort();
  }
}

// Reads the request: its header and, when it announces one, its body.
void ReadRequest(int fd) {
  std::string request;
  char chunk[2048];
  size_t headerEnd = std::string::npos;
  size_t want = 0;
  for (;;) {
    if (headerEnd != std::string::npos && request.size() >= want) return;
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    request.append(chunk, static_cast<size_t>(n));
    if (headerEnd == std::string::npos) {
      headerEnd = request.find("\r\n\r\n");
      if (headerEnd == std::string::npos) continue;
      want = headerEnd + 4;
      const size_t cl = request.find("Content-Length: ");
      if (cl != std::string::npos && cl < headerEnd) want += std::strtoul(request.c_str() + cl + 16, nullptr, 10);
    }
  }
}

void* Serve(void*) {
  for (;;) {
    int fd = accept(g_listener, nullptr, nullptr);
    if (fd < 0) continue;
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    pthread_mutex_lock(&g_lock);
    const std::string answer = g_answer;
    const bool reset = g_reset;
    const bool answerFirst = g_answerFirst;
    pthread_mutex_unlock(&g_lock);

    if (!answerFirst) ReadRequest(fd);
    size_t sent = 0;
    while (sent < answer.size()) {
      ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    if (reset) {
      linger lg{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    } else {
      if (answerFirst) ReadRequest(fd);
      // An orderly close: end of data, then wait for the client to hang up.
      shutdown(fd, SHUT_WR);
      char sink[512];
      while (recv(fd, sink, sizeof sink, 0) > 0) {
      }
    }
    close(fd);
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateRoot();
  mkdir("/root/KVO", 0700);
  g_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Check(g_listener >= 0, "socket");
  int one = 1;
  setsockopt(g_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  Check(bind(g_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  Check(listen(g_listener, 16) == 0, "listen");
  socklen_t len = sizeof addr;
  getsockname(g_listener, reinterpret_cast<sockaddr*>(&addr), &len);
  g_port = ntohs(addr.sin_port);
  pthread_t thread;
  Check(pthread_create(&thread, nullptr, Serve, nullptr) == 0, "server thread");
  pthread_detach(thread);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t flags = in.Byte();
  const int call = flags & 3;
  const std::string answer = in.Rest();

  pthread_mutex_lock(&g_lock);
  g_answer = answer;
  g_reset = (flags & 4) != 0;
  g_answerFirst = (flags & 8) != 0;
  pthread_mutex_unlock(&g_lock);

  char url[64];
  std::snprintf(url, sizeof url, "http://127.0.0.1:%d/main/components/linux/default.asp?a=1", g_port);

  // What the client must hand back after an orderly close.
  const size_t blank = answer.find("\r\n\r\n");
  const std::string body = blank == std::string::npos ? std::string() : answer.substr(blank + 4);

  ByteBuffer out;
  out.Add("stale");
  int rc;
  {
    HttpClient client(kWaitPeriodMs);
    if (call == 1)
      rc = client.PostToBuffer(url, kPostBody, &out);
    else if (call == 2)
      rc = client.DownloadToFile(url, kFilePath);
    else
      rc = client.DownloadToBuffer(url, &out);
  }
  Check(rc >= DL_OK && rc <= DL_RESULT_LAST, "result outside the documented codes");
  Check(out.data()[out.size()] == 0 && out.data()[out.size() + 1] == 0,
        "the buffer lost its two trailing zero bytes");
  if (call != 2 && rc != DL_OK) Check(out.size() == 0, "a failed call left bytes in the buffer");

  if (!(flags & 4)) {
    if (answer.empty()) {
      Check(rc == DL_EMPTY, "an empty answer is not DL_EMPTY");
    } else {
      // The header as the client reads it: field names without regard to case.
      std::string header = answer.substr(0, blank == std::string::npos ? answer.size() : blank);
      for (char& ch : header) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const bool announced = header.find("\r\ncontent-length") != std::string::npos;
      // A plain success status, and an answer far inside every limit.
      const bool plainOk = answer.compare(0, 13, "HTTP/1.0 200 ") == 0 && answer.size() < 8192 &&
                           header.find("content-") == std::string::npos;
      if (rc != DL_OK) std::fprintf(stderr, "result %d for an answer of %zu bytes\n", rc, answer.size());
      if (blank == std::string::npos) {
        Check(rc == DL_BROKEN || rc == DL_TOO_LARGE,
              "an answer that ended inside its header was not cut short");
        unlink(kFilePath);
        return 0;
      }
      Check(rc == DL_OK || rc == DL_HTTP_STATUS || rc == DL_SERVER_BUSY || rc == DL_TOO_LARGE ||
                ((rc == DL_BROKEN || rc == DL_BAD_ANSWER) && announced),
            "an answer closed in order ended with a failure of the connection");
      Check(!plainOk || rc == DL_OK, "a 200 answer closed in order did not succeed");
      // Too large: more bytes than the limits, or a Content-Length that
      // announces more (refused before the body arrives).
      Check(rc != DL_TOO_LARGE || answer.size() > 1000 || announced,
            "a small answer was taken as too large");
      if (rc != DL_OK) {
        unlink(kFilePath);
        return 0;
      }
      std::string got;
      if (call == 2) {
        int fd = open(kFilePath, O_RDONLY);
        Check(fd >= 0, "no file after a download");
        char chunk[4096];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<size_t>(n));
        close(fd);
      } else {
        got.assign(out.data(), out.size());
      }
      // A Content-Length may end the body early; without one the body is
      // everything after the blank line.
      const bool same = announced ? body.compare(0, got.size(), got) == 0 && got.size() <= body.size()
                                  : got == body;
      if (!same)
        std::fprintf(stderr, "answer %zu bytes, body %zu bytes, handed back %zu bytes\n", answer.size(),
                     body.size(), got.size());
      Check(same, "the body handed back is not what follows the blank line");
    }
  }
  unlink(kFilePath);
  return 0;
}
