// The instance lock: one holder at a time, released with its process.
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "installer/instance_lock.h"
#include "tests/support/files.h"

namespace {

// TakeInstanceLock in a fresh child process; its result as exit status.
int TakeInChild(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    InstanceLockHold lock;
    _exit(TakeInstanceLock(&lock, path.c_str()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child that takes the lock, says what it got (one byte on *told), and
// keeps the lock until the write end of the `hold` pipe closes; its process
// id.
pid_t HoldInChild(const std::string& path, const int hold[2], int* told) {
  int report[2];
  if (pipe(report) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(hold[1]);
    close(report[0]);
    InstanceLockHold lock;  // kept until _exit
    const int result = TakeInstanceLock(&lock, path.c_str());
    const char byte = static_cast<char>(result);
    (void)!write(report[1], &byte, 1);
    char c;
    while (read(hold[0], &c, 1) < 0 && errno == EINTR) {
    }
    _exit(result);
  }
  close(report[1]);
  char byte = -1;
  while (read(report[0], &byte, 1) < 0 && errno == EINTR) {
  }
  close(report[0]);
  *told = byte;
  return pid;
}

TEST(TakeInstanceLock, SecondHolderIsToldAndTheLockGoesWithItsProcess) {
  dvtest::TempFolder dir;
  const std::string path = dir.path() + "/setup.lock";
  EXPECT_EQ(kLockHeld, TakeInChild(path));  // ended: the lock went with it

  int hold[2];
  ASSERT_EQ(0, pipe(hold));
  int told = -1;
  const pid_t holder = HoldInChild(path, hold, &told);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(kLockHeld, told);
  // While the holder lives, a second taker finds the lock busy.
  EXPECT_EQ(kLockBusy, TakeInChild(path));
  close(hold[1]);  // the holder ends
  int status = 0;
  waitpid(holder, &status, 0);
  close(hold[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kLockHeld);
  EXPECT_EQ(kLockHeld, TakeInChild(path));

  EXPECT_EQ(kLockFailed, TakeInChild(dir.path() + "/no-such-folder/setup.lock"));
}

// The lock lasts as long as the hold that took it (moved or not), and a
// hold that has it answers kLockHeld again without taking it twice.
TEST(TakeInstanceLock, LastsAsLongAsItsHold) {
  dvtest::TempFolder dir;
  const std::string path = dir.path() + "/setup.lock";
  InstanceLockHold kept;
  {
    InstanceLockHold lock;
    EXPECT_FALSE(lock.Held());
    ASSERT_EQ(kLockHeld, TakeInstanceLock(&lock, path.c_str()));
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(kLockHeld, TakeInstanceLock(&lock, path.c_str()));
    EXPECT_EQ(kLockBusy, TakeInChild(path));
    kept = std::move(lock);
    EXPECT_FALSE(lock.Held());
  }
  EXPECT_TRUE(kept.Held());
  EXPECT_EQ(kLockBusy, TakeInChild(path));  // the moved hold still has it
  kept = InstanceLockHold();
  EXPECT_FALSE(kept.Held());
  EXPECT_EQ(kLockHeld, TakeInChild(path));
}

}  // namespace
