#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

int BindLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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

bool ReadRequest(int fd, RecordedRequest* req) {
  std::string data;
  char buf[4096];
  std::size_t headerEnd = std::string::npos;
  std::size_t want = 0;
  for (;;) {
    if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + want) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (headerEnd == std::string::npos) {
      headerEnd = data.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        const std::size_t cl = data.find("Content-Length: ");
        if (cl != std::string::npos && cl < headerEnd)
          want = std::strtoul(data.c_str() + cl + 16, nullptr, 10);
      }
    }
  }
  if (headerEnd == std::string::npos) return false;
  req->header = data.substr(0, headerEnd + 4);
  req->requestLine = data.substr(0, data.find("\r\n"));
  req->body = data.substr(headerEnd + 4);
  return true;
}

void WriteAll(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

LoopbackServer::LoopbackServer(Answer answer) : answer_(std::move(answer)) {
  listenFd_ = BindLoopback(&port_);
  if (listenFd_ >= 0 && listen(listenFd_, 16) == 0) thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
}

std::string LoopbackServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LoopbackServer::Run() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    RecordedRequest req;
    if (ReadRequest(fd, &req)) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(req);
      }
      WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + answer_(req));
    }
    close(fd);
  }
}

RefusingPort::RefusingPort() { fd_ = BindLoopback(&port_); }
RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}
std::string RefusingPort::host() const { return "127.0.0.1:" + std::to_string(port_); }

SilentPort::SilentPort() {
  fd_ = BindLoopback(&port_);
  if (fd_ >= 0) listen(fd_, 16);
}
SilentPort::~SilentPort() {
  if (fd_ >= 0) close(fd_);
}
std::string SilentPort::host() const { return "127.0.0.1:" + std::to_string(port_); }
