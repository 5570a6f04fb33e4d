// HttpClient: the blocking HTTP/1.0 client behind every request of the
// installer (form POSTs to the server scripts, the service package, the
// removal notice).
//
// Each call builds one request, opens one connection to where it goes (a
// RequestTarget read once by the caller, net/request_target.h, with the path
// on that server; or an absolute URL, read into a direct target) over http,
// or https through the TLS channel, never falling back to plain bytes, and
// through the target's proxy when it has one, and collects the response
// until the server closes the connection, or until the body that its Content-Length announces
// is whole (a reset after that is no failure; an end of any kind before it
// is DL_BROKEN, and nothing of the body is kept). The answer must begin with
// a 2xx status line (5xx and 429 are DL_SERVER_BUSY, others DL_HTTP_STATUS);
// after the first blank line (CR LF CR LF) comes the body. An answer that
// ends before that blank line is cut short (DL_BROKEN), whatever its first
// bytes say. A Content-Length must be one field holding one plain decimal
// number: a sign, a list ("1000, 1000"), an empty or overflowing value, or
// a second Content-Length field (even with the same value) makes the answer
// DL_BAD_ANSWER, never a body read to the end of the connection.
// No chunked coding is read.
//
// The exchange runs on the calling thread with poll; no thread is started.
// The object owns its connection (net/http_connection.h) and pulls the
// response out of it block by block.
// The call waits in periods (30 seconds by default): a period in which no
// byte arrives ends the call with DL_TIMEOUT, while a slow server that keeps
// sending is waited for, within these limits (DownloadLimits):
// - connecting (name lookup, TCP, TLS) at most connectTimeoutMs;
// - PostToBuffer and DownloadToBuffer: the whole exchange at most
//   requestDeadlineMs, and a body of at most answerCap bytes (64 KiB);
// - DownloadToFile: a body of at most packageCap bytes (256 MiB), and at
//   least minBytesPerPeriod bytes in every whole wait period.
// DownloadToFile writes the body to the file as it arrives, through one
// fixed block; given the digest the body must have, it computes the body's
// SHA-256 on the way.
//
// One object serves one call at a time and may serve several in turn; it is
// used from one thread. Out-buffers belong to the caller.
//
// A progress hook, when set, is told the number of response bytes received
// so far (headers included) each time a block arrives. It runs on the
// calling thread, inside the call; it must not call back into the object,
// except to read BodyBytes and AnnouncedLength.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/sha256.h"
#include "net/http_connection.h"
#include "util/simple_buffer.h"

// Results of the calls. TransportResultName and TransportResultText
// (net/transport_result.h) give each its name and its message for the user.
enum : int {
  DL_OK = 0,            // the server closed the connection after a 2xx answer
  DL_NOCONNECT = 1,     // the request did not start (bad URL or arguments,
                        // unresolvable host, connection refused)
  DL_TIMEOUT = 2,       // a whole wait period passed without a byte arriving
  DL_BROKEN = 3,        // the connection failed (reset, write error) before
                        // the answer was complete
  DL_EMPTY = 4,         // the server closed the connection without a byte
  DL_NOMEMORY = 5,      // the response did not fit in memory
  DL_WRITEFAILED = 6,   // DownloadToFile: the file did not take the whole body
  DL_HTTP_STATUS = 7,   // the answer's status is not 2xx, or it has no status line
  DL_TOO_LARGE = 8,     // the answer (header or body) is larger than allowed
  DL_DEADLINE = 9,      // the whole exchange took longer than allowed
  DL_TOO_SLOW = 10,     // DownloadToFile: too few bytes in a wait period
  DL_CONNECT_TIMEOUT = 11,  // the connection was not set up in time
  DL_DIGEST_MISMATCH = 12,  // DownloadToFile: the body's SHA-256 is not the expected one
  DL_TLS_FAILED = 13,   // https: the TLS handshake failed (no common version
                        // or cipher, a bad message, no TLS in this build)
  DL_UNTRUSTED = 14,    // https: the server's identity could not be verified
                        // (chain, host name, validity period or pin)
  DL_NO_CA_STORE = 15,  // https: no CA certificate store could be read
  DL_SERVER_BUSY = 16,  // the server answered 5xx or 429: busy or failing, no refusal
  DL_PROXY_REFUSED = 17,  // the proxy could not be reached, or refused the request
                          // (407, 403, or any other answer to CONNECT than 2xx)
  DL_BAD_ANSWER = 18,   // a 2xx answer whose header cannot frame its body: a
                        // Content-Length that is not one plain number, or
                        // more than one Content-Length field
};
enum : int { DL_RESULT_LAST = DL_BAD_ANSWER };

struct DownloadLimits {
  unsigned connectTimeoutMs;   // name lookup, TCP connect and TLS handshake
  unsigned requestDeadlineMs;  // PostToBuffer, DownloadToBuffer: the whole exchange
  uint32_t answerCap;          // PostToBuffer, DownloadToBuffer: body bytes
  uint32_t packageCap;         // DownloadToFile: body bytes
  uint32_t minBytesPerPeriod;  // DownloadToFile: response bytes per whole wait period
};

// 15 s, 120 s, 64 KiB, 256 MiB, 4 KiB.
DownloadLimits DefaultDownloadLimits();

class HttpClient {
 public:
  // received: bytes of the current response so far; context: as given.
  using ProgressHook = void (*)(long received, void* context);

  HttpClient();
  // waitPeriodMs: length of one wait period; 0 gives the default (30000).
  explicit HttpClient(unsigned waitPeriodMs);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GET url; the body goes to out (emptied first).
  int DownloadToBuffer(const char* url, ByteBuffer* out);
  // POST body (form text) to url; the answer's body goes to out.
  int PostToBuffer(const char* url, const char* body, ByteBuffer* out);
  // GET url and write the body to the file at path (mode 0644 when it is
  // created), replacing it only when the whole body arrived: the body goes
  // to path + ".part" first, which is renamed over path on success and
  // removed on any failure, so a failed request leaves path as it was. When
  // expectedSha256 (32 bytes) is given, the body's SHA-256 is computed as it
  // arrives; a body with another digest is DL_DIGEST_MISMATCH (both digests
  // are logged) and leaves no file.
  int DownloadToFile(const char* url, const char* path);
  int DownloadToFile(const char* url, const char* path, const unsigned char* expectedSha256);
  // The same to `target`, for the path on its server (without the leading
  // "/"): the request line carries target.Url(onServer).
  int DownloadToBuffer(const RequestTarget& target, const std::string& onServer,
                       ByteBuffer* out);
  int PostToBuffer(const RequestTarget& target, const std::string& onServer, const char* body,
                   ByteBuffer* out);
  int DownloadToFile(const RequestTarget& target, const std::string& onServer, const char* path,
                     const unsigned char* expectedSha256);

  // Sets (or, with a null hook, clears) the progress hook for the calls
  // that follow. Not during a call.
  void SetProgressHook(ProgressHook hook, void* context);
  // Limits for the calls that follow (tests shorten them).
  void SetLimits(const DownloadLimits& limits);
  // The TLS client (net/tls_channel.h) of the https requests of the forms
  // that take an absolute URL, for the calls that follow; the forms with a
  // RequestTarget use the target's. Null (the default): a client of the
  // default policy for each request.
  void SetUrlTlsClient(std::shared_ptr<TlsClient> tls);

  // The current response's body bytes so far, and the body's length as its
  // Content-Length announces it (-1 when it names none, or before the
  // header is whole).
  uint64_t BodyBytes() const { return m_bodyBytes; }
  int64_t AnnouncedLength() const { return m_contentLength; }

  // The error number (HC_ERR_* or GS_ERR_*) of the connection of the last
  // call that did not start, 0 when it started.
  int ConnectionError() const { return m_connection.GetError(); }
  // The proxy of the last call: "host:port", empty when it went straight to
  // its server.
  const std::string& ProxyUsed() const { return m_connection.ProxyUsed(); }

 private:
  enum Mode { kToBuffer, kToFile };
  // target null: `where` is an absolute URL; else the path on target's server.
  int Exchange(const RequestTarget* target, const char* where, const char* body, bool post,
               Mode mode, ByteBuffer* out, const char* path);
  // Exchange's steps: the state of a new answer (`path`: file mode's file;
  // `out` emptied); the request sent (false: not started); the answer
  // pumped until it is whole, ends or fails (DL_OK, or the deadline's or the
  // rate's failure; *pump the last Pump's code); and the result of an
  // answer that ended without a failure of its own.
  void BeginExchange(Mode mode, const char* path, ByteBuffer* out);
  bool SendRequest(const RequestTarget* target, const char* where, const char* body, bool post);
  int PumpAnswer(long long start, int* pump);
  int AnswerEndResult(int pump) const;
  // The whole announced body has arrived.
  bool AnswerWhole() const;
  int ToBuffer(const RequestTarget* target, const char* where, const char* body, bool post,
               ByteBuffer* out);
  int ToFile(const RequestTarget* target, const char* where, const char* path,
             const unsigned char* expectedSha256);
  // The header is complete in m_response[0, headerEnd): check its status
  // and size, take its Content-Length. Returns DL_OK or the failure.
  int TakeHeader(uint32_t headerEnd);
  void TakeBody(const char* data, uint32_t len);
  // A block of the response as it arrives: the header collected and
  // checked, the body kept or written, the progress hook told.
  void TakeResponse(const char* data, long len);
  void Fail(int result);

  HttpConnection m_connection;

  ByteBuffer m_response;  // the header; in buffer mode the body too
  Mode m_mode;
  bool m_headerDone;
  uint32_t m_bodyOffset;     // where the body starts in m_response (buffer mode)
  uint64_t m_bodyBytes;
  int64_t m_contentLength;   // -1 when the answer names none
  int m_failure;             // DL_OK, or the failure that ended the exchange
  long m_received;
  uint32_t m_cap;
  const char* m_partPath;    // file mode: the file being written
  int m_fd;
  bool m_hashing;             // file mode with an expected digest
  Sha256 m_sha;
  ProgressHook m_progressHook;
  void* m_progressContext;
  unsigned m_waitPeriodMs;
  DownloadLimits m_limits;
};
