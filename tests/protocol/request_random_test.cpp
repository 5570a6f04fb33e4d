// The requests' random numbers: rand()'s range whatever the source gives,
// the kernel's source, and the fallback generator, which differs between
// processes.
#include "protocol/request_random.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <set>

namespace {

// The four bytes that GivenBytes hands out; each case sets it before it draws.
uint32_t gGiven = 0;

// Serves only a request of exactly sizeof gGiven bytes, so the cases pass only when RequestRandom
// asks for one uint32_t from its source.
bool GivenBytes(void* out, std::size_t size) {
  if (size != sizeof gGiven) return false;
  std::memcpy(out, &gGiven, size);
  return true;
}

// Always fails, which makes RequestRandom use its fallback generator.
bool FailingSource(void*, std::size_t) { return false; }

// The first number that a new process draws from `source`.
int32_t DrawInAChild(RandomBytesSource source) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  // The child draws, sends the four bytes through the pipe and leaves with _exit, so it never runs
  // on into the test framework's code.
  if (child == 0) {
    close(fds[0]);
    const int32_t value = RequestRandom(source);
    const bool written = write(fds[1], &value, sizeof value) == sizeof value;
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  int32_t value = -1;
  // A failed fork or a short read gives -1, which the callers' ASSERT_GE rejects.
  if (child < 0 || read(fds[0], &value, sizeof value) != sizeof value) value = -1;
  close(fds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return value;
}

}  // namespace

TEST(RequestRandom, KeepsTheRangeOfRand) {
  const struct {
    uint32_t given;
    int32_t expected;
  } cases[] = {{0u, 0}, {1u, 1}, {0x7fffffffu, 2147483647}, {0x80000000u, 0},
               {0xffffffffu, 2147483647}, {0x80000005u, 5}};
  // The top bit is dropped: 0x80000005 gives 5 and 0xffffffff gives 2147483647, so every result
  // stays within 0..2147483647.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    gGiven = c.given;
    EXPECT_EQ(c.expected, RequestRandom(GivenBytes));
  }
}

TEST(RequestRandom, KernelSourceGivesDifferentNumbers) {
  std::set<int32_t> seen;
  for (int i = 0; i < 8; ++i) {
    const int32_t value = RequestRandom();
    EXPECT_GE(value, 0);
    seen.insert(value);
  }
  // Eight draws may collide by chance, so more than six distinct values is the bar.
  EXPECT_GT(seen.size(), 6u);
  unsigned char bytes[64] = {0};
  ASSERT_TRUE(SystemRandomBytes(bytes, sizeof bytes));
  // The buffer starts zeroed, so 64 equal bytes would point to a source that wrote nothing.
  EXPECT_NE(std::set<unsigned char>(bytes, bytes + sizeof bytes).size(), 1u);
}

TEST(RequestRandom, TwoProcessesDrawDifferentFirstNumbers) {
  const struct {
    const char* name;
    RandomBytesSource source;
  } cases[] = {{"kernel source", SystemRandomBytes}, {"fallback generator", FailingSource}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each draw happens in a fresh process, so equal values would mean both processes began from
    // the same generator state.
    const int32_t first = DrawInAChild(c.source);
    const int32_t second = DrawInAChild(c.source);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
  }
  // In one process the fallback goes on with its sequence.
  EXPECT_NE(RequestRandom(FailingSource), RequestRandom(FailingSource));
}
