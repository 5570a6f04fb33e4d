/*
 * Serves canned HTTP answers from a loopback port for tests and also offers a loopback port that
 * refuses connections. HttpServer binds an ephemeral port, listens, and runs a background thread
 * that handles one request per connection. For each request the thread records the path target
 * under a mutex, asks the handler for an HttpAnswer and sends it as an HTTP/1.0 reply before
 * closing. RefusedPort binds a port but never listens, so connecting to it fails. SplitTarget
 * breaks a recorded target into its path and query pairs.
 */
#include "tests/installer/deploy_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace deploytest {
namespace {

// Leaving sin_port zero after the memset lets the kernel pick a free port; getsockname then reads
// back which one, so *port is only written on success and -1 means no socket.
int BindLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

void SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a peer that already closed into an error return instead of SIGPIPE; any
    // error or zero send just ends the reply early.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
  int port = 0;
  listenFd_ = BindLoopback(&port);
  // When binding or listening fails no thread starts and port_ is left untouched, so a failed
  // server simply never answers.
  if (listenFd_ >= 0 && listen(listenFd_, 16) == 0) {
    port_ = port;
    thread_ = std::thread(&HttpServer::Run, this);
  }
}

HttpServer::~HttpServer() {
  // Run polls with a 50 ms timeout, so it notices stop_ within about that long; joining before
  // closing keeps the thread from polling a closed descriptor.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
}

std::string HttpServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> HttpServer::targets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return targets_;
}

void HttpServer::Run() {
  while (!stop_) {
    pollfd p = {listenFd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request;
    char buf[4096];
    // Only the head is read, up to the blank line or 1 MiB, with 5 s allowed per read; any body is
    // ignored.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < (1u << 20)) {
      pollfd c = {fd, POLLIN, 0};
      if (poll(&c, 1, 5000) <= 0) break;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    std::string target;
    size_t sp1 = request.find(' ');
    size_t sp2 = sp1 == std::string::npos ? sp1 : request.find(' ', sp1 + 1);
    // The target is the text between the first two spaces of the request line; a malformed line
    // leaves it empty, and the empty target is still recorded and handed to the handler.
    if (sp2 != std::string::npos) target = request.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t scheme = target.find("://");
    if (scheme != std::string::npos) {
      size_t slash = target.find('/', scheme + 3);
      target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      targets_.push_back(target);
    }
    // The handler runs outside the lock, so targets() can be read while an answer is being made.
    HttpAnswer answer = handler_(target);
    std::string head = "HTTP/1.0 " + std::to_string(answer.status) + " Answer\r\n" +
                       "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n";
    SendAll(fd, head + answer.body);
    close(fd);
  }
}

// Never calling listen() is what makes connections to this port be refused.
RefusedPort::RefusedPort() { fd_ = BindLoopback(&port_); }
RefusedPort::~RefusedPort() {
  if (fd_ >= 0) close(fd_);
}
std::string RefusedPort::host() const { return "127.0.0.1:" + std::to_string(port_); }

void SplitTarget(const std::string& target, std::string* path,
                 std::vector<std::pair<std::string, std::string>>* query) {
  size_t q = target.find('?');
  *path = target.substr(0, q);
  query->clear();
  if (q == std::string::npos) return;
  std::string rest = target.substr(q + 1);
  size_t pos = 0;
  // The <= lets a trailing or lone '&' produce an empty pair: "a=1&b&" yields (a,1), (b,"") and
  // ("","").
  while (pos <= rest.size()) {
    size_t amp = rest.find('&', pos);
    if (amp == std::string::npos) amp = rest.size();
    std::string pair = rest.substr(pos, amp - pos);
    size_t eq = pair.find('=');
    query->emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
    pos = amp + 1;
  }
}

}  // namespace deploytest
