// Test support: TCP servers and ports on 127.0.0.1 for the tests of the
// transport, the requests and the pages that talk to a node.
//
// LoopbackServer listens on an ephemeral port and runs one accepting thread
// that hands each connection, one after the other, to the test's handler
// together with the connection's descriptor; the server closes the
// descriptor after the handler returns (unless the handler closed it itself
// and set it to -1). Stop (also called by the destructor) ends the thread
// and closes the listening socket; an owner whose handler uses its other
// members must call Stop before those members go. The handler runs on the
// server's thread: what it shares with the test needs a lock (Record and
// Requests have one).
//
// The free functions read one HTTP request, write whole byte strings and
// end connections; RefusingPort and SilentPort are ports whose connections
// are refused or never answered. Every server and port here stays on the
// loopback address.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dvtest {

class LoopbackServer {
 public:
  // fd: the accepted connection; set it to -1 when the handler closed it.
  using Handler = std::function<void(int& fd)>;

  LoopbackServer() = default;
  ~LoopbackServer() { Stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Listens on 127.0.0.1 with an ephemeral port; false on failure.
  bool Start(Handler handler);
  void Stop();
  int Port() const { return m_port; }
  // "127.0.0.1:<port>", the form of a node host text.
  std::string Host() const;
  // "http://127.0.0.1:<port>" + path
  std::string Url(const std::string& path) const;
  // Connections accepted so far.
  int Accepted() const { return m_accepted.load(); }
  // The requests recorded with Record, in order.
  std::vector<std::string> Requests() const;
  void Record(const std::string& request);
  // True once Stop has begun; long-running handlers poll it.
  bool Stopping() const { return m_stopping.load(); }

 private:
  void Run();

  Handler m_handler;
  int m_listen = -1;
  int m_port = 0;
  std::thread m_thread;
  std::atomic<int> m_accepted{0};
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_lock;
  std::vector<std::string> m_requests;
};

// "127.0.0.1:<port>"
std::string LoopbackHost(int port);
// A socket bound to 127.0.0.1 on an ephemeral port (not listening), its port
// in *port; -1 on failure.
int BindLoopback(int* port);

// Reads one HTTP request: up to and including the blank line, then the
// number of body bytes its Content-Length names. Stops early at end of
// stream or after timeoutMs without a byte.
std::string ReadRequest(int fd, int timeoutMs = 5000);
// Writes all of data; false when the peer went away.
bool WriteAll(int fd, const std::string& data);
bool WriteAll(int fd, const char* data, size_t len);
// Waits until the peer closes its side or pauses for timeoutMs, discarding
// whatever it sends.
void WaitPeerClose(int fd, int timeoutMs);
// Ends the connection with a reset instead of an orderly close.
void ResetConnection(int& fd);
// A port on 127.0.0.1 that nothing listens on (bound, then released).
int UnusedPort();

// "a=1&b=&c" split into its (name, value) pairs in order, without decoding
// (a pair without '=' has an empty value).
std::vector<std::pair<std::string, std::string>> SplitPairs(const std::string& text);

// A loopback port bound for the life of the object, so that no one else
// takes it; the three kinds below differ in what listens on it.
class BoundPort {
 public:
  BoundPort(const BoundPort&) = delete;
  BoundPort& operator=(const BoundPort&) = delete;
  int port() const { return port_; }
  std::string host() const { return LoopbackHost(port_); }

 protected:
  // Binds the port, then listens with `backlog` unless it is negative.
  explicit BoundPort(int backlog);
  ~BoundPort();

  int fd_ = -1;
  int port_ = 0;
};

// A loopback port on which nothing listens: the socket is bound (so no one
// else takes the port) but never listens, so connections are refused.
class RefusingPort : public BoundPort {
 public:
  RefusingPort() : BoundPort(-1) {}
};

// A loopback port that takes connections (the kernel completes them) but
// never reads or answers: a client waits until its own time-out.
class SilentPort : public BoundPort {
 public:
  SilentPort() : BoundPort(16) {}
};

// A loopback port whose listener never accepts and whose accept queue is
// full: the kernel drops further connection requests, so a connect to it
// never completes (the client's own connect timeout ends it).
class BackloggedPort : public BoundPort {
 public:
  BackloggedPort();
  ~BackloggedPort();
  // True when a connection request was seen to hang while setting up.
  bool full() const { return full_; }

 private:
  bool full_ = false;
  std::vector<int> fillers_;
};

}  // namespace dvtest
