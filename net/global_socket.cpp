// ThreadedSocket: the threaded TCP socket.
#include "net/global_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/host_address.h"
#include "util/clock.h"
#include "util/log.h"

namespace {
constexpr long kQueueInitial = 10000;
constexpr long kQueueMax = 20000000;
constexpr long kSendBlock = 1472;
constexpr long kRecvBlock = 8192;
constexpr long kRecvRead = 4096;

// The socket's state is an atomic int that any of its threads may change. A
// change to the state it already has is no change, and the final state
// (shutdown) is never left. The change is made in one compare-and-exchange
// loop, so two threads cannot both see themselves making the same change;
// true when it happened: only then is it announced.
bool MoveState(std::atomic<int>& state, int next, int final) {
  int current = state.load();
  do {
    if (current == final || current == next) return false;
  } while (!state.compare_exchange_weak(current, next));
  return true;
}

// connect() that survives an interrupting signal: the attempt goes on in the
// kernel, so wait for it and fetch its outcome. Returns 0 or an errno value.
int ConnectBlocking(int fd, const sockaddr_in& to) {
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return 0;
  if (errno != EINTR) return errno;
  for (;;) {
    pollfd p = {fd, POLLOUT, 0};
    int r = poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
  }
}
}  // namespace

ThreadedSocket::ThreadedSocket()
    : m_socket(-1),
      m_state(GS_IDLE),
      m_lastError(0),
      m_bytesQueued(0),
      m_bytesReceived(0),
      m_linkError(0),
      m_sendBuffer(nullptr),
      m_sendThread(),
      m_recvThread(),
      m_evSend(false),
      m_evDrained(true),
      m_evRecv(false),
      m_sendInCall(false),
      m_recvInCall(false),
      m_sendBusy(false),
      m_recvBusy(false),
      m_closing(0),
      m_sendStarted(false),
      m_recvStarted(false),
      m_stopped(false),
      m_sendBlock(nullptr),
      m_recvBlock(nullptr) {
  pthread_mutex_init(&m_fdLock, nullptr);
  pthread_cond_init(&m_fdCond, nullptr);
  // A queue whose first storage cannot be allocated starts empty and
  // allocates on the first Send; only a refusal then reports 103.
  m_sendBuffer = new (std::nothrow) RingBuffer(kQueueInitial, kQueueMax);
  m_sendBlock = static_cast<char*>(malloc(kSendBlock));
  m_recvBlock = static_cast<char*>(malloc(kRecvBlock));
  if (m_sendBuffer == nullptr || m_sendBlock == nullptr || m_recvBlock == nullptr) {
    Log("Socket: no memory for its queue or blocks; the socket stays shut down");
    // Without its queue or blocks the socket cannot work: no worker starts
    // (none may read into missing storage) and the object stays shut down.
    vChangeState(GS_SHUTDOWN);
    return;
  }
  m_sendBuffer->SetNotify(&m_evSend);
  m_sendStarted = pthread_create(&m_sendThread, nullptr, GSThreadSend, this) == 0;
  if (m_sendStarted) m_recvStarted = pthread_create(&m_recvThread, nullptr, GSThreadRecv, this) == 0;
  if (!m_sendStarted || !m_recvStarted) vChangeState(GS_SHUTDOWN);
}

ThreadedSocket::~ThreadedSocket() {
  StopWorkers();
  delete m_sendBuffer;
  free(m_sendBlock);
  free(m_recvBlock);
  pthread_cond_destroy(&m_fdCond);
  pthread_mutex_destroy(&m_fdLock);
}

void ThreadedSocket::StopWorkers() {
  if (m_stopped) return;
  m_stopped = true;
  Disconnect(0);
  vChangeState(GS_SHUTDOWN);
  if (m_sendStarted) pthread_join(m_sendThread, nullptr);
  if (m_recvStarted) pthread_join(m_recvThread, nullptr);
  m_sendStarted = m_recvStarted = false;
}

void* ThreadedSocket::GSThreadSend(void* arg) {
  static_cast<ThreadedSocket*>(arg)->tSend();
  return nullptr;
}

void* ThreadedSocket::GSThreadRecv(void* arg) {
  static_cast<ThreadedSocket*>(arg)->tReceive();
  return nullptr;
}

bool ThreadedSocket::OnSendThread() const {
  return m_sendStarted && pthread_equal(pthread_self(), m_sendThread);
}

bool ThreadedSocket::OnRecvThread() const {
  return m_recvStarted && pthread_equal(pthread_self(), m_recvThread);
}

void ThreadedSocket::WaitQuietLocked(int ownClosing) {
  bool onSend = OnSendThread();
  bool onRecv = OnRecvThread();
  if (onSend || onRecv) {
    // A worker waits only for the other worker to leave its system call,
    // which the shutdown of the descriptor ends at once.
    while ((onSend && m_recvInCall) || (onRecv && m_sendInCall))
      pthread_cond_wait(&m_fdCond, &m_fdLock);
    return;
  }
  while (m_sendBusy || m_recvBusy || m_closing > ownClosing)
    pthread_cond_wait(&m_fdCond, &m_fdLock);
}

void ThreadedSocket::vChangeState(int state) {
  if (!MoveState(m_state, state, GS_SHUTDOWN)) return;
  if (state != GS_SHUTDOWN) GlobalSocketEvent(GS_EV_STATE, nullptr, 0);
  m_evRecv.Set();
  m_evSend.Set();
}

void ThreadedSocket::GlobalSocketEvent(int, char*, long) {}

bool ThreadedSocket::Connect(const char* host, int port) {
  if (m_state.load() != GS_IDLE) {
    m_lastError = GS_ERR_STATE;
    return false;
  }
  if (host == nullptr || host[0] == 0 || port < 0 || port > 65535) {
    m_lastError = GS_ERR_PARAM;
    return false;
  }
  sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (!ResolveHostAddress(host, &to.sin_addr)) {
    m_lastError = GS_ERR_HOSTNOTFOUND;
    return false;
  }

  // Nothing of an earlier connection may reach this one.
  pthread_mutex_lock(&m_fdLock);
  WaitQuietLocked(0);
  pthread_mutex_unlock(&m_fdLock);
  m_sendBuffer->Discard();
  m_linkError = 0;

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    m_lastError = SocketErrorFromErrno(errno);
    return false;
  }
  pthread_mutex_lock(&m_fdLock);
  m_socket = fd;
  pthread_mutex_unlock(&m_fdLock);
  int err = ConnectBlocking(fd, to);
  if (err != 0) {
    Disconnect(0);
    m_lastError = SocketErrorFromErrno(err);
    return false;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  m_lastError = 0;
  vChangeState(GS_CONNECTED);
  return true;
}

bool ThreadedSocket::Send(const char* data, long len) {
  if (m_state.load() != GS_CONNECTED) {
    m_lastError = GS_ERR_STATE;
    return false;
  }
  if (data == nullptr || len <= 0) {
    m_lastError = GS_ERR_PARAM;
    return false;
  }
  m_evDrained.Reset();
  if (!m_sendBuffer->Add(data, len, true)) {
    if (m_sendBuffer->GetCount() == 0) m_evDrained.Set();
    m_lastError = GS_ERR_BUFFER;
    return false;
  }
  m_bytesQueued += len;
  m_lastError = 0;
  return true;
}

int ThreadedSocket::Disconnect(unsigned long waitMs) {
  if (waitMs > 0 && m_sendBuffer != nullptr && m_sendBuffer->GetCount() > 0) {
    long long deadline = MonotonicMs() + static_cast<long long>(waitMs);
    for (;;) {
      pthread_mutex_lock(&m_fdLock);
      bool sending = m_sendBusy;
      pthread_mutex_unlock(&m_fdLock);
      if (m_sendBuffer->GetCount() == 0 && !sending) break;
      long long left = deadline - MonotonicMs();
      if (left <= 0) break;
      int rc = m_evDrained.TimedWait(static_cast<unsigned long>(left));
      if (rc == ETIMEDOUT) break;
      if (rc != 0) {
        Log("Pthread_con_timedwaid error\n");
        break;
      }
    }
  }
  vChangeState(GS_IDLE);

  pthread_mutex_lock(&m_fdLock);
  int fd = m_socket;
  m_socket = -1;
  if (fd >= 0) {
    ++m_closing;
    // Wakes a worker blocked in send or recv on this descriptor.
    shutdown(fd, SHUT_RDWR);
  }
  WaitQuietLocked(fd >= 0 ? 1 : 0);
  pthread_mutex_unlock(&m_fdLock);
  if (fd < 0) return -1;

  int rc = close(fd);
  if (m_sendBuffer != nullptr) m_sendBuffer->Discard();
  m_evDrained.Set();
  pthread_mutex_lock(&m_fdLock);
  --m_closing;
  pthread_cond_broadcast(&m_fdCond);
  pthread_mutex_unlock(&m_fdLock);
  return rc;
}

void ThreadedSocket::LinkFailed(int error) {
  if (m_state.load() == GS_IDLE) return;
  int expected = 0;
  m_linkError.compare_exchange_strong(expected, error);
  Disconnect(0);
}

void ThreadedSocket::tSend() {
  for (;;) {
    long count = m_sendBuffer->GetCount();
    if (m_state.load() == GS_SHUTDOWN) break;
    if (count == 0) {
      m_evDrained.Set();
      m_evSend.Wait();
      continue;
    }
    pthread_mutex_lock(&m_fdLock);
    int fd = m_socket;
    m_sendBusy = true;
    m_sendInCall = fd >= 0;
    pthread_mutex_unlock(&m_fdLock);

    long n = count < kSendBlock ? count : kSendBlock;
    void* block = m_sendBlock;
    int err = 0;
    // The queue may have been emptied by a disconnect meanwhile.
    if (m_sendBuffer->Get(&block, n, true)) {
      if (fd < 0) err = EBADF;
      long off = 0;
      while (err == 0 && off < n) {
        ssize_t w = send(fd, m_sendBlock + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
        if (w > 0) {
          off += w;
        } else if (w < 0 && errno == EINTR) {
          continue;
        } else {
          err = w < 0 ? errno : EPIPE;
        }
      }
    }

    pthread_mutex_lock(&m_fdLock);
    m_sendInCall = false;
    pthread_cond_broadcast(&m_fdCond);
    pthread_mutex_unlock(&m_fdLock);
    if (err != 0) LinkFailed(SocketErrorFromErrno(err));
    pthread_mutex_lock(&m_fdLock);
    m_sendBusy = false;
    pthread_cond_broadcast(&m_fdCond);
    pthread_mutex_unlock(&m_fdLock);
  }
}

void ThreadedSocket::tReceive() {
  for (;;) {
    int state = m_state.load();
    if (state == GS_SHUTDOWN) break;
    if (state != GS_CONNECTED) {
      m_evRecv.Wait();
      continue;
    }
    pthread_mutex_lock(&m_fdLock);
    int fd = m_socket;
    bool go = fd >= 0 && m_state.load() == GS_CONNECTED;
    m_recvBusy = go;
    m_recvInCall = go;
    pthread_mutex_unlock(&m_fdLock);
    if (!go) {
      m_evRecv.Wait();
      continue;
    }

    memset(m_recvBlock, 0, kRecvRead);
    ssize_t n;
    do {
      n = recv(fd, m_recvBlock, kRecvRead, 0);
    } while (n < 0 && errno == EINTR);
    int err = n < 0 ? errno : 0;

    pthread_mutex_lock(&m_fdLock);
    m_recvInCall = false;
    pthread_cond_broadcast(&m_fdCond);
    pthread_mutex_unlock(&m_fdLock);
    if (n > 0) {
      m_bytesReceived += static_cast<long>(n);
      GlobalSocketEvent(GS_EV_DATA, m_recvBlock, static_cast<long>(n));
    } else if (n == 0) {
      if (m_state.load() != GS_IDLE) Disconnect(0);
    } else {
      LinkFailed(SocketErrorFromErrno(err));
    }
    pthread_mutex_lock(&m_fdLock);
    m_recvBusy = false;
    pthread_cond_broadcast(&m_fdCond);
    pthread_mutex_unlock(&m_fdLock);
  }
}
