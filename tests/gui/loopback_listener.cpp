#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackListener::LoopbackListener() {
  m_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (m_fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_fd, 16) != 0 ||
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(m_fd);
    m_fd = -1;
    return;
  }
  m_port = ntohs(addr.sin_port);
  m_thread = std::thread([this] { Run(); });
}

LoopbackListener::~LoopbackListener() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_fd >= 0) close(m_fd);
}

std::string LoopbackListener::HostText() const { return "127.0.0.1:" + std::to_string(m_port); }

void LoopbackListener::Run() {
  while (!m_stop) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int c = accept(m_fd, nullptr, nullptr);
    if (c < 0) continue;
    ++m_connections;
    // Take the request (until the client pauses or closes), answer nothing.
    char buf[4096];
    for (;;) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 100) <= 0 || read(c, buf, sizeof buf) <= 0) break;
    }
    close(c);
  }
}
