// Starting, detaching and joining a job's thread.
#include "util/background_thread.h"

#include <errno.h>

#include <utility>

BackgroundThread::~BackgroundThread() { Join(); }

int BackgroundThread::Start(std::function<void()> job, ThreadEnd end) {
  if (m_started || !job) return EINVAL;
  // The thread's own copy of the job, handed over with the start.
  auto* own = new std::function<void()>(std::move(job));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (end == ThreadEnd::kDetached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const int rc = pthread_create(&m_thread, &attr, Main, own);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete own;
    return rc;
  }
  m_started = true;
  m_joinable = end == ThreadEnd::kJoined;
  return 0;
}

void* BackgroundThread::Main(void* arg) {
  auto* own = static_cast<std::function<void()>*>(arg);
  (*own)();
  delete own;
  return nullptr;
}

void BackgroundThread::Join() {
  if (!m_joinable) return;
  pthread_join(m_thread, nullptr);
  m_joinable = false;
}
