// MonotonicMs against the monotonic clock read around it.
#include "util/clock.h"

#include <gtest/gtest.h>
#include <time.h>

namespace {

// CLOCK_MONOTONIC in whole milliseconds, read directly.
long long ClockMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// A reading lies between two direct readings of the clock taken around it,
// in the same unit: seconds or microseconds would fall outside the bracket.
TEST(MonotonicMs, LiesBetweenTheClockReadAroundIt) {
  for (int i = 0; i < 1000; ++i) {
    const long long before = ClockMs();
    const long long ms = MonotonicMs();
    const long long after = ClockMs();
    ASSERT_LE(before, ms) << "reading " << i;
    ASSERT_LE(ms, after) << "reading " << i;
  }
}

// Readings never go back, and while the clock moves on by a few milliseconds
// (waited for by reading it, not by sleeping) they move on by as many.
TEST(MonotonicMs, NeverGoesBackAndCountsMilliseconds) {
  const long long clockBefore = ClockMs();
  const long long first = MonotonicMs();
  long long last = first;
  while (ClockMs() - first < 5) {
    const long long now = MonotonicMs();
    ASSERT_GE(now, last);
    last = now;
  }
  const long long elapsed = MonotonicMs() - first;
  const long long clockAfter = ClockMs();
  EXPECT_GE(elapsed, 5);
  EXPECT_LE(elapsed, clockAfter - clockBefore);
}
