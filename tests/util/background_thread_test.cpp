// NotifyPipe and BackgroundThread: records arrive whole and in order, an end
// record is read once, an interrupted write is retried, the ends are closed
// on exec and the read end never waits; a joined job is waited for, a
// detached one is left to run on after its owner is gone. Runs in the
// ThreadSanitizer build too.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gate.h"
#include "util/background_thread.h"
#include "util/notify_pipe.h"

namespace {

using dvtest::Gate;

struct Record {
  int kind;
  int value;
};

constexpr int kEnd = 2;

// The scheduler state of one thread of this process ('S': asleep in the
// kernel, as a writer on a full pipe is).
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

std::atomic<int> gSignals{0};
void CountSignal(int) { gSignals.fetch_add(1); }

}  // namespace

TEST(NotifyPipe, RecordsArriveWholeInOrderAndTheEndOnce) {
  NotifyPipe pipe;
  EXPECT_FALSE(pipe.IsOpen());
  EXPECT_EQ(pipe.ReadFd(), -1);
  ASSERT_EQ(pipe.Open(), 0);
  ASSERT_TRUE(pipe.IsOpen());

  constexpr int kCount = 500;
  BackgroundThread writer;
  ASSERT_EQ(writer.Start(
                [&pipe] {
                  for (int i = 0; i < kCount; ++i) {
                    const Record r{1, i};
                    EXPECT_EQ(pipe.Send(&r, sizeof r), 0);
                  }
                  const Record end{kEnd, kCount};
                  EXPECT_EQ(pipe.Send(&end, sizeof end), 0);
                },
                ThreadEnd::kJoined),
            0);
  writer.Join();

  std::vector<int> values;
  int ends = 0;
  Record r;
  while (pipe.Receive(&r, sizeof r)) {
    if (r.kind == kEnd)
      ++ends;
    else
      values.push_back(r.value);
  }
  EXPECT_EQ(ends, 1);
  ASSERT_EQ(values.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(values[i], i) << "record " << i;
  // Drained: reading again neither waits nor finds anything.
  EXPECT_FALSE(pipe.Receive(&r, sizeof r));
}

TEST(NotifyPipe, EndsCloseOnExecReadEndNeverWaitsClosedPipeRefuses) {
  NotifyPipe pipe;
  ASSERT_EQ(pipe.Open(), 0);
  const int fd = pipe.ReadFd();
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  // The write end is the next descriptor pipe2 handed out.
  EXPECT_TRUE(fcntl(fd + 1, F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(fcntl(fd + 1, F_GETFL) & O_NONBLOCK) << "a full pipe must hold the writer";
  char byte = 0;
  EXPECT_FALSE(pipe.Receive(&byte, 1));

  pipe.Close();
  EXPECT_FALSE(pipe.IsOpen());
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the read end stayed open";
  EXPECT_EQ(pipe.Send(&byte, 1), EBADF);
  EXPECT_FALSE(pipe.Receive(&byte, 1));
}

// A writer held on a full pipe is interrupted by signals whose handler does
// not restart the write: no record is lost or doubled.
TEST(NotifyPipe, WriteInterruptedOnAFullPipeIsRetried) {
  struct sigaction action {};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting write returns EINTR
  struct sigaction former {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &former), 0);

  NotifyPipe pipe;
  ASSERT_EQ(pipe.Open(), 0);
  const int capacity = fcntl(pipe.ReadFd(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const int count = 2 * capacity / static_cast<int>(sizeof(Record));

  std::atomic<pid_t> writerTid{0};
  std::atomic<int> failures{0};
  BackgroundThread writer;
  ASSERT_EQ(writer.Start(
                [&] {
                  writerTid = static_cast<pid_t>(syscall(SYS_gettid));
                  for (int i = 0; i < count; ++i) {
                    const Record r{1, i};
                    if (pipe.Send(&r, sizeof r) != 0) failures.fetch_add(1);
                  }
                },
                ThreadEnd::kJoined),
            0);

  // Wait until the pipe is full and the writer asleep in its write.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int queued = 0;
  while (std::chrono::steady_clock::now() < limit) {
    ioctl(pipe.ReadFd(), FIONREAD, &queued);
    if (queued >= capacity && writerTid != 0 && ThreadState(writerTid) == 'S') break;
    std::this_thread::yield();
  }
  ASSERT_GE(queued, capacity) << "the writer never filled the pipe";
  ASSERT_EQ(ThreadState(writerTid), 'S');
  for (int i = 0; i < 3; ++i) {
    // Each signal only once the writer waits in its write again: one that
    // came between the handler and the next write would interrupt nothing
    // (and a ThreadSanitizer build holds such a signal back until the
    // write returns).
    const auto asleep = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ThreadState(writerTid) != 'S' && std::chrono::steady_clock::now() < asleep)
      std::this_thread::yield();
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), writerTid.load(), SIGUSR1), 0);
    const auto shortly = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gSignals.load() <= i && std::chrono::steady_clock::now() < shortly)
      std::this_thread::yield();
  }
  EXPECT_GE(gSignals.load(), 3);

  // Drain while the writer goes on; every record once, in order.
  int expected = 0;
  const auto drainLimit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (expected < count && std::chrono::steady_clock::now() < drainLimit) {
    Record r;
    if (!pipe.Receive(&r, sizeof r)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(r.value, expected) << "a record was lost or doubled";
    ++expected;
  }
  writer.Join();
  EXPECT_EQ(expected, count);
  EXPECT_EQ(failures.load(), 0);
  sigaction(SIGUSR1, &former, nullptr);
}

TEST(BackgroundThread, JoinedJobIsWaitedForAndItsCapturesGoWithIt) {
  auto captured = std::make_shared<int>(7);
  std::weak_ptr<int> watch = captured;
  int seen = 0;  // written by the job, read after Join: the join orders it
  {
    BackgroundThread thread;
    EXPECT_FALSE(thread.Joinable());
    ASSERT_EQ(thread.Start([&seen, c = std::move(captured)] { seen = *c; }, ThreadEnd::kJoined), 0);
    EXPECT_TRUE(thread.Joinable());
    EXPECT_EQ(thread.Start([] {}, ThreadEnd::kJoined), EINVAL) << "a second start";
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(watch.expired()) << "the job's captures outlived its end";
    thread.Join();  // again: nothing to wait for
  }
  BackgroundThread empty;
  EXPECT_EQ(empty.Start(std::function<void()>(), ThreadEnd::kJoined), EINVAL);
  EXPECT_FALSE(empty.Joinable());
}

TEST(BackgroundThread, DestructorJoinsAJobStillRunning) {
  Gate release;
  std::atomic<bool> done{false};
  std::thread opener([&release] { release.Open(); });
  {
    BackgroundThread thread;
    ASSERT_EQ(thread.Start(
                  [&] {
                    release.Wait();
                    done = true;
                  },
                  ThreadEnd::kJoined),
              0);
  }
  EXPECT_TRUE(done.load()) << "the owner went before its joined job ended";
  opener.join();
}

// The owner of a detached job goes while the job still runs; the job ends
// later by itself and its captures go on its own thread.
TEST(BackgroundThread, DetachedJobRunsOnAfterItsOwnerIsGone) {
  struct Share {
    std::mutex lock;
    std::condition_variable changed;
    bool ran = false;
    bool released = false;
  };
  auto share = std::make_shared<Share>();
  Gate release;
  {
    BackgroundThread thread;
    ASSERT_EQ(thread.Start(
                  [share, &release] {
                    release.Wait();
                    std::lock_guard<std::mutex> hold(share->lock);
                    share->ran = true;
                  },
                  ThreadEnd::kDetached),
              0);
    EXPECT_FALSE(thread.Joinable());
  }  // no wait here: the gate is still shut
  {
    std::lock_guard<std::mutex> hold(share->lock);
    EXPECT_FALSE(share->ran);
  }
  // The job's copy of the share is the only other one: when it is gone,
  // the job's captures are gone.
  release.Open();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (share.use_count() > 1 && std::chrono::steady_clock::now() < limit)
    std::this_thread::yield();
  EXPECT_EQ(share.use_count(), 1) << "the detached job never let go of its captures";
  std::lock_guard<std::mutex> hold(share->lock);
  EXPECT_TRUE(share->ran);
}
