// CProxySocket: turns the threaded socket into an HTTP/1.0 requester.
//
// DirectGet and DirectPost take an absolute URL (http://host[:port]/path),
// connect straight to the host it names and queue one request: the exact
// GET or form-POST text below, with the URL exactly as given in the request
// line. Response bytes and connection state changes go to the derived class
// through ProxySocketEvent (PS_EV_DATA with the bytes, PS_EV_STATE when the
// state changed; read it with GetProxyState). Operations return true/false
// and leave an error number: PS_ERR_* or the socket's number (CGlobalSocket).
//
// Threads: ProxySocketEvent runs on the socket's worker threads for bytes and
// for the end of the connection, on the caller's thread for changes that the
// caller makes. A class deriving from this one must call StopWorkers() first
// thing in its destructor. The object owns its copies of host, URL and body.
#pragma once

#include <atomic>

#include "net/global_socket.h"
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

// Error numbers (m_psError); other values are the socket's error numbers.
enum : int {
  PS_ERR_PARAM = 200,  // no host, port not positive, or the URL does not parse
  PS_ERR_STATE = 201,  // wrong state
};

// Request kinds (m_requestKind).
enum : int { PS_GET = 0, PS_POST = 1 };

class CProxySocket : protected CGlobalSocket {
 public:
  CProxySocket();
  ~CProxySocket() override;

  bool DirectGet(const char* url);
  // body: narrow text sent as the form body (null is the empty body).
  bool DirectPost(const char* url, const char* body);
  // Connects to host:port, or to what url names when url is not null, and
  // sends the request for url.
  bool DirectConnect(const char* host, int port, const char* url);
  // Composes the request for m_url and queues it as one write. A request
  // longer than the usual 2,048-byte block is composed in a larger one.
  bool SendHeader();
  int Disconnect(unsigned long waitMs);
  void vChangeState(int state);

  int GetProxyState() const { return m_psState.load(); }
  int GetProxyError() const { return m_psError.load(); }

  void GlobalSocketEvent(int code, char* data, long len) override;
  virtual void ProxySocketEvent(int code, char* data, long len) = 0;

 protected:
  std::atomic<int> m_psState;
  int m_requestKind;
  std::atomic<int> m_psError;
  char* m_host;
  char* m_url;
  int m_port;
  CSimpleBuffer m_postBody;
};
