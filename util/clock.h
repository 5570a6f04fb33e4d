// MonotonicMs: the time of the monotonic clock in whole milliseconds;
// SleepMs: a pause of the calling thread.
//
// The clock is CLOCK_MONOTONIC: it starts at an arbitrary point (usually
// the machine's start), never goes back and is not moved by a change of the
// wall clock, so differences of two readings measure elapsed time; a single
// reading means nothing on its own. Timeouts and deadlines are computed as
// MonotonicMs() + a length and compared with later readings. Stateless; any
// thread may call it.
#pragma once

long long MonotonicMs();

// Pauses the calling thread for about `ms` milliseconds (a signal may end
// the pause early: callers poll a condition, never count on the length).
void SleepMs(unsigned ms);
