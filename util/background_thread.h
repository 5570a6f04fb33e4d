// BackgroundThread: a job started on a thread of its own, either joined
// later by its owner or detached and left to end by itself.
//
// A joined thread is waited for by Join (and by the destructor), so the job
// may use its owner until then. A detached thread is never waited for: its
// job must use only what it owns itself (its captures) or what lives until
// the process ends, since the owner may be gone when it returns. The job's
// captures are destroyed on the job's thread when the job has returned
// (before a joiner sees the end); a job that must let go of something
// earlier, at a point of its own, moves it out of its captures.
//
// Ownership: the object is used from one thread, the one that starts it;
// the job runs on the new one. Once per object.
#pragma once

#include <pthread.h>

#include <functional>

enum class ThreadEnd { kJoined, kDetached };

class BackgroundThread {
 public:
  BackgroundThread() = default;
  // Joins a joined thread that is still running.
  ~BackgroundThread();
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;

  // Starts `job` on a new thread; 0, or the error number when no thread
  // could be started (then the job and its captures are destroyed here,
  // and nothing runs). Refused (EINVAL) for an empty job or a second start.
  int Start(std::function<void()> job, ThreadEnd end);
  // Waits for a joined thread's job to return; at once when there is none,
  // when it was already joined, or for a detached one.
  void Join();
  // A joined thread was started and not yet joined.
  bool Joinable() const { return m_joinable; }

 private:
  static void* Main(void* job);

  pthread_t m_thread{};
  bool m_started = false;
  bool m_joinable = false;
};
