// HttpConnection: the request texts, connecting (directly, through a proxy,
// through a CONNECT tunnel) and moving the bytes.
#include "net/http_connection.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/host_address.h"
#include "net/plain_channel.h"
#include "net/tls_channel.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/strings.h"

namespace {
// Both formats end with an optional extra header line (always empty here),
// so the header closes with the blank line right after "Pragma: no-cache".
const char kGetFormat[] =
    "GET %s HTTP/1.0\r\n"
    "User-Agent: Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.8.1.3) Gecko/20061201 "
    "Firefox/2.0.0.3 (Ubuntu-feisty)\r\n"
    "Accept: */*\r\n"
    "Host: %s\r\n"
    "Connection: close\r\n"
    "Pragma: no-cache\r\n"
    "%s\r\n";

const char kPostFormat[] =
    "POST %s HTTP/1.0\r\n"
    "Accept: */*\r\n"
    "Accept-Language: es\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n"
    "Proxy-Connection: close\r\n"
    "Connection: close\r\n"
    "User-Agent: Mozilla/5.0 (X11; U; Linux i686; es-ES; rv:1.8.1.1) Gecko/20060601 "
    "Firefox/2.0.0.1 (Ubuntu-edgy)\r\n"
    "Host: %s\r\n"
    "Content-Length: %lu\r\n"
    "Cache-Control: no-cache\r\n"
    "Pragma: no-cache\r\n"
    "%s\r\n";

constexpr size_t kRequestBlock = 2048;
constexpr unsigned kDefaultConnectTimeoutMs = 15000;
constexpr size_t kReadBlock = 64u << 10;

char* CopyText(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

// Waits until fd is ready for `events` or the time reaches `until`.
// Returns 1 when ready, 0 when the time is up, -1 on a poll failure.
int WaitReady(int fd, short events, long long until) {
  for (;;) {
    long long left = until - MonotonicMs();
    if (left <= 0) return 0;
    pollfd p = {fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) return -1;
  }
}

// The channel over the connected socket: plain for http, TLS for https
// under the target's TLS client (without one, a client of the default
// policy for this connection) and the target's pin (else the policy's).
// Null with *error (a kChannel* code) when it cannot be made.
std::unique_ptr<ByteChannel> OpenChannel(int fd, const RequestTarget& target, int* error) {
  if (!target.https) return NewPlainChannel(fd);
  const std::shared_ptr<TlsClient> tls = target.tls ? target.tls : NewTlsClient();
  return tls->NewChannel(fd, target.host.c_str(), target.port, error,
                         target.hasPin ? target.pin : nullptr);
}

// "HTTP/<version> <3 digits>" at the start of text: the code, else -1.
int ProxyStatus(const std::string& text) {
  if (text.compare(0, 5, "HTTP/") != 0) return -1;
  const size_t space = text.find(' ');
  if (space == std::string::npos || space + 4 > text.size()) return -1;
  int code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    code = code * 10 + (text[i] - '0');
  }
  return code;
}

// The error number of a channel that could not be set up; any failure of
// the handshake other than an unverified server is a TLS failure.
int ChannelError(int code) {
  switch (code) {
    case kChannelUntrusted: return HC_ERR_UNTRUSTED;
    case kChannelNoCaStore: return HC_ERR_NOCASTORE;
    default: return HC_ERR_TLS;
  }
}
}  // namespace

HttpConnection::HttpConnection()
    : m_state(HC_IDLE), m_requestKind(HC_GET), m_error(0), m_host(nullptr), m_url(nullptr),
      m_port(0), m_fd(-1), m_outgoingSent(0), m_readWants(POLLIN), m_writeWants(POLLOUT),
      m_linkError(0), m_connectTimeoutMs(kDefaultConnectTimeoutMs),
      m_readBlock(static_cast<unsigned char*>(malloc(kReadBlock))) {}

HttpConnection::~HttpConnection() {
  Close();
  xclrstr(&m_host);
  xclrstr(&m_url);
  free(m_readBlock);
}

void HttpConnection::SetConnectTimeout(unsigned ms) {
  m_connectTimeoutMs = ms ? ms : kDefaultConnectTimeoutMs;
}

void HttpConnection::Close() {
  m_channel.reset();
  m_outgoing.clear();
  m_outgoingSent = 0;
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
}

int HttpConnection::Disconnect() {
  if (m_fd < 0) return -1;
  m_channel.reset();
  const int rc = close(m_fd);
  m_fd = -1;
  Close();  // drops what is still queued of the request
  m_state = HC_IDLE;
  return rc;
}

bool HttpConnection::StartGet(const char* url) {
  m_requestKind = HC_GET;
  return StartUrl(url);
}

bool HttpConnection::StartPost(const char* url, const char* body) {
  return TakeBody(body) && StartUrl(url);
}

bool HttpConnection::StartGet(const RequestTarget& target, const std::string& path) {
  m_requestKind = HC_GET;
  return Start(target, target.Url(path).c_str());
}

bool HttpConnection::StartPost(const RequestTarget& target, const std::string& path,
                                const char* body) {
  return TakeBody(body) && Start(target, target.Url(path).c_str());
}

bool HttpConnection::TakeBody(const char* body) {
  m_requestKind = HC_POST;
  m_postBody.Resize(0);
  if (body != nullptr && !m_postBody.Add(body)) {
    m_error = GS_ERR_BUFFER;
    return false;
  }
  return true;
}

bool HttpConnection::Open() {
  const bool tls = m_target.https;
  const long long until = MonotonicMs() + m_connectTimeoutMs;
  const ProxyEndpoint& proxy = m_target.proxy;
  const bool viaProxy = proxy.Set();
  const char* host = viaProxy ? proxy.host.c_str() : m_host;
  const int port = viaProxy ? proxy.port : m_port;
  if (viaProxy)
    Log("Proxy %s (%s) for %s:%d", m_proxyUsed.c_str(), m_target.proxySource.c_str(), m_host,
        m_port);
  in_addr address;
  if (!ResolveHostAddress(host, &address)) {
    if (viaProxy) Log("Proxy %s: its name does not resolve", m_proxyUsed.c_str());
    m_error = viaProxy ? static_cast<int>(HC_ERR_PROXY) : static_cast<int>(GS_ERR_HOSTNOTFOUND);
    return false;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    m_error = SocketErrorFromErrno(errno);
    return false;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr = address;
  int error = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      error = SocketErrorFromErrno(errno);
    } else {
      int ready = WaitReady(fd, POLLOUT, until);
      socklen_t len = sizeof error;
      if (ready == 0) {
        error = GS_ERR_ETIMEDOUT;
      } else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
        error = SocketErrorFromErrno(errno);
      } else if (error != 0) {
        error = SocketErrorFromErrno(error);
      }
    }
  }
  if (error != 0) {
    close(fd);
    if (viaProxy) Log("Proxy %s could not be reached (error %d)", m_proxyUsed.c_str(), error);
    m_error = viaProxy ? HC_ERR_PROXY : error;
    return false;
  }
  m_fd = fd;
  if (viaProxy && tls && !OpenTunnel(until)) {
    Close();
    return false;
  }

  return OpenChannelAndHandshake(until);
}

bool HttpConnection::OpenChannelAndHandshake(long long until) {
  int channelError = kChannelTlsFailed;
  m_channel = OpenChannel(m_fd, m_target, &channelError);
  if (!m_channel) {
    Close();
    m_error = ChannelError(channelError);
    return false;
  }
  for (;;) {
    int rc = m_channel->Handshake();
    if (rc == kChannelOk) break;
    short events = rc == kChannelWantRead ? POLLIN : rc == kChannelWantWrite ? POLLOUT : 0;
    if (events == 0) {
      Close();
      m_error = ChannelError(rc);
      return false;
    }
    int ready = WaitReady(m_fd, events, until);
    if (ready <= 0) {
      Close();
      m_error = ready == 0 ? GS_ERR_ETIMEDOUT : SocketErrorFromErrno(errno);
      return false;
    }
  }
  return true;
}

bool HttpConnection::OpenTunnel(long long until) {
  const std::string target = std::string(m_host) + ":" + std::to_string(m_port);
  std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  const std::string authorization = ProxyAuthorization(m_target.proxy);
  if (!authorization.empty()) request += "Proxy-Authorization: " + authorization + "\r\n";
  request += "\r\n";
  size_t sent = 0;
  std::string answer;
  bool failed = false;
  while (!failed) {
    const bool writing = sent < request.size();
    const int ready = WaitReady(m_fd, writing ? POLLOUT : POLLIN, until);
    if (ready <= 0) {
      Log("Proxy %s: no answer to CONNECT %s in time", m_proxyUsed.c_str(), target.c_str());
      failed = true;
      break;
    }
    if (writing) {
      const ssize_t n = send(m_fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) failed = true;
      continue;
    }
    char block[1024];
    const ssize_t n = recv(m_fd, block, sizeof block, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      Log("Proxy %s closed the connection without answering CONNECT %s", m_proxyUsed.c_str(),
          target.c_str());
      failed = true;
      break;
    }
    answer.append(block, static_cast<size_t>(n));
    const size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (answer.size() > 16384) failed = true;
      continue;
    }
    const int status = ProxyStatus(answer);
    // The tunnel carries nothing before the client's first TLS record.
    if (status >= 200 && status <= 299 && end + 4 == answer.size()) {
      Log("Proxy %s: tunnel to %s open", m_proxyUsed.c_str(), target.c_str());
      return true;
    }
    Log("Proxy %s refused the tunnel to %s (status %d)", m_proxyUsed.c_str(), target.c_str(),
        status);
    failed = true;
  }
  m_error = HC_ERR_PROXY;
  return false;
}

bool HttpConnection::StartUrl(const char* url) {
  // A caller's URL is read here, once.
  RequestTarget target;
  if (url == nullptr || !ParseRequestUrl(url, &target)) {
    m_error = m_state != HC_IDLE ? HC_ERR_STATE : HC_ERR_PARAM;
    return false;
  }
  target.tls = m_urlTls;
  return Start(target, url);
}

bool HttpConnection::Start(const RequestTarget& target, const char* url) {
  if (m_state != HC_IDLE) {
    m_error = HC_ERR_STATE;
    return false;
  }
  xclrstr(&m_host);
  xclrstr(&m_url);
  if (!target.Valid()) {
    m_error = HC_ERR_PARAM;
    return false;
  }
  m_target = target;
  m_host = CopyText(target.host.c_str());
  m_url = CopyText(url);
  m_port = target.port;
  m_proxyUsed = target.proxy.Set() ? target.proxy.Describe() : std::string();

  m_error = 0;
  m_linkError = 0;
  m_readWants = POLLIN;
  m_writeWants = POLLOUT;
  m_state = HC_NEGOTIATING;
  if (!Open()) {
    m_state = HC_IDLE;
    return false;
  }
  m_state = HC_ESTABLISHED;
  if (!ComposeRequest()) {
    int error = m_error;
    Disconnect();
    m_error = error;
    return false;
  }
  m_error = 0;
  return true;
}

bool HttpConnection::ComposeRequest() {
  if (m_url == nullptr || m_host == nullptr) {
    m_error = HC_ERR_PARAM;
    return false;
  }
  bool post = m_requestKind == HC_POST;
  unsigned long bodyLength = post ? m_postBody.size() : 0;
  // The extra header line: the proxy's credentials on a plain request that
  // goes through a proxy (a tunnelled one gave them to CONNECT), else none.
  std::string extra;
  if (ProxyAnswers() && !m_target.proxy.credentials.empty())
    extra = "Proxy-Authorization: " + ProxyAuthorization(m_target.proxy) + "\r\n";
  const char* x = extra.c_str();
  int headerLength = post ? snprintf(nullptr, 0, kPostFormat, m_url, m_host, bodyLength, x)
                          : snprintf(nullptr, 0, kGetFormat, m_url, m_host, x);
  if (headerLength < 0) {
    m_error = HC_ERR_PARAM;
    return false;
  }
  // The usual request fits the 2,048-byte block; a longer one is composed
  // whole all the same, never cut.
  size_t total = static_cast<size_t>(headerLength) + bodyLength;
  m_outgoing.reserve(total + 1 > kRequestBlock ? total + 1 : kRequestBlock);
  m_outgoing.resize(static_cast<size_t>(headerLength) + 1);
  if (post)
    snprintf(&m_outgoing[0], m_outgoing.size(), kPostFormat, m_url, m_host, bodyLength, x);
  else
    snprintf(&m_outgoing[0], m_outgoing.size(), kGetFormat, m_url, m_host, x);
  m_outgoing.resize(static_cast<size_t>(headerLength));
  if (bodyLength > 0) m_outgoing.append(m_postBody.data(), bodyLength);
  m_outgoingSent = 0;
  return true;
}

int HttpConnection::Pump(int waitMs, ResponseBlock* received) {
  *received = ResponseBlock();
  if (m_fd < 0 || !m_channel) return HC_PUMP_CLOSED;
  if (m_readBlock == nullptr) {
    m_linkError = GS_ERR_BUFFER;
    Disconnect();
    return HC_PUMP_FAILED;
  }
  const bool writing = m_outgoingSent < m_outgoing.size();
  if (!writing) {
    // While the response streams in, the bytes are usually there already:
    // read first and wait only when there is nothing.
    int rc = ReadOnce(received);
    if (rc != HC_PUMP_QUIET) return rc;
  }
  pollfd p = {m_fd, static_cast<short>(m_readWants | (writing ? m_writeWants : 0)), 0};
  int r = poll(&p, 1, waitMs < 0 ? 0 : waitMs);
  if (r < 0 && errno != EINTR) {
    m_linkError = SocketErrorFromErrno(errno);
    Disconnect();
    return HC_PUMP_FAILED;
  }
  if (r <= 0) return HC_PUMP_QUIET;

  bool moved = false;
  if (writing) {
    long n = m_channel->Write(reinterpret_cast<const unsigned char*>(m_outgoing.data()) +
                                  m_outgoingSent,
                              m_outgoing.size() - m_outgoingSent);
    if (n > 0) {
      m_outgoingSent += static_cast<size_t>(n);
      m_writeWants = POLLOUT;
      moved = true;
    } else if (n == kChannelWantRead || n == kChannelWantWrite) {
      m_writeWants = n == kChannelWantRead ? POLLIN : POLLOUT;
    } else {
      // A server that answered and closed without reading the whole request
      // makes the write fail; what it sent is still to be read, so only the
      // writing stops and the read below decides.
      m_outgoing.clear();
      m_outgoingSent = 0;
      m_linkError = GS_ERR_ECONNRESET;
    }
  }

  int rc = ReadOnce(received);
  // After a failed write, nothing to read yet means waiting for the read
  // side to end the exchange in a later call.
  return rc == HC_PUMP_QUIET && moved ? HC_PUMP_PROGRESS : rc;
}

int HttpConnection::ReadOnce(ResponseBlock* received) {
  long n = m_channel->Read(m_readBlock, kReadBlock);
  if (n > 0) {
    m_readWants = POLLIN;
    received->data = reinterpret_cast<const char*>(m_readBlock);
    received->len = n;
    return HC_PUMP_PROGRESS;
  }
  if (n == 0) {
    Disconnect();
    return m_linkError != 0 ? HC_PUMP_FAILED : HC_PUMP_CLOSED;
  }
  if (n == kChannelWantRead || n == kChannelWantWrite) {
    m_readWants = n == kChannelWantRead ? POLLIN : POLLOUT;
    return HC_PUMP_QUIET;
  }
  m_linkError = GS_ERR_ECONNRESET;
  Disconnect();
  return HC_PUMP_FAILED;
}
