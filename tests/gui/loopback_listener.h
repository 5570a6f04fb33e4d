// A TCP listener on 127.0.0.1 (ephemeral port) that accepts connections,
// counts them, reads what the client sends until it pauses, and closes the
// connection without answering: a node that takes requests but never
// answers them. Tests point the node host at it to see whether a page sent a
// request, and to make a request fail without a server message. Built on
// dvtest::LoopbackServer (tests/support/loopback.h).
#pragma once

#include <string>

#include "tests/support/loopback.h"

class LoopbackListener {
 public:
  LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool Ok() const { return m_ok; }
  int Port() const { return m_server.Port(); }
  // "127.0.0.1:<port>", the form of a node host text.
  std::string HostText() const { return m_server.Host(); }
  int Connections() const { return m_server.Accepted(); }

 private:
  dvtest::LoopbackServer m_server;
  bool m_ok = false;
};
