#include "tests/protocol/loopback_server.h"

LoopbackServer::LoopbackServer(Answer answer) : answer_(std::move(answer)) {
  server_.Start([this](int& fd) { Serve(fd); });
}

LoopbackServer::~LoopbackServer() { server_.Stop(); }

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LoopbackServer::Serve(int fd) {
  const std::string data = dvtest::ReadRequest(fd, 10000);
  const std::size_t headerEnd = data.find("\r\n\r\n");
  if (headerEnd == std::string::npos) return;
  RecordedRequest req;
  req.header = data.substr(0, headerEnd + 4);
  req.requestLine = data.substr(0, data.find("\r\n"));
  req.body = data.substr(headerEnd + 4);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(req);
  }
  dvtest::WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + answer_(req));
}
