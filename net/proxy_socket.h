// CProxySocket: one HTTP/1.0 request over one connection, driven on the
// caller's thread.
//
// DirectGet and DirectPost take where the request goes, a RequestTarget
// (net/request_target.h) read once by the caller, and the path on that
// server; the request line carries the target's absolute URL of the path.
// The forms with an absolute URL (http://host[:port]/path or
// https://host[:port]/path) read it into a target (no proxy) and carry the
// URL exactly as given. Either way one request is composed: the exact GET
// or form-POST text below, with the target's host (lower case, no port) in
// the Host field. The connection is a non-blocking
// IPv4 socket; connecting (name lookup bounded, the TCP connect and, for
// https, the TLS handshake) waits at most the connect timeout. An https URL
// always goes through the TLS channel and never falls back to plain bytes.
// After that the owner calls Pump, which writes what is still queued of the
// request and hands the response bytes to the derived class through
// ProxySocketEvent (PS_EV_DATA with the bytes, PS_EV_STATE when the state
// changed; read it with GetProxyState). Operations return true/false and
// leave an error number: PS_ERR_* or the socket's number (GS_ERR_* of
// net/global_socket.h).
//
// With a proxy in the target (RequestTarget::proxy), the connection goes to
// the proxy instead: an https request first opens a tunnel with
// CONNECT host:port (any answer but 2xx is PS_ERR_PROXY, as is a
// proxy that cannot be reached), inside which TLS verifies the real server;
// an http request is sent to the proxy as it is (its request line already
// carries the absolute URL), with the Proxy-Authorization field in the
// format's extra-header slot when the proxy has credentials. The log names
// the proxy by host and port only.
//
// No thread is started: everything, ProxySocketEvent included, runs on the
// thread that calls the operations, and one object is used from one thread.
// The object owns its copies of host, URL and body, the socket and the
// channel over it.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "net/byte_channel.h"
#include "net/global_socket.h"  // the GS_ERR_* error numbers
#include "net/proxy_setting.h"
#include "net/request_target.h"
#include "util/simple_buffer.h"

// States (m_psState).
enum : int {
  PS_SHUTDOWN = 210,     // being destroyed; no event is handled or raised
  PS_IDLE = 211,         // no request under way (initial)
  PS_ESTABLISHED = 212,  // the connection carries the response
  PS_NEGOTIATING = 214,  // connecting
};

// Event codes passed to ProxySocketEvent.
enum : int {
  PS_EV_DATA = 220,   // response bytes and their count
  PS_EV_STATE = 221,  // null, 0: the state changed
};

// Error numbers (m_psError); other values are the socket's error numbers
// (a connect that did not complete in time is GS_ERR_ETIMEDOUT).
enum : int {
  PS_ERR_PARAM = 200,      // no host, port not positive, or the URL does not parse
  PS_ERR_STATE = 201,      // wrong state
  PS_ERR_TLS = 202,        // https: the TLS handshake failed (kChannelTlsFailed)
  PS_ERR_UNTRUSTED = 203,  // https: the server's identity was not verified
  PS_ERR_NOCASTORE = 204,  // https: no CA store could be read
  PS_ERR_PROXY = 205,      // the proxy could not be reached or refused the tunnel
};

// Request kinds (m_requestKind).
enum : int { PS_GET = 0, PS_POST = 1 };

// What one Pump call saw.
enum : int {
  PS_PUMP_PROGRESS = 0,  // bytes moved (response bytes handed on, or request bytes written)
  PS_PUMP_QUIET = 1,     // nothing within the wait
  PS_PUMP_CLOSED = 2,    // the server ended the stream in order; now idle
  PS_PUMP_FAILED = 3,    // the connection failed (reset, write error); now idle
};

class CProxySocket {
 public:
  CProxySocket();
  virtual ~CProxySocket();
  CProxySocket(const CProxySocket&) = delete;
  CProxySocket& operator=(const CProxySocket&) = delete;

  bool DirectGet(const char* url);
  // body: narrow text sent as the form body (null is the empty body).
  bool DirectPost(const char* url, const char* body);
  // path: on the target's server, without its leading "/" (target.Url).
  bool DirectGet(const RequestTarget& target, const std::string& path);
  bool DirectPost(const RequestTarget& target, const std::string& path, const char* body);
  // Connects to host:port (plain, direct), or to what url names when url is
  // not null, and queues the request for url.
  bool DirectConnect(const char* host, int port, const char* url);
  // Composes the request for m_url and queues it whole; Pump writes it.
  bool SendHeader();
  // Closes the connection at once (bytes still queued are dropped). Returns
  // the result of close, or -1 when there was no connection.
  int Disconnect(unsigned long waitMs);
  void vChangeState(int state);

  // Waits at most waitMs for the connection to be ready, then writes what is
  // queued and reads one block of the response (handed on as PS_EV_DATA).
  // Returns a PS_PUMP_* value; without a connection, PS_PUMP_CLOSED.
  int Pump(int waitMs);

  // Longest wait of connecting (name lookup, TCP, TLS), for the requests
  // that follow; 0 gives the default (15 seconds).
  void SetConnectTimeout(unsigned ms);

  int GetProxyState() const { return m_psState.load(); }
  int GetProxyError() const { return m_psError.load(); }
  // The error number of the failure that ended the current (or last)
  // connection, 0 when it ended in order or is still open.
  int GetLinkError() const { return m_linkError; }
  // The proxy of the current (or last) request: "host:port", empty when the
  // request went straight to its server.
  const std::string& ProxyUsed() const { return m_proxyUsed; }
  // True when the current (or last) request went to a proxy as a plain
  // request (http through a proxy), so that the answer's status may be the
  // proxy's own; false for a direct request and inside a CONNECT tunnel.
  bool ProxyAnswers() const { return m_target.proxy.Set() && !m_target.https; }

  virtual void ProxySocketEvent(int code, char* data, long len) = 0;

 protected:
  std::atomic<int> m_psState;
  int m_requestKind;
  std::atomic<int> m_psError;
  char* m_host;
  char* m_url;
  int m_port;
  CSimpleBuffer m_postBody;

 private:
  // Starts the request for url (null: connect only) to target.
  bool Start(const RequestTarget& target, const char* url);
  // The POST kind and its body; false with m_psError when it does not fit.
  bool TakeBody(const char* body);
  // Connects m_host:m_port (or the proxy) and sets up the channel; false
  // with m_psError.
  bool Open();
  // Opens the CONNECT tunnel to m_host:m_port over the connection to the
  // proxy, waiting until `until`; false with m_psError.
  bool OpenTunnel(long long until);
  void Close();
  // One read of the channel, its bytes handed on; a PS_PUMP_* value
  // (PS_PUMP_QUIET when nothing was there).
  int ReadOnce();

  int m_fd;
  std::unique_ptr<CByteChannel> m_channel;
  std::string m_outgoing;  // the composed request
  size_t m_outgoingSent;
  short m_readWants;   // POLLIN, or POLLOUT when the channel's read needs to write
  short m_writeWants;  // POLLOUT, or POLLIN when the channel's write needs to read
  int m_linkError;
  unsigned m_connectTimeoutMs;
  unsigned char* m_readBlock;  // kReadBlock bytes, owned
  RequestTarget m_target;      // of the current request
  std::string m_proxyUsed;
};
