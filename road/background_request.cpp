// The request thread, its pipe and the share it keeps when abandoned.
#include "road/background_request.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

#include "util/background_thread.h"
#include "util/log.h"
#include "util/notify_pipe.h"

// What the job's thread and the object share; the last of the two to let go
// closes the pipe.
struct BackgroundRequest::Shared {
  NotifyPipe pipe;
  Job job;
  std::mutex lock;
  RequestEnd end;          // under lock
  bool finished = false;   // under lock: the job has returned
  bool abandoned = false;  // under lock: the object has let go first
};

namespace {

// The abandoned jobs that have not returned yet.
struct AbandonedJobs {
  std::mutex lock;
  std::condition_variable done;
  int count = 0;  // under lock
};

// The one count of the process. It cannot belong to a value: an abandoned
// job has no owner any more, and whoever waits for it (a test about to reset
// what the job's page keeps) is not who let it go (a page's Cancel).
// Made on first use and never destroyed, so a detached job that returns
// while the process ends still finds it.
AbandonedJobs& Abandoned() {
  static AbandonedJobs* const jobs = new AbandonedJobs;
  return *jobs;
}

}  // namespace

BackgroundRequest::BackgroundRequest() = default;

BackgroundRequest::~BackgroundRequest() { Abandon(); }

int BackgroundRequest::NotifyFd() const { return m_shared ? m_shared->pipe.ReadFd() : -1; }

bool BackgroundRequest::Start(Job job) {
  if (m_shared || m_ended || !job) return false;
  auto shared = std::make_shared<Shared>();
  if (const int error = shared->pipe.Open()) {
    Log("Cannot make the request pipe (%s)", std::strerror(error));
    return false;
  }
  shared->job = std::move(job);

  // The thread keeps a share of its own, which it lets go of in RunJob.
  BackgroundThread thread;
  const int rc = thread.Start([share = shared]() mutable { RunJob(std::move(share)); },
                              ThreadEnd::kDetached);
  if (rc != 0) {
    Log("Cannot start the request thread (%s)", std::strerror(rc));
    return false;
  }
  m_shared = std::move(shared);
  return true;
}

void BackgroundRequest::RunJob(std::shared_ptr<Shared> share) {
  Shared& s = *share;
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
    s.pipe.Send(&byte, 1);
  }
  // The job's captures and, when the object let go first, the pipe go with
  // the last share; only then does an abandoned job count as returned.
  share.reset();
  if (abandoned) {
    AbandonedJobs& jobs = Abandoned();
    std::lock_guard<std::mutex> hold(jobs.lock);
    --jobs.count;
    jobs.done.notify_all();
  }
}

bool BackgroundRequest::Poll(RequestEnd* end) {
  if (m_ended) {
    if (end) *end = m_end;
    return true;
  }
  if (!m_shared) return false;
  char byte;
  if (!m_shared->pipe.Receive(&byte, 1)) return false;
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
      AbandonedJobs& jobs = Abandoned();
      std::lock_guard<std::mutex> count(jobs.lock);
      ++jobs.count;
      Log("The request is abandoned while it waits for the server");
    }
  }
  m_shared.reset();
}

bool BackgroundRequest::WaitForAbandoned(unsigned timeoutMs) {
  AbandonedJobs& jobs = Abandoned();
  std::unique_lock<std::mutex> hold(jobs.lock);
  return jobs.done.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&jobs] { return jobs.count == 0; });
}
