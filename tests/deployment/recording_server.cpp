/*
 * Each connection the loopback server accepts runs Serve, which reads one request within 5000 ms,
 * cuts its target down to path and query, records that target, lets the handler choose the answer
 * and writes it as an HTTP/1.0 reply with a Content-Length header. SplitTarget takes a recorded
 * target apart for the tests.
 */
#include "tests/deployment/recording_server.h"

namespace deploytest {

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
  ok_ = server_.Start([this](int& fd) { Serve(fd); });
}

HttpServer::~HttpServer() { server_.Stop(); }

std::string HttpServer::host() const { return server_.Host(); }

std::vector<std::string> HttpServer::targets() const { return server_.Requests(); }

void HttpServer::Serve(int fd) {
  const std::string request = dvtest::ReadRequest(fd, 5000);
  std::string target;
  size_t sp1 = request.find(' ');
  size_t sp2 = sp1 == std::string::npos ? sp1 : request.find(' ', sp1 + 1);
  // The target lies between the first two spaces: for "GET /a?b HTTP/1.0", sp1 is 3 and sp2 is 8,
  // giving "/a?b". If either space is missing, the target stays empty.
  if (sp2 != std::string::npos) target = request.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t scheme = target.find("://");
  if (scheme != std::string::npos) {
    size_t slash = target.find('/', scheme + 3);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  server_.Record(target);
  HttpAnswer answer = handler_(target);
  std::string head = "HTTP/1.0 " + std::to_string(answer.status) + " Answer\r\n" +
                     "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n";
  dvtest::WriteAll(fd, head + answer.body);
}

void SplitTarget(const std::string& target, std::string* path,
                 std::vector<std::pair<std::string, std::string>>* query) {
  size_t q = target.find('?');
  *path = target.substr(0, q);
  query->clear();
  if (q == std::string::npos) return;
  *query = dvtest::SplitPairs(target.substr(q + 1));
}

}  // namespace deploytest
