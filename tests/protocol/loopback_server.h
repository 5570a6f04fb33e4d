// A small HTTP server on a loopback port for the protocol tests, built on
// dvtest::LoopbackServer (tests/support/loopback.h).
//
// It accepts connections on 127.0.0.1 (an ephemeral port), reads one request
// (header and the body its Content-Length announces), records it (with the
// loopback server's Record; requests() splits each into its parts), writes
// "HTTP/1.0 200 OK", a blank line and the body that the answer function
// chooses, and closes the connection. The answer function runs on the
// server's thread. The destructor stops it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/loopback.h"

struct RecordedRequest {
  std::string requestLine;  // "POST http://... HTTP/1.0"
  std::string header;       // the whole header, request line included
  std::string body;
};

class LoopbackServer {
 public:
  // Chooses the answer body for a request.
  using Answer = std::function<std::string(const RecordedRequest&)>;

  explicit LoopbackServer(Answer answer);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return server_.Port(); }
  // "127.0.0.1:<port>", the form a node host text takes.
  std::string host() const { return server_.Host(); }
  std::vector<RecordedRequest> requests() const;

 private:
  void Serve(int fd);

  Answer answer_;
  dvtest::LoopbackServer server_;  // last: stopped before the members above go
};

// Ports whose connections are refused, or taken and never answered.
using dvtest::RefusingPort;
using dvtest::SilentPort;
