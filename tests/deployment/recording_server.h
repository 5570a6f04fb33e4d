// Test support: a small HTTP/1.0 server on a loopback port that records the
// target of every request (with the loopback server's Record) and answers with what the handler chooses, then
// closes the connection. Started by the constructor on an ephemeral port of
// 127.0.0.1, stopped by the destructor; built on dvtest::LoopbackServer
// (tests/support/loopback.h), whose thread runs the handler.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/loopback.h"

namespace deploytest {

struct HttpAnswer {
  int status = 200;
  std::string body;
};

class HttpServer {
 public:
  // Gets the request target ("/path?query", the scheme and host removed when
  // the client sent an absolute URL).
  using Handler = std::function<HttpAnswer(const std::string& target)>;

  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool ok() const { return ok_; }
  // "127.0.0.1:<port>", the form of a node host text.
  std::string host() const;
  std::vector<std::string> targets() const;

 private:
  void Serve(int fd);

  Handler handler_;
  bool ok_ = false;
  dvtest::LoopbackServer server_;  // last: stopped before the members above go
};

// A loopback port on which nothing listens: connections are refused.
using RefusedPort = dvtest::RefusingPort;

// Splits "path?query" into its path and its name=value pairs (no decoding).
void SplitTarget(const std::string& target, std::string* path,
                 std::vector<std::pair<std::string, std::string>>* query);

}  // namespace deploytest
