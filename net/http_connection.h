// HttpConnection: one HTTP/1.0 request over one connection, driven on the
// caller's thread.
//
// StartGet and StartPost take where the request goes, a RequestTarget
// (net/request_target.h) read once by the caller, and the path on that
// server; the request line carries the target's absolute URL of the path. The
// forms with an absolute URL (http://host[:port]/path or
// https://host[:port]/path) read it into a target (no proxy) and carry the
// URL exactly as given. Either way one request is composed: the exact GET or
// form-POST text of http_connection.cpp, with the target's host (lower case,
// no port) in the Host field. The connection is a non-blocking IPv4 socket;
// connecting (name lookup bounded, the TCP connect and, for https, the TLS
// handshake) waits at most the connect timeout. An https URL always goes
// through the TLS channel and never falls back to plain bytes. After that the
// owner calls Pump, which writes what is still queued of the request and
// reads one block of the response, which it hands back to the caller; the
// connection knows nothing of what the bytes mean. Operations return
// true/false and leave an error number: HC_ERR_* or the socket's number
// (GS_ERR_* of net/socket_errors.h).
//
// With a proxy in the target (RequestTarget::proxy), the connection goes to
// the proxy instead: an https request first opens a tunnel with
// CONNECT host:port (any answer but 2xx is HC_ERR_PROXY, as is a
// proxy that cannot be reached), inside which TLS verifies the real server;
// an http request is sent to the proxy as it is (its request line already
// carries the absolute URL), with the Proxy-Authorization field in the
// format's extra-header slot when the proxy has credentials. The log names
// the proxy by host and port only.
//
// No thread is started and nothing is called back: everything runs on the
// thread that calls the operations, and one object is used from one thread.
// The object owns its copies of host, URL and body, the socket, the channel
// over it and the block that Pump reads into.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "net/byte_channel.h"
#include "net/proxy_setting.h"
#include "net/request_target.h"
#include "net/socket_errors.h"  // the GS_ERR_* error numbers
#include "util/simple_buffer.h"

// States (GetState).
enum : int {
  HC_IDLE = 211,         // no request under way (initial)
  HC_ESTABLISHED = 212,  // the connection carries the response
  HC_NEGOTIATING = 214,  // connecting
};

// Error numbers (GetError); other values are the socket's error numbers
// (a connect that did not complete in time is GS_ERR_ETIMEDOUT).
enum : int {
  HC_ERR_PARAM = 200,      // no host, port not positive, or the URL does not parse
  HC_ERR_STATE = 201,      // wrong state
  HC_ERR_TLS = 202,        // https: the TLS handshake failed (kChannelTlsFailed)
  HC_ERR_UNTRUSTED = 203,  // https: the server's identity was not verified
  HC_ERR_NOCASTORE = 204,  // https: no CA store could be read
  HC_ERR_PROXY = 205,      // the proxy could not be reached or refused the tunnel
};

// Request kinds.
enum : int { HC_GET = 0, HC_POST = 1 };

// What one Pump call saw.
enum : int {
  HC_PUMP_PROGRESS = 0,  // bytes moved (response bytes handed back, or request bytes written)
  HC_PUMP_QUIET = 1,     // nothing within the wait
  HC_PUMP_CLOSED = 2,    // the server ended the stream in order; now idle
  HC_PUMP_FAILED = 3,    // the connection failed (reset, write error); now idle
};

// The response bytes that one Pump call read: `len` bytes at `data`, owned
// by the connection and valid until its next call; len 0 when none.
struct ResponseBlock {
  const char* data = nullptr;
  long len = 0;
};

class HttpConnection {
 public:
  HttpConnection();
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Connect to where the request goes and queue the whole request; Pump
  // writes it. url: an absolute http:// or https:// URL.
  bool StartGet(const char* url);
  // body: narrow text sent as the form body (null is the empty body).
  bool StartPost(const char* url, const char* body);
  // path: on the target's server, without its leading "/" (target.Url).
  bool StartGet(const RequestTarget& target, const std::string& path);
  bool StartPost(const RequestTarget& target, const std::string& path, const char* body);
  // Closes the connection at once (bytes still queued are dropped). Returns
  // the result of close, or -1 when there was no connection.
  int Disconnect();

  // Waits at most waitMs for the connection to be ready, then writes what is
  // queued and reads one block of the response into *received (len 0 when
  // nothing was read). Returns an HC_PUMP_* value; without a connection,
  // HC_PUMP_CLOSED.
  int Pump(int waitMs, ResponseBlock* received);

  // Longest wait of connecting (name lookup, TCP, TLS), for the requests
  // that follow; 0 gives the default (15 seconds).
  void SetConnectTimeout(unsigned ms);
  // The TLS client of the https requests that the URL forms make, for the
  // requests that follow (a target carries its own); null (the default): a
  // client of the default policy for each request.
  void SetUrlTlsClient(std::shared_ptr<TlsClient> tls) { m_urlTls = std::move(tls); }

  int GetState() const { return m_state; }
  int GetError() const { return m_error; }
  // The proxy of the current (or last) request: "host:port", empty when the
  // request went straight to its server.
  const std::string& ProxyUsed() const { return m_proxyUsed; }
  // True when the current (or last) request went to a proxy as a plain
  // request (http through a proxy), so that the answer's status may be the
  // proxy's own; false for a direct request and inside a CONNECT tunnel.
  bool ProxyAnswers() const { return m_target.proxy.Set() && !m_target.https; }

 private:
  // Reads the absolute url into a target and starts the request for it.
  bool StartUrl(const char* url);
  // Starts the request for url to target.
  bool Start(const RequestTarget& target, const char* url);
  // The POST kind and its body; false with m_error when it does not fit.
  bool TakeBody(const char* body);
  // Connects m_host:m_port (or the proxy) and sets up the channel; false
  // with m_error.
  bool Open();
  // Opens the CONNECT tunnel to m_host:m_port over the connection to the
  // proxy, waiting until `until`; false with m_error.
  bool OpenTunnel(long long until);
  // Sets up the byte channel (plain or TLS, OpenChannel) over the connected
  // m_fd and runs its handshake until `until`; false with m_error (the
  // connection closed).
  bool OpenChannelAndHandshake(long long until);
  // Composes the request for m_url and queues it whole; false with m_error.
  bool ComposeRequest();
  void Close();
  // One read of the channel into *received; an HC_PUMP_* value
  // (HC_PUMP_QUIET when nothing was there).
  int ReadOnce(ResponseBlock* received);

  int m_state;
  int m_requestKind;
  int m_error;
  char* m_host;
  char* m_url;
  int m_port;
  ByteBuffer m_postBody;
  int m_fd;
  std::unique_ptr<ByteChannel> m_channel;
  std::string m_outgoing;  // the composed request
  size_t m_outgoingSent;
  short m_readWants;   // POLLIN, or POLLOUT when the channel's read needs to write
  short m_writeWants;  // POLLOUT, or POLLIN when the channel's write needs to read
  int m_linkError;  // the failure that ended the connection, 0 when none (yet)
  unsigned m_connectTimeoutMs;
  unsigned char* m_readBlock;  // kReadBlock bytes, owned
  RequestTarget m_target;      // of the current request
  std::string m_proxyUsed;
  std::shared_ptr<TlsClient> m_urlTls;  // of the URL forms' requests
};
