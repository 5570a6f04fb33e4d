// HttpClient: blocking GET and POST over its HttpConnection, driven with poll.
#include "net/download.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "util/clock.h"
#include "util/log.h"

namespace {
constexpr unsigned kDefaultWaitPeriodMs = 30000;
// The header of any answer; more is no answer of this server.
constexpr uint32_t kHeaderCap = 16u << 10;

// "HTTP/<digits>.<digits> <3 digits>" at the start of the answer; the code,
// or -1 when the answer does not begin with a status line.
int StatusCode(const char* text, uint32_t len) {
  const char* end = text + len;
  const char* p = text;
  if (len < 5 || strncmp(p, "HTTP/", 5) != 0) return -1;
  p += 5;
  auto digits = [&]() {
    const char* from = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    return p > from;
  };
  if (!digits() || p >= end || *p != '.') return -1;
  ++p;
  if (!digits() || p >= end || *p != ' ') return -1;
  ++p;
  if (end - p < 3) return -1;
  int code = 0;
  for (int i = 0; i < 3; ++i, ++p) {
    if (*p < '0' || *p > '9') return -1;
    code = code * 10 + (*p - '0');
  }
  if (p < end && *p >= '0' && *p <= '9') return -1;
  return code;
}

// What the header says of the body's length: nothing, one length, or a
// Content-Length that cannot frame the body.
struct BodyLength {
  enum Kind { kNone, kAnnounced, kMalformed } kind = kNone;
  int64_t value = -1;  // kAnnounced: the length
};

// The Content-Length of the header. A field's value must be one plain
// decimal number (digits only, optional blanks around them) that fits in 63
// bits; and the header may name it only once. Anything else (a sign, a
// list such as "1000, 1000", an empty value, too many digits, a name with
// blanks before its colon, a second Content-Length field, even one with the
// same value) is kMalformed: the body's end would be a guess, and the
// answer is refused rather than read to the end of the connection.
BodyLength ContentLength(const char* header, uint32_t len) {
  static const char kName[] = "\r\ncontent-length";
  const size_t nameLen = sizeof kName - 1;
  BodyLength found;
  for (uint32_t i = 0; i + nameLen <= len; ++i) {
    if (strncasecmp(header + i, kName, nameLen) != 0) continue;
    uint32_t p = static_cast<uint32_t>(i + nameLen);
    // A longer name ("Content-Length-Note") is another field; blanks
    // between the name and its colon make the field malformed.
    const bool blanks = p < len && (header[p] == ' ' || header[p] == '\t');
    while (p < len && (header[p] == ' ' || header[p] == '\t')) ++p;
    if (p >= len || header[p] != ':') continue;
    if (blanks || found.kind != BodyLength::kNone) return BodyLength{BodyLength::kMalformed, -1};
    ++p;
    while (p < len && (header[p] == ' ' || header[p] == '\t')) ++p;
    const uint32_t from = p;
    int64_t value = 0;
    bool overflow = false;
    while (p < len && header[p] >= '0' && header[p] <= '9') {
      const int digit = header[p++] - '0';
      if (value > (INT64_MAX - digit) / 10) overflow = true;
      else value = value * 10 + digit;
    }
    while (p < len && (header[p] == ' ' || header[p] == '\t')) ++p;
    if (p == from || overflow || p >= len || header[p] != '\r')
      return BodyLength{BodyLength::kMalformed, -1};
    found = BodyLength{BodyLength::kAnnounced, value};
    i = p - 1;  // the next field's line break is at p
  }
  return found;
}

// The result of an answer whose status is not 2xx: a server that is busy or
// failing (5xx, 429 Too Many Requests) is no refusal.
int StatusFailure(int status) {
  return status == 429 || (status >= 500 && status <= 599) ? DL_SERVER_BUSY : DL_HTTP_STATUS;
}

int StartFailure(int error) {
  switch (error) {
    case GS_ERR_ETIMEDOUT: return DL_CONNECT_TIMEOUT;
    case HC_ERR_TLS: return DL_TLS_FAILED;
    case HC_ERR_UNTRUSTED: return DL_UNTRUSTED;
    case HC_ERR_NOCASTORE: return DL_NO_CA_STORE;
    case HC_ERR_PROXY: return DL_PROXY_REFUSED;
    default: return DL_NOCONNECT;
  }
}
}  // namespace

DownloadLimits DefaultDownloadLimits() {
  DownloadLimits limits;
  limits.connectTimeoutMs = 15000;
  limits.requestDeadlineMs = 120000;
  limits.answerCap = 64u << 10;
  limits.packageCap = 256u << 20;
  limits.minBytesPerPeriod = 4096;
  return limits;
}

HttpClient::HttpClient() : HttpClient(kDefaultWaitPeriodMs) {}

HttpClient::HttpClient(unsigned waitPeriodMs)
    : m_mode(kToBuffer),
      m_headerDone(false),
      m_bodyOffset(0),
      m_bodyBytes(0),
      m_contentLength(-1),
      m_failure(DL_OK),
      m_received(0),
      m_cap(0),
      m_partPath(nullptr),
      m_fd(-1),
      m_hashing(false),
      m_progressHook(nullptr),
      m_progressContext(nullptr),
      m_waitPeriodMs(waitPeriodMs ? waitPeriodMs : kDefaultWaitPeriodMs),
      m_limits(DefaultDownloadLimits()) {}

HttpClient::~HttpClient() {
  if (m_fd >= 0) close(m_fd);
}

void HttpClient::SetProgressHook(ProgressHook hook, void* context) {
  m_progressHook = hook;
  m_progressContext = context;
}

void HttpClient::SetUrlTlsClient(std::shared_ptr<TlsClient> tls) {
  m_connection.SetUrlTlsClient(std::move(tls));
}

void HttpClient::SetLimits(const DownloadLimits& limits) {
  m_limits = limits;
  m_connection.SetConnectTimeout(limits.connectTimeoutMs);
}

void HttpClient::Fail(int result) {
  if (m_failure == DL_OK) m_failure = result;
}

int HttpClient::TakeHeader(uint32_t headerEnd) {
  int status = StatusCode(m_response.data(), headerEnd);
  if (status < 200 || status > 299) {
    Log("HTTP answer status %d: not a success", status);
    // A plain request through a proxy: the proxy's own refusal (inside a
    // CONNECT tunnel the status is the server's).
    if (m_connection.ProxyAnswers() && (status == 407 || status == 403)) return DL_PROXY_REFUSED;
    return StatusFailure(status);
  }
  const BodyLength length = ContentLength(m_response.data(), headerEnd);
  if (length.kind == BodyLength::kMalformed) {
    Log("HTTP answer with a malformed or repeated Content-Length: refused");
    return DL_BAD_ANSWER;
  }
  m_contentLength = length.value;
  // An answer that announces more than it may carry is refused before its
  // body is read.
  if (m_contentLength > static_cast<int64_t>(m_cap)) return DL_TOO_LARGE;
  if (m_mode == kToFile) {
    m_fd = open(m_partPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) {
      Log("Cannot create %s (%s)", m_partPath, std::strerror(errno));
      return DL_WRITEFAILED;
    }
  }
  return DL_OK;
}

void HttpClient::TakeBody(const char* data, uint32_t len) {
  // An announced body ends at its length; what a server sends beyond it is
  // no part of the answer.
  if (m_contentLength >= 0 && m_bodyBytes + len > static_cast<uint64_t>(m_contentLength))
    len = static_cast<uint32_t>(static_cast<uint64_t>(m_contentLength) - m_bodyBytes);
  if (len == 0 || m_failure != DL_OK) return;
  if (m_bodyBytes + len > m_cap) {
    Fail(DL_TOO_LARGE);
    return;
  }
  m_bodyBytes += len;
  if (m_mode == kToBuffer) {
    if (!m_response.Add(data, len)) Fail(DL_NOMEMORY);
    return;
  }
  if (m_hashing) m_sha.Update(reinterpret_cast<const unsigned char*>(data), len);
  size_t written = 0;
  while (written < len) {
    ssize_t w = write(m_fd, data + written, len - written);
    if (w > 0) {
      written += static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      Log("Writing %s failed (%s)", m_partPath, w < 0 ? std::strerror(errno) : "no room");
      Fail(DL_WRITEFAILED);
      return;
    }
  }
}

void HttpClient::TakeResponse(const char* data, long len) {
  if (len <= 0) return;
  m_received += len;
  uint32_t n = static_cast<uint32_t>(len);
  if (m_failure == DL_OK) {
    if (m_headerDone) {
      TakeBody(data, n);
    } else {
      // The header is collected in m_response; the search for its end starts
      // a little before the new bytes, so that a blank line split between
      // two blocks is found.
      uint32_t from = m_response.size() > 3 ? m_response.size() - 3 : 0;
      uint32_t room = kHeaderCap + 4 - m_response.size();
      uint32_t take = n < room ? n : room;
      if (!m_response.Add(data, take)) {
        Fail(DL_NOMEMORY);
      } else {
        const char* blank = static_cast<const char*>(
            memmem(m_response.data() + from, m_response.size() - from, "\r\n\r\n", 4));
        if (blank != nullptr) {
          uint32_t headerEnd = static_cast<uint32_t>(blank - m_response.data()) + 4;
          m_headerDone = true;
          int rc = TakeHeader(headerEnd);
          if (rc != DL_OK) {
            Fail(rc);
          } else {
            // Bytes of the body that came with the header.
            uint32_t extra = m_response.size() - headerEnd;
            m_response.Resize(headerEnd);
            m_bodyOffset = headerEnd;
            TakeBody(data + (take - extra), extra);
            if (take < n) TakeBody(data + take, n - take);
          }
        } else if (m_response.size() > kHeaderCap) {
          Fail(DL_TOO_LARGE);
        }
      }
    }
  }
  if (m_progressHook != nullptr) m_progressHook(m_received, m_progressContext);
}

void HttpClient::BeginExchange(Mode mode, const char* path, ByteBuffer* out) {
  m_mode = mode;
  m_headerDone = false;
  m_bodyOffset = 0;
  m_bodyBytes = 0;
  m_contentLength = -1;
  m_failure = DL_OK;
  m_received = 0;
  m_cap = mode == kToFile ? m_limits.packageCap : m_limits.answerCap;
  m_partPath = path;
  m_sha.Reset();
  m_response.Resize(0);
  if (out != nullptr) out->Resize(0);
}

bool HttpClient::SendRequest(const RequestTarget* target, const char* where, const char* body,
                            bool post) {
  if (body == nullptr) body = "";
  if (target != nullptr) {
    const std::string onServer = where != nullptr ? where : "";
    return post ? m_connection.StartPost(*target, onServer, body)
                : m_connection.StartGet(*target, onServer);
  }
  return post ? m_connection.StartPost(where, body) : m_connection.StartGet(where);
}

bool HttpClient::AnswerWhole() const {
  return m_headerDone && m_contentLength >= 0 &&
         m_bodyBytes >= static_cast<uint64_t>(m_contentLength);
}

int HttpClient::PumpAnswer(long long start, int* pump) {
  // The deadline of the whole exchange holds for the buffer calls; the
  // package download is bounded by its rate instead.
  const bool deadline = m_mode == kToBuffer && m_limits.requestDeadlineMs > 0;
  const long long deadlineAt = start + m_limits.requestDeadlineMs;
  const uint32_t minBytes = m_mode == kToFile && m_limits.minBytesPerPeriod > 0
                                ? m_limits.minBytesPerPeriod
                                : 1;
  long long periodEnd = MonotonicMs() + m_waitPeriodMs;
  long periodStartBytes = m_received;
  for (;;) {
    long long now = MonotonicMs();
    if (deadline && now >= deadlineAt) return DL_DEADLINE;
    if (now >= periodEnd) {
      long got = m_received - periodStartBytes;
      if (got <= 0) return DL_TIMEOUT;
      if (static_cast<uint32_t>(got) < minBytes) {
        Log("Only %ld bytes arrived in %u ms", got, m_waitPeriodMs);
        return DL_TOO_SLOW;
      }
      periodEnd = now + m_waitPeriodMs;
      periodStartBytes = m_received;
      continue;
    }
    long long until = deadline && deadlineAt < periodEnd ? deadlineAt : periodEnd;
    // (At most a minute per wait, so that any period fits poll's int.)
    ResponseBlock block;
    *pump = m_connection.Pump(static_cast<int>(until - now < 60000 ? until - now : 60000), &block);
    TakeResponse(block.data, block.len);
    if (m_failure != DL_OK) return DL_OK;
    if (*pump == HC_PUMP_CLOSED || *pump == HC_PUMP_FAILED) return DL_OK;
    // The whole announced body is the end of the answer, whether or not
    // the server closes the connection after it.
    if (AnswerWhole()) return DL_OK;
  }
}

int HttpClient::AnswerEndResult(int pump) const {
  const bool complete = AnswerWhole();
  if (m_received == 0) {
    // Nothing at all is DL_EMPTY however the connection ended (a server
    // that closes without reading the request resets it).
    return DL_EMPTY;
  }
  if (pump == HC_PUMP_FAILED && !complete) {
    // A reset after the whole announced body ends nothing that mattered;
    // before it, the answer is cut short.
    return DL_BROKEN;
  }
  if (m_headerDone && m_contentLength >= 0 && !complete) {
    // The server ended the answer, in order or not, before the body that
    // it announced was whole: cut short, and nothing of it is used.
    Log("The answer ended after %llu of its %lld announced body bytes",
        static_cast<unsigned long long>(m_bodyBytes), static_cast<long long>(m_contentLength));
    return DL_BROKEN;
  }
  if (!m_headerDone) {
    // The answer ended inside its header (no blank line yet): cut short,
    // whatever its first bytes say.
    Log("The answer ended after %ld bytes, inside its header", m_received);
    return DL_BROKEN;
  }
  return DL_OK;
}

int HttpClient::Exchange(const RequestTarget* target, const char* where, const char* body,
                        bool post, Mode mode, ByteBuffer* out, const char* path) {
  BeginExchange(mode, path, out);
  const long long start = MonotonicMs();
  if (!SendRequest(target, where, body, post)) return StartFailure(m_connection.GetError());

  int pump = HC_PUMP_QUIET;
  int result = PumpAnswer(start, &pump);
  if (m_connection.GetState() != HC_IDLE) m_connection.Disconnect();

  if (result == DL_OK) result = m_failure;
  if (result == DL_OK) result = AnswerEndResult(pump);
  if (result == DL_OK && mode == kToBuffer && out != nullptr && m_headerDone &&
      !out->Add(m_response.data() + m_bodyOffset, m_response.size() - m_bodyOffset))
    result = DL_NOMEMORY;
  return result;
}

int HttpClient::ToBuffer(const RequestTarget* target, const char* where, const char* body,
                        bool post, ByteBuffer* out) {
  if (out == nullptr) return DL_NOCONNECT;
  int rc = Exchange(target, where, body, post, kToBuffer, out, nullptr);
  if (rc != DL_OK) out->Resize(0);
  return rc;
}

int HttpClient::DownloadToBuffer(const char* url, ByteBuffer* out) {
  return ToBuffer(nullptr, url, nullptr, false, out);
}

int HttpClient::PostToBuffer(const char* url, const char* body, ByteBuffer* out) {
  return ToBuffer(nullptr, url, body, true, out);
}

int HttpClient::DownloadToBuffer(const RequestTarget& target, const std::string& path,
                                ByteBuffer* out) {
  return ToBuffer(&target, path.c_str(), nullptr, false, out);
}

int HttpClient::PostToBuffer(const RequestTarget& target, const std::string& path,
                            const char* body, ByteBuffer* out) {
  return ToBuffer(&target, path.c_str(), body, true, out);
}

int HttpClient::DownloadToFile(const char* url, const char* path) {
  return DownloadToFile(url, path, nullptr);
}

int HttpClient::DownloadToFile(const char* url, const char* path,
                              const unsigned char* expectedSha256) {
  return ToFile(nullptr, url, path, expectedSha256);
}

int HttpClient::DownloadToFile(const RequestTarget& target, const std::string& onServer,
                              const char* path, const unsigned char* expectedSha256) {
  return ToFile(&target, onServer.c_str(), path, expectedSha256);
}

int HttpClient::ToFile(const RequestTarget* target, const char* where, const char* path,
                      const unsigned char* expectedSha256) {
  if (path == nullptr || path[0] == 0) return DL_NOCONNECT;
  const std::string part = std::string(path) + ".part";
  m_hashing = expectedSha256 != nullptr;
  int rc = Exchange(target, where, nullptr, false, kToFile, nullptr, part.c_str());
  // The file is created when the whole header has arrived and been
  // accepted; every answer that ends well has one.
  const bool created = m_fd >= 0;
  if (created) {
    if (close(m_fd) != 0 && rc == DL_OK) rc = DL_WRITEFAILED;
    m_fd = -1;
  } else if (rc == DL_OK) {
    rc = DL_WRITEFAILED;
  }
  m_partPath = nullptr;
  if (rc == DL_OK && m_hashing && expectedSha256 != nullptr) {
    unsigned char digest[kSha256Size];
    m_sha.Final(digest);
    if (std::memcmp(digest, expectedSha256, kSha256Size) != 0) {
      char want[2 * kSha256Size + 1], got[2 * kSha256Size + 1];
      FormatSha256Hex(expectedSha256, want);
      FormatSha256Hex(digest, got);
      Log("package digest mismatch: expected sha256 %s, received %s", want, got);
      rc = DL_DIGEST_MISMATCH;
    }
  }
  if (rc == DL_OK && rename(part.c_str(), path) != 0) {
    Log("Cannot move %s to %s (%s)", part.c_str(), path, std::strerror(errno));
    rc = DL_WRITEFAILED;
  }
  if (rc != DL_OK && created) unlink(part.c_str());
  return rc;
}
