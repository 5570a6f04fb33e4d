// CDownload: the blocking HTTP/1.0 client behind every request of the
// installer (form POSTs to the server scripts, the service package, the
// removal notice).
//
// Each call builds one request, opens one connection to the host that the
// absolute URL names, collects the raw response until the server closes the
// connection, and hands back everything after the first blank line (CR LF
// CR LF) of the response: the body of any status, 404 pages included. No
// Content-Length or chunked coding is read. The calling thread waits in
// periods (30 seconds by default); a period in which no byte arrives ends the
// call with DL_TIMEOUT, while a slow server that keeps sending is waited for.
//
// One object serves one call at a time and may serve several in turn; it is
// used from one thread. Out-buffers belong to the caller.
//
// A progress hook, when set, is told the number of response bytes received
// so far (headers included) each time a block arrives. It runs on the
// object's receive thread, so it must be quick and touch only what is safe
// to share with the calling thread (an atomic, a pipe); it must not call
// back into the object.
#pragma once

#include <pthread.h>

#include "CLIB/sync_event.h"
#include "net/proxy_socket.h"
#include "util/simple_buffer.h"

// Results of the calls.
enum : int {
  DL_OK = 0,           // the server closed the connection after sending data
  DL_NOCONNECT = 1,    // the request did not start (bad URL or arguments,
                       // unresolvable host, connection refused)
  DL_TIMEOUT = 2,      // a whole wait period passed without a byte arriving
  DL_BROKEN = 3,       // the connection failed (reset, write error) instead
                       // of being closed by the server
  DL_EMPTY = 4,        // the server closed the connection without a byte
  DL_NOMEMORY = 5,     // the response did not fit in memory
  DL_WRITEFAILED = 6,  // DownloadToFile: the file did not take the whole body
};

class CDownload : public CProxySocket {
 public:
  // received: bytes of the current response so far; context: as given.
  using ProgressHook = void (*)(long received, void* context);

  CDownload();
  // waitPeriodMs: length of one wait period; 0 gives the default (30000).
  explicit CDownload(unsigned waitPeriodMs);
  ~CDownload() override;

  // GET url; the body goes to out (emptied first).
  int DownloadToBuffer(const char* url, CSimpleBuffer* out);
  // POST body (form text) to url; the answer's body goes to out.
  int PostToBuffer(const char* url, const char* body, CSimpleBuffer* out);
  // GET url and write the body to a new file at path (mode 0644 when it is
  // created); the file is left alone when the request fails.
  int DownloadToFile(const char* url, const char* path);

  // Sets (or, with a null hook, clears) the progress hook for the calls
  // that follow. Not during a call.
  void SetProgressHook(ProgressHook hook, void* context);

  void ProxySocketEvent(int code, char* data, long len) override;

 private:
  // Runs one request and leaves the raw response in m_response; on DL_OK,
  // *bodyOffset is where the body starts (m_response.m_dwLength when the
  // response has no blank line).
  int Fetch(const char* url, const char* body, bool post, uint32_t* bodyOffset);
  // Fetch, then the body into out (emptied first).
  int FetchToBuffer(const char* url, const char* body, bool post, CSimpleBuffer* out);
  uint32_t ResponseLength();

  SyncEvent m_evDone;
  CSimpleBuffer m_response;
  // Guards m_response and m_responseFailed against the receive thread.
  pthread_mutex_t m_responseLock;
  bool m_responseFailed;
  ProgressHook m_progressHook;  // guarded by m_responseLock
  void* m_progressContext;      // guarded by m_responseLock
  unsigned m_waitPeriodMs;
};
