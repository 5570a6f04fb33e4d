// A TCP listener on 127.0.0.1 (ephemeral port) that accepts connections,
// counts them, reads what the client sends until it pauses, and closes the
// connection without answering: a node that takes requests but never
// answers them. Tests point the node host at it to see whether a page sent a
// request, and to make a request fail without a server message.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool Ok() const { return m_fd >= 0; }
  int Port() const { return m_port; }
  // "127.0.0.1:<port>", the form of a node host text.
  std::string HostText() const;
  int Connections() const { return m_connections.load(); }

 private:
  void Run();

  int m_fd = -1;
  int m_port = 0;
  std::atomic<int> m_connections{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};
