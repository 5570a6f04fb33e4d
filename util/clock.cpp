// MonotonicMs: CLOCK_MONOTONIC read in milliseconds; SleepMs: nanosleep.
#include "util/clock.h"

#include <time.h>

long long MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds are truncated: 2 s and 999999999 ns read as 2999.
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(unsigned ms) {
  // 1500 ms becomes 1 s and 500000000 ns, as tv_nsec must stay below a second.
  timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}
