/*
 * Loopback TCP plumbing for tests: an accept loop on one thread that passes each connection to a
 * handler, plus helpers that bind ephemeral ports, read one HTTP request, write fully and end
 * connections. Start binds and listens before it launches the thread. Stop sets m_stopping, shuts
 * the listener down and joins, and the loop sees the flag within one 100 ms poll. BoundPort and
 * its subclasses keep a bound socket open for their lifetime, so the port number stays reserved.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dvtest {

std::string LoopbackHost(int port) { return "127.0.0.1:" + std::to_string(port); }

int BindLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for an ephemeral port; getsockname then reads which one it chose.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

bool LoopbackServer::Start(Handler handler) {
  m_handler = std::move(handler);
  int port = 0;
  m_listen = BindLoopback(&port);
  if (m_listen < 0) return false;
  // A backlog of 64 lets clients complete their connect while the handler is still busy with an
  // earlier connection.
  if (listen(m_listen, 64) != 0) {
    close(m_listen);
    m_listen = -1;
    return false;
  }
  m_port = port;
  // The thread captures this, so the object must outlive it; Stop joins it.
  m_thread = std::thread([this] { Run(); });
  return true;
}

void LoopbackServer::Stop() {
  if (m_listen < 0) return;
  m_stopping = true;
  // shutdown wakes the poll in Run; the socket is closed only after the join, so the thread never
  // polls a closed descriptor.
  shutdown(m_listen, SHUT_RDWR);
  if (m_thread.joinable()) m_thread.join();
  close(m_listen);
  m_listen = -1;
}

std::string LoopbackServer::Host() const { return LoopbackHost(m_port); }

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://" + LoopbackHost(m_port) + path;
}

std::vector<std::string> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

void LoopbackServer::Record(const std::string& request) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_requests.push_back(request);
}

void LoopbackServer::Run() {
  for (;;) {
    pollfd p = {m_listen, POLLIN, 0};
    int r = poll(&p, 1, 100);
    // The flag is checked after every poll return, the 100 ms timeout included, so Stop ends the
    // loop even when no client ever connects.
    if (m_stopping) return;
    if (r <= 0) continue;
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (m_stopping) return;
      continue;
    }
    ++m_accepted;
    // Connections are served one at a time on this thread; a slow handler delays the next accept.
    m_handler(fd);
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
        const char* tag = "\r\nContent-Length: ";
        size_t at = data.find(tag);
        // Only a Content-Length inside the header counts, and the match needs the CRLF before it
        // and this exact case.
        if (at != std::string::npos && at < end)
          bodyLength = std::strtoul(data.c_str() + at + std::strlen(tag), nullptr, 10);
        // need stays npos until the header end is seen, then becomes header plus body length: a
        // blank line found at 40 with Content-Length: 5 gives 40+4+5=49 bytes.
        need = end + 4 + bodyLength;
      }
    }
    if (need != std::string::npos && data.size() >= need) return data;
    pollfd p = {fd, POLLIN, 0};
    // On a timeout or poll error the partial data is returned, so callers see whatever arrived.
    if (poll(&p, 1, timeoutMs) <= 0) return data;
    ssize_t n = recv(fd, block, sizeof block, 0);
    if (n <= 0) return data;
    data.append(block, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, const char* data, size_t len) {
  size_t done = 0;
  while (done < len) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
    ssize_t w = send(fd, data + done, len - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    // A send of zero bytes counts as failure, so the loop cannot spin without progress.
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
  // SO_LINGER on with a zero timeout makes close send RST and drop any unsent data.
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
  fd = -1;
}

int UnusedPort() {
  int port = 0;
  int fd = BindLoopback(&port);
  if (fd >= 0) close(fd);
  // Gives 0 when no socket could be bound.
  return port;
}

std::vector<std::pair<std::string, std::string>> SplitPairs(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  // Using <= makes an empty text or a trailing '&' yield one last empty pair: "a=1&" gives (a,1)
  // then ("","").
  while (pos <= text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string::npos) amp = text.size();
    const std::string pair = text.substr(pos, amp - pos);
    const size_t eq = pair.find('=');
    // Without '=' find gives npos, so substr(0, npos) takes the whole pair as the name.
    out.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
    pos = amp + 1;
  }
  return out;
}

BoundPort::BoundPort(int backlog) {
  fd_ = BindLoopback(&port_);
  // A failing listen is not reported; the port stays bound either way.
  if (fd_ >= 0 && backlog >= 0) listen(fd_, backlog);
}
BoundPort::~BoundPort() {
  if (fd_ >= 0) close(fd_);
}

BackloggedPort::BackloggedPort() : BoundPort(-1) {
  // Backlog 0 keeps the accept queue as short as the kernel allows.
  if (fd_ < 0 || listen(fd_, 0) != 0) return;
  sockaddr_in to;
  std::memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port_));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Connections complete until the accept queue is full; the first that
  // stays pending shows that the next ones will too.
  for (int i = 0; i < 16 && !full_; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    fillers_.push_back(fd);
    // A non-blocking connect that completes at once means a queue slot was still free, so the loop
    // tries another.
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) continue;
    if (errno != EINPROGRESS) return;
    pollfd p = {fd, POLLOUT, 0};
    // poll returning 0 after 300 ms means the handshake hangs, so the queue is full; every filler
    // stays open because closing one would free its slot.
    if (poll(&p, 1, 300) == 0) full_ = true;
  }
}
BackloggedPort::~BackloggedPort() {
  for (int fd : fillers_) close(fd);
}

}  // namespace dvtest
