// The request thread, its pipe and the share it keeps when abandoned.
#include "road/background_request.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "util/log.h"

// What the job's thread and the object share; the last of the two to let go
// closes the pipe.
struct BackgroundRequest::Shared {
  int pipe[2] = {-1, -1};
  Job job;
  std::mutex lock;
  RequestEnd end;          // under lock
  bool finished = false;   // under lock: the job has returned
  bool abandoned = false;  // under lock: the object has let go first

  ~Shared() {
    for (int& fd : pipe) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
};

namespace {

// The abandoned jobs that have not returned yet.
std::mutex gAbandonedLock;
std::condition_variable gAbandonedDone;
int gAbandoned = 0;

}  // namespace

BackgroundRequest::BackgroundRequest() = default;

BackgroundRequest::~BackgroundRequest() { Abandon(); }

int BackgroundRequest::NotifyFd() const { return m_shared ? m_shared->pipe[0] : -1; }

bool BackgroundRequest::Start(Job job) {
  if (m_shared || m_ended || !job) return false;
  auto shared = std::make_shared<Shared>();
  if (pipe2(shared->pipe, O_CLOEXEC) != 0) {
    Log("Cannot make the request pipe (%s)", std::strerror(errno));
    shared->pipe[0] = shared->pipe[1] = -1;
    return false;
  }
  fcntl(shared->pipe[0], F_SETFL, fcntl(shared->pipe[0], F_GETFL) | O_NONBLOCK);
  shared->job = std::move(job);

  // The thread's own share, handed over with the start.
  auto* threadShare = new std::shared_ptr<Shared>(shared);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, ThreadMain, threadShare);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    Log("Cannot start the request thread (%s)", std::strerror(rc));
    delete threadShare;
    return false;
  }
  m_shared = std::move(shared);
  return true;
}

void* BackgroundRequest::ThreadMain(void* arg) {
  auto* share = static_cast<std::shared_ptr<Shared>*>(arg);
  Shared& s = **share;
  const RequestEnd end = s.job();
  bool abandoned;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    s.end = end;
    s.finished = true;
    abandoned = s.abandoned;
  }
  if (!abandoned) {
    // One byte says "ended"; the pipe is empty before it, so it fits.
    const char byte = 1;
    while (write(s.pipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  // The job's captures and, when the object let go first, the pipe go with
  // the last share; only then does an abandoned job count as returned.
  delete share;
  if (abandoned) {
    std::lock_guard<std::mutex> hold(gAbandonedLock);
    --gAbandoned;
    gAbandonedDone.notify_all();
  }
  return nullptr;
}

bool BackgroundRequest::Poll(RequestEnd* end) {
  if (m_ended) {
    if (end) *end = m_end;
    return true;
  }
  if (!m_shared) return false;
  char byte;
  ssize_t n;
  do {
    n = read(m_shared->pipe[0], &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return false;
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_end = m_shared->end;
  }
  m_ended = true;
  m_shared.reset();
  if (end) *end = m_end;
  return true;
}

void BackgroundRequest::Abandon() {
  if (!m_shared) return;
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    if (!m_shared->finished) {
      m_shared->abandoned = true;
      std::lock_guard<std::mutex> count(gAbandonedLock);
      ++gAbandoned;
      Log("The request is abandoned while it waits for the server");
    }
  }
  m_shared.reset();
}

bool BackgroundRequest::WaitForAbandoned(unsigned timeoutMs) {
  std::unique_lock<std::mutex> hold(gAbandonedLock);
  return gAbandonedDone.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                 [] { return gAbandoned == 0; });
}
