#include "tests/gui/loopback_listener.h"

LoopbackListener::LoopbackListener() {
  // Take the request (until the client pauses or closes), answer nothing.
  m_ok = m_server.Start([](int& fd) { dvtest::WaitPeerClose(fd, 100); });
}
