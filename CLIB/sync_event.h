// SyncEvent: a settable event made of a mutex, a condition variable and a
// flag, used by the ring buffer to wake the threaded socket's send thread and
// by that socket to signal between its threads (net/global_socket.h).
//
// Set raises the flag and wakes every waiter; Reset lowers it. A completed
// Wait or TimedWait consumes the event (lowers the flag again), so one Set
// releases the next wait, also when it comes before that wait begins. Time-outs
// run on the monotonic clock, so a change of the wall clock neither shortens
// nor stretches a wait. The object is not copyable; all operations may be
// called from any thread.
#pragma once

#include <pthread.h>

class SyncEvent {
 public:
  explicit SyncEvent(bool initiallySet = false);
  ~SyncEvent();
  SyncEvent(const SyncEvent&) = delete;
  SyncEvent& operator=(const SyncEvent&) = delete;

  void Set();
  void Reset();
  // Sleeps until the flag is raised, then lowers it.
  void Wait();
  // As Wait, giving up ms milliseconds from now. Returns 0 when the event was
  // set (and consumes it), ETIMEDOUT when the time passed, or another error
  // number when the wait itself failed.
  int TimedWait(unsigned long ms);
  // Reads the flag without changing it.
  bool IsSet();

 private:
  pthread_mutex_t m_mutex;
  pthread_cond_t m_cond;
  int m_flag;
};
