// LoopbackServer and the helpers of the transport tests.
#include "tests/net/loopback_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The handler is stored before the thread starts, so Run always sees it. Binding port 0 lets the
// kernel choose a free port, which getsockname reads back.
bool LoopbackServer::Start(Handler handler) {
  m_handler = std::move(handler);
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) return false;
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // On any failure the socket is closed and m_listen is reset to -1. That makes Stop, and the
  // destructor, a no-op.
  if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(m_listen, 64) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(m_listen);
    m_listen = -1;
    return false;
  }
  m_port = ntohs(addr.sin_port);
  // The thread starts last, after m_port is set, so Port and Url are valid as soon as Start
  // returns true.
  m_thread = std::thread([this] { Run(); });
  return true;
}

// m_listen below zero means the server was never started or is already stopped, so repeated calls
// do nothing.
void LoopbackServer::Stop() {
  if (m_listen < 0) return;
  // The flag is set before the shutdown. Run checks it after each poll returns, and the poll times
  // out every 100 ms regardless.
  m_stopping = true;
  shutdown(m_listen, SHUT_RDWR);
  if (m_thread.joinable()) m_thread.join();
  // The socket is closed only after the join, so Run never polls a closed descriptor.
  close(m_listen);
  m_listen = -1;
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> LoopbackServer::Requests() {
  std::lock_guard<std::mutex> guard(m_lock);
  // Returns a copy taken under the lock, so callers can iterate it while the handler thread calls
  // Record.
  return m_requests;
}

void LoopbackServer::Record(const std::string& request) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_requests.push_back(request);
}

void LoopbackServer::Run() {
  for (;;) {
    pollfd p = {m_listen, POLLIN, 0};
    // The 100 ms timeout bounds how late Run notices m_stopping.
    int r = poll(&p, 1, 100);
    if (m_stopping) return;
    if (r <= 0) continue;
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (m_stopping) return;
      continue;
    }
    ++m_accepted;
    // The handler runs on this thread, so connections are served one at a time. A handler that
    // blocks delays the next accept.
    m_handler(fd);
    // A handler that closed the connection itself sets fd to -1 to avoid a second close.
    if (fd >= 0) close(fd);
  }
}

std::string ReadRequest(int fd, int timeoutMs) {
  std::string data;
  size_t need = std::string::npos;
  char block[65536];
  for (;;) {
    if (need == std::string::npos) {
      size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t bodyLength = 0;
        // Matches only this exact spelling with a single space. The at < end test ignores matches
        // in the body.
        const char* tag = "\r\nContent-Length: ";
        size_t at = data.find(tag);
        if (at != std::string::npos && at < end)
          bodyLength = strtoul(data.c_str() + at + strlen(tag), nullptr, 10);
        // For example, with the blank line at index 40 and "Content-Length: 3", need is 40 + 4 + 3
        // = 47.
        need = end + 4 + bodyLength;
      }
    }
    if (need != std::string::npos && data.size() >= need) return data;
    pollfd p = {fd, POLLIN, 0};
    // On timeout or poll error, whatever has been read so far is returned, possibly an incomplete
    // request.
    if (poll(&p, 1, timeoutMs) <= 0) return data;
    ssize_t n = recv(fd, block, sizeof block, 0);
    if (n <= 0) return data;
    data.append(block, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, const char* data, size_t len) {
  size_t done = 0;
  while (done < len) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE. EINTR
    // is retried.
    ssize_t w = send(fd, data + done, len - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool WriteAll(int fd, const std::string& data) { return WriteAll(fd, data.data(), data.size()); }

void WaitPeerClose(int fd, int timeoutMs) {
  char block[4096];
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return;
    if (recv(fd, block, sizeof block, 0) <= 0) return;
  }
}

void ResetConnection(int& fd) {
  linger l;
  l.l_onoff = 1;
  l.l_linger = 0;
  // A linger time of zero makes close send a reset and drop any unsent data.
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
  fd = -1;
}

// The port is released before returning, so another socket may take it before the caller uses it.
int UnusedPort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

std::string DescribeDifference(const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  if (at == expected.size() && at == actual.size()) return "identical";
  auto hex = [](const std::string& s, size_t from) {
    std::string out;
    char two[4];
    size_t to = from + 32 < s.size() ? from + 32 : s.size();
    for (size_t i = from; i < to; ++i) {
      snprintf(two, sizeof two, "%02x ", static_cast<unsigned char>(s[i]));
      out += two;
    }
    // "(end)" marks a string that ends at or before from.
    return out.empty() ? std::string("(end)") : out;
  };
  // The dump starts up to 8 bytes before the first difference for context. For example, a
  // difference at 20 dumps bytes 20 - 8 = 12 through 12 + 32 - 1 = 43.
  size_t from = at >= 8 ? at - 8 : 0;
  return "sizes " + std::to_string(expected.size()) + " / " + std::to_string(actual.size()) +
         ", first difference at byte " + std::to_string(at) + "\n  expected from " +
         std::to_string(from) + ": " + hex(expected, from) + "\n  actual   from " +
         std::to_string(from) + ": " + hex(actual, from);
}

static int CountEntries(const char* folder) {
  DIR* d = opendir(folder);
  // Returns -1 when the folder cannot be opened.
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++n;
  }
  closedir(d);
  return n;
}

// The count includes the descriptor that opendir itself holds while reading /proc/self/fd.
int CountOpenDescriptors() { return CountEntries("/proc/self/fd"); }
int CountThreads() { return CountEntries("/proc/self/task"); }
