// A small HTTP server on a loopback port for the protocol tests.
//
// It accepts connections on 127.0.0.1 (an ephemeral port), reads one request
// (header and the body its Content-Length announces), records it, writes
// "HTTP/1.0 200 OK", a blank line and the body that the answer function
// chooses, and closes the connection. The destructor stops it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

  int port() const { return port_; }
  // "127.0.0.1:<port>", the form a node host text takes.
  std::string host() const;
  std::vector<RecordedRequest> requests() const;

 private:
  void Run();

  Answer answer_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

// A loopback port on which nothing listens: the socket is bound (so no one
// else takes the port) but never listens, so connections are refused.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }
  std::string host() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port that takes connections (the kernel completes them) but
// never reads or answers: a client waits until its own time-out.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return port_; }
  std::string host() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};
