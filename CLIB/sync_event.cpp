// SyncEvent: mutex, condition variable and flag.
#include "CLIB/sync_event.h"

#include <cerrno>
#include <ctime>

// The condition variable uses the monotonic clock, matching the clock that TimedWait reads its
// deadline from.
SyncEvent::SyncEvent(bool initiallySet) : m_flag(initiallySet ? 1 : 0) {
  pthread_mutex_init(&m_mutex, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&m_cond, &attr);
  pthread_condattr_destroy(&attr);
}

SyncEvent::~SyncEvent() {
  pthread_cond_destroy(&m_cond);
  pthread_mutex_destroy(&m_mutex);
}

void SyncEvent::Set() {
  pthread_mutex_lock(&m_mutex);
  m_flag = 1;
  // Every waiter wakes, but the first to get the mutex lowers the flag and the rest sleep again,
  // so one Set releases one wait.
  pthread_cond_broadcast(&m_cond);
  pthread_mutex_unlock(&m_mutex);
}

void SyncEvent::Reset() {
  pthread_mutex_lock(&m_mutex);
  m_flag = 0;
  pthread_cond_broadcast(&m_cond);
  pthread_mutex_unlock(&m_mutex);
}

// The loop also absorbs spurious wake-ups and the broadcast sent by Reset.
void SyncEvent::Wait() {
  pthread_mutex_lock(&m_mutex);
  while (m_flag == 0) pthread_cond_wait(&m_cond, &m_mutex);
  m_flag = 0;
  pthread_mutex_unlock(&m_mutex);
}

int SyncEvent::TimedWait(unsigned long ms) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // Carries a full second: 0.6 s past now plus 1,500 ms gives tv_sec + 2 and 0.1 s of nanoseconds.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  pthread_mutex_lock(&m_mutex);
  int rc = 0;
  while (m_flag == 0) {
    rc = pthread_cond_timedwait(&m_cond, &m_mutex, &deadline);
    // Any non-zero code, ETIMEDOUT or another error, ends the wait and is returned unless the flag
    // is up.
    if (rc != 0) break;
  }
  if (m_flag != 0) {
    // Set, possibly at the very moment the time ran out: that counts as set.
    rc = 0;
    m_flag = 0;
  }
  pthread_mutex_unlock(&m_mutex);
  return rc;
}

bool SyncEvent::IsSet() {
  pthread_mutex_lock(&m_mutex);
  bool set = m_flag != 0;
  pthread_mutex_unlock(&m_mutex);
  return set;
}
