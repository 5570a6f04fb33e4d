/*
 * Answers the protocol tests' HTTP requests on top of dvtest::LoopbackServer. The constructor
 * hands Serve to the loopback server as its handler. Serve reads one request and records the raw
 * text only when SplitRequest finds the header's end, then answers 200 with a body from answer_.
 * requests() splits each recorded text again on every call, so only raw texts are kept.
 */
#include "tests/protocol/loopback_server.h"

namespace {

// A request as read (header, blank line, body) split into its parts; false
// when the header has no end.
bool SplitRequest(const std::string& data, RecordedRequest* req) {
  // The first CRLF CRLF ends the header. The +4 keeps that blank line in header and starts body
  // after it, so "POST / HTTP/1.0\r\n\r\nab" gives the body "ab".
  const std::size_t headerEnd = data.find("\r\n\r\n");
  if (headerEnd == std::string::npos) return false;
  req->header = data.substr(0, headerEnd + 4);
  req->requestLine = data.substr(0, data.find("\r\n"));
  req->body = data.substr(headerEnd + 4);
  return true;
}

}  // namespace

LoopbackServer::LoopbackServer(Answer answer) : answer_(std::move(answer)) {
  // The handler captures this, so answer_ must still be alive while it runs; the destructor calls
  // server_.Stop before any member goes.
  server_.Start([this](int& fd) { Serve(fd); });
}

LoopbackServer::~LoopbackServer() { server_.Stop(); }

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::vector<RecordedRequest> out;
  for (const std::string& data : server_.Requests()) {
    RecordedRequest req;
    // Every recorded text already passed SplitRequest in Serve, so its result is not checked here.
    SplitRequest(data, &req);
    out.push_back(req);
  }
  return out;
}

void LoopbackServer::Serve(int fd) {
  const std::string data = dvtest::ReadRequest(fd, 10000);
  RecordedRequest req;
  // A request without a header end gets no answer and is not recorded, so requests() holds only
  // complete requests.
  if (!SplitRequest(data, &req)) return;
  server_.Record(data);
  dvtest::WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + answer_(req));
}
