// ThreadedSocket: one IPv4 TCP connection driven by two worker threads.
//
// The caller connects, queues bytes with Send and disconnects; the send
// thread drains the send queue (a RingBuffer) onto the socket in blocks of at
// most 1,472 bytes, and the receive thread reads up to 4,096 bytes at a time
// and hands every block, and every change of connection state, to the one
// virtual handler GlobalSocketEvent. Operations return true/false (Disconnect
// the result of close) and leave an error number in m_lastError: a GS_ERR_*
// number of net/socket_errors.h.
//
// Threads and ownership: both workers live as long as the object and serve
// every connection it makes in turn. GlobalSocketEvent runs on the receive
// thread (data, end of stream), on the send thread (a failed write) or on the
// caller's thread (Connect, Disconnect); a handler must be safe on any of
// them and must not destroy the object. A Disconnect made on the caller's
// thread returns only after both workers have let go of the old descriptor,
// so no byte of an old connection is delivered after it, and a descriptor is
// never closed while a worker still uses its number. A class deriving from
// this one must call StopWorkers() first thing in its own destructor, so that
// no handler runs while the derived part is being torn down.
#pragma once

#include <pthread.h>

#include <atomic>

#include "CLIB/ring_buffer.h"
#include "CLIB/sync_event.h"
#include "net/socket_errors.h"  // the GS_ERR_* error numbers

// States (m_state).
enum : int {
  GS_SHUTDOWN = 110,   // being destroyed, or the workers could not start; final
  GS_IDLE = 111,       // no connection (initial)
  GS_CONNECTED = 112,  // connected
};

// Event codes passed to GlobalSocketEvent.
enum : int {
  GS_EV_DATA = 120,   // data: received bytes, len: 1 to 4096
  GS_EV_STATE = 121,  // data null, len 0: read the new state from the object
};

class ThreadedSocket {
 public:
  ThreadedSocket();
  virtual ~ThreadedSocket();
  ThreadedSocket(const ThreadedSocket&) = delete;
  ThreadedSocket& operator=(const ThreadedSocket&) = delete;

  // Blocking connect to host:port, the host resolved by ResolveHostAddress
  // (net/host_address.h). Needs GS_IDLE.
  bool Connect(const char* host, int port);
  // Queues len bytes for the send thread; never waits for the network.
  bool Send(const char* data, long len);
  // Closes the connection after waiting up to waitMs milliseconds for the
  // queued bytes to leave; bytes still queued then are dropped. Returns the
  // result of close, or -1 when there was no descriptor.
  int Disconnect(unsigned long waitMs);
  // Changes the state and announces it (GS_EV_STATE, except for the change
  // into GS_SHUTDOWN), then wakes both workers. No change leaves GS_SHUTDOWN.
  void vChangeState(int state);

  int GetState() const { return m_state.load(); }
  int GetLastErrorNumber() const { return m_lastError.load(); }
  // The error number of the read or write failure that ended the current
  // (or last) connection, 0 when it ended normally or is still open.
  int GetLinkError() const { return m_linkError.load(); }
  long BytesQueued() const { return m_bytesQueued.load(); }
  long BytesReceived() const { return m_bytesReceived.load(); }

  virtual void GlobalSocketEvent(int code, char* data, long len);

  // Thread entry points; arg is the socket object. Each returns 0.
  static void* GSThreadSend(void* arg);
  static void* GSThreadRecv(void* arg);

 protected:
  // Disconnects, moves to GS_SHUTDOWN and joins both workers. Idempotent;
  // called by the destructors of this class and of every derived class.
  void StopWorkers();

 private:
  void tSend();
  void tReceive();
  bool OnSendThread() const;
  bool OnRecvThread() const;
  // With m_fdLock held: waits until no other thread handles the previous
  // connection (the caller's thread) or is inside a system call on it (a
  // worker). ownClosing: 1 when the calling thread is itself closing a
  // descriptor it has taken.
  void WaitQuietLocked(int ownClosing);
  // A worker's reaction to a failed read or write: record the error and
  // disconnect, unless the connection was closed on purpose meanwhile.
  void LinkFailed(int error);

  int m_socket;  // guarded by m_fdLock
  std::atomic<int> m_state;
  std::atomic<int> m_lastError;
  std::atomic<long> m_bytesQueued;
  std::atomic<long> m_bytesReceived;
  std::atomic<int> m_linkError;
  RingBuffer* m_sendBuffer;
  pthread_t m_sendThread;
  pthread_t m_recvThread;
  SyncEvent m_evSend;
  SyncEvent m_evDrained;
  SyncEvent m_evRecv;

  // Which worker is inside a system call on the descriptor (InCall) or
  // anywhere in the handling of one connection's bytes or end (Busy), and
  // how many threads are between taking the descriptor away and closing it.
  pthread_mutex_t m_fdLock;
  pthread_cond_t m_fdCond;
  bool m_sendInCall;
  bool m_recvInCall;
  bool m_sendBusy;
  bool m_recvBusy;
  int m_closing;
  bool m_sendStarted;
  bool m_recvStarted;
  bool m_stopped;
  char* m_sendBlock;  // 1,472 bytes, used only by the send thread
  char* m_recvBlock;  // 8,192 bytes, used only by the receive thread
};
