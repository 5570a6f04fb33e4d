// The instance lock: one holder at a time, released with its process.
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "installer/instance_lock.h"
#include "tests/support/files.h"

namespace {

// TakeInstanceLock in a fresh child process; its result as exit status.
// With a pipe, the child keeps the lock until the pipe's write end closes
// and the call returns the child's process id instead.
int TakeInChild(const std::string& path, const int* holdPipe = nullptr) {
  const int holdReadFd = holdPipe ? holdPipe[0] : -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (holdPipe) close(holdPipe[1]);
    int result = TakeInstanceLock(path.c_str());
    if (holdReadFd >= 0) {
      char c;
      while (read(holdReadFd, &c, 1) < 0 && errno == EINTR) {
      }
    }
    _exit(result);
  }
  int status = 0;
  if (holdReadFd >= 0) return pid;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TakeInstanceLock, SecondHolderIsToldAndTheLockGoesWithItsProcess) {
  dvtest::TempFolder dir;
  const std::string path = dir.path() + "/setup.lock";
  EXPECT_EQ(kLockHeld, TakeInChild(path));  // ended: the lock went with it

  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));
  const pid_t holder = TakeInChild(path, pipeFds);
  // Wait until the holder has the lock: a second taker then finds it busy.
  int busy = kLockHeld;
  for (int i = 0; i < 500 && busy != kLockBusy; ++i) {
    busy = TakeInChild(path);
    if (busy != kLockBusy) usleep(10000);
  }
  EXPECT_EQ(kLockBusy, busy);
  close(pipeFds[1]);  // the holder ends
  int status = 0;
  waitpid(holder, &status, 0);
  close(pipeFds[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kLockHeld);
  EXPECT_EQ(kLockHeld, TakeInChild(path));

  EXPECT_EQ(kLockFailed, TakeInChild(dir.path() + "/no-such-folder/setup.lock"));
}

}  // namespace
