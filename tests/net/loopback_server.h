// LoopbackServer: a small TCP server on 127.0.0.1 for the transport tests.
//
// Start binds an ephemeral port and runs one accepting thread that hands each
// connection, one after the other, to the test's handler together with the
// connection's descriptor; the server closes the descriptor after the
// handler returns (unless the handler closed it itself and set it to -1).
// Stop (also called by the destructor) ends the thread and closes the
// listening socket; an owner whose handler uses its other members must call
// Stop before those members go. Helpers read one HTTP
// request (header, then as many body bytes as Content-Length says) and write
// whole byte strings.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  // "http://127.0.0.1:<port>" + path
  std::string Url(const std::string& path) const;
  // Connections accepted so far.
  int Accepted() const { return m_accepted.load(); }
  // The requests recorded with Record, in order.
  std::vector<std::string> Requests();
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
  std::mutex m_lock;
  std::vector<std::string> m_requests;
};

// Reads one HTTP request: up to and including the blank line, then the
// number of body bytes its Content-Length names. Stops early at end of
// stream or after timeoutMs without a byte.
std::string ReadRequest(int fd, int timeoutMs = 5000);
// Writes all of data; false when the peer went away.
bool WriteAll(int fd, const std::string& data);
bool WriteAll(int fd, const char* data, size_t len);
// Waits until the peer closes its side (or timeoutMs passes), discarding
// whatever it sends.
void WaitPeerClose(int fd, int timeoutMs);
// Ends the connection with a reset instead of an orderly close.
void ResetConnection(int& fd);
// A port on 127.0.0.1 that nothing listens on (bound, then released).
int UnusedPort();
// Hex dump of the first difference between two byte strings, for messages.
std::string DescribeDifference(const std::string& expected, const std::string& actual);
// Number of entries in /proc/self/fd and /proc/self/task.
int CountOpenDescriptors();
int CountThreads();
