// SyncEvent: set, reset, consuming waits and time-outs.
#include "CLIB/sync_event.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {
// Returns whole milliseconds elapsed on the steady clock since `since`. duration_cast truncates,
// so 149.9 ms counts as 149.
long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - since)
                               .count());
}
}  // namespace

TEST(SyncEvent, TimedWaitRunsOutWhenNothingSetsIt) {
  SyncEvent ev(false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ev.TimedWait(150), ETIMEDOUT);
  long ms = ElapsedMs(start);
  // The lower bound allows the wait to end up to 5 ms short of the 150 requested. The 2000 ms
  // upper bound only catches a wait that does not end at its time-out.
  EXPECT_GE(ms, 145);
  EXPECT_LT(ms, 2000);
}

TEST(SyncEvent, ASetBeforeTheWaitIsConsumedByIt) {
  SyncEvent ev(false);
  ev.Set();
  EXPECT_EQ(ev.TimedWait(5000), 0);
  // A successful wait consumes the set state, so the event reads as unset afterwards and a second
  // short wait times out.
  EXPECT_FALSE(ev.IsSet());
  EXPECT_EQ(ev.TimedWait(20), ETIMEDOUT);
}

TEST(SyncEvent, InitialStateAndReset) {
  SyncEvent set(true);
  EXPECT_TRUE(set.IsSet());
  set.Reset();
  EXPECT_FALSE(set.IsSet());
  EXPECT_EQ(set.TimedWait(10), ETIMEDOUT);
}

TEST(SyncEvent, ASetFromAnotherThreadEndsTheWait) {
  SyncEvent ev(false);
  auto start = std::chrono::steady_clock::now();
  // The setter sleeps 50 ms first, so TimedWait is most likely already blocked when Set arrives.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ev.Set();
  });
  EXPECT_EQ(ev.TimedWait(10000), 0);
  EXPECT_LT(ElapsedMs(start), 5000);
  setter.join();

  // This Set may come before or after Wait starts. Either way Wait returns, and the wait leaves
  // the event unset.
  std::thread setter2([&] { ev.Set(); });
  ev.Wait();
  setter2.join();
  EXPECT_FALSE(ev.IsSet());
}
