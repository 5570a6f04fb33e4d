// RingBuffer: storage growth, wrap-around order, reads, peeks and refusals.
#include "CLIB/ring_buffer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "CLIB/sync_event.h"
#include "tests/support/sanitizers.h"

namespace {

// Bytes that differ from one position to the next, so a misplaced byte shows.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xff);
  return s;
}

std::string Hex(const std::string& s, size_t from, size_t count) {
  std::string out;
  char two[4];
  for (size_t i = from; i < s.size() && i < from + count; ++i) {
    snprintf(two, sizeof two, "%02x ", static_cast<unsigned char>(s[i]));
    out += two;
  }
  return out;
}

::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return ::testing::AssertionFailure()
         << "sizes " << expected.size() << "/" << actual.size() << ", first difference at " << at
         << "\n expected: " << Hex(expected, at, 16) << "\n actual:   " << Hex(actual, at, 16);
}

std::string Take(RingBuffer& b, long n, bool consume) {
  void* out = nullptr;
  if (!b.Get(&out, n, consume)) return "<refused>";
  std::string s(static_cast<char*>(out), static_cast<size_t>(n));
  free(out);
  return s;
}

}  // namespace

TEST(RingBuffer, HoldsOneByteLessThanItsSizeWithoutGrowing) {
  RingBuffer b(10000, 20000000);
  std::string data = Pattern(9999, 1);
  ASSERT_TRUE(b.Add(data.data(), 9999));
  EXPECT_EQ(b.GetCapacity(), 10000);
  EXPECT_EQ(b.GetCount(), 9999);
  EXPECT_TRUE(SameBytes(data, Take(b, 9999, true)));
}

TEST(RingBuffer, GrowsByThirtyPercentKeepingWrappedBytesInOrder) {
  RingBuffer b(10000, 20000000);
  std::string a = Pattern(8000, 2);
  std::string c = Pattern(7999, 3);
  ASSERT_TRUE(b.Add(a.data(), 8000));
  ASSERT_EQ(Take(b, 6000, true), a.substr(0, 6000));
  // Stored: a[6000..8000); c then runs past the end of the storage and wraps.
  ASSERT_TRUE(b.Add(c.data(), 7999));
  ASSERT_EQ(b.GetCapacity(), 10000);
  ASSERT_EQ(b.GetCount(), 9999);
  ASSERT_TRUE(b.Add("z", 1));
  EXPECT_EQ(b.GetCapacity(), 13000);
  EXPECT_EQ(b.GetCount(), 10000);
  EXPECT_TRUE(SameBytes(a.substr(6000) + c + "z", Take(b, 10000, true)));
  EXPECT_EQ(b.GetCount(), 0);
}

TEST(RingBuffer, GrowsToTheSizeNeededWhenThatIsLarger) {
  RingBuffer b(10000, 20000000);
  std::string data = Pattern(50000, 4);
  ASSERT_TRUE(b.Add(data.data(), 50000));
  EXPECT_GE(b.GetCapacity(), 50001);
  EXPECT_LE(b.GetCapacity(), 60000);
  EXPECT_TRUE(SameBytes(data, Take(b, 50000, true)));
}

TEST(RingBuffer, GetOfMoreThanStoredIsRefusedAndChangesNothing) {
  RingBuffer b(100, 1000);
  ASSERT_TRUE(b.Add("abcdef", 6));
  EXPECT_EQ(Take(b, 7, true), "<refused>");
  EXPECT_EQ(Take(b, 7, false), "<refused>");
  EXPECT_EQ(b.GetCount(), 6);
  EXPECT_EQ(Take(b, 6, true), "abcdef");
}

TEST(RingBuffer, GetAllReturnsEverythingStored) {
  RingBuffer b(16, 1000);
  ASSERT_TRUE(b.Add("0123456789", 10));
  ASSERT_EQ(Take(b, 8, true), "01234567");
  ASSERT_TRUE(b.Add("abcdefghij", 10));  // wraps around the 16-byte storage
  void* out = nullptr;
  ASSERT_TRUE(b.Get(&out, -1, true));
  // The copy is followed by zero bytes, so it also reads as text.
  EXPECT_STREQ(static_cast<char*>(out), "89abcdefghij");
  free(out);
  EXPECT_EQ(b.GetCount(), 0);
  out = nullptr;
  ASSERT_TRUE(b.Get(&out, -1, true));  // nothing stored: an empty copy
  EXPECT_STREQ(static_cast<char*>(out), "");
  free(out);
}

TEST(RingBuffer, PeekReturnsTheSameBytesTwice) {
  RingBuffer b(16, 1000);
  ASSERT_TRUE(b.Add("0123456789ab", 12));
  ASSERT_EQ(Take(b, 10, true), "0123456789");
  ASSERT_TRUE(b.Add("cdefghij", 8));  // stored bytes wrap around
  b.EnterInUse(0);
  std::string first = Take(b, 10, false);
  std::string second = Take(b, 10, false);
  b.LeaveInUse(0);
  EXPECT_EQ(first, "abcdefghij");
  EXPECT_EQ(second, first);
  EXPECT_EQ(b.GetCount(), 10);
}

TEST(RingBuffer, GetCopiesIntoACallerBlock) {
  RingBuffer b(64, 1000);
  ASSERT_TRUE(b.Add("hello world", -1));  // -1: the text's own length
  char block[5];
  void* out = block;
  ASSERT_TRUE(b.Get(&out, 5, true));
  EXPECT_EQ(out, static_cast<void*>(block));
  EXPECT_EQ(std::string(block, 5), "hello");
  EXPECT_EQ(b.GetCount(), 6);
}

TEST(RingBuffer, RefusesDataBeyondItsLimits) {
  struct Case {
    const char* name;
    long initial, maximum;
    long first, second;  // two Adds; the second must be refused
  };
  const Case cases[] = {
      {"fixed size", 100, 100, 99, 1},
      {"at the maximum", 10000, 20000000, 19999999, 1},
      {"one call beyond", 10000, 20000000, 0, 20000000},
      {"huge length", 10000, 20000000, 10, 0x7fffffffL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RingBuffer b(c.initial, c.maximum);
    std::string data = Pattern(static_cast<size_t>(c.first), 5);
    ASSERT_TRUE(b.Add(data.data(), c.first));
    // The huge length is never read: the length alone must refuse the call.
    std::string more(std::min<size_t>(static_cast<size_t>(c.second), 20000000), 'x');
    EXPECT_FALSE(b.Add(more.data(), c.second));
    EXPECT_LE(b.GetCapacity(), c.maximum);
    EXPECT_EQ(b.GetCount(), c.first);
    EXPECT_TRUE(SameBytes(data, Take(b, c.first, true)));
  }
}

TEST(RingBuffer, GrowthStopsAtTheMaximum) {
  RingBuffer b(10000, 12000);
  std::string data = Pattern(10000, 6);
  ASSERT_TRUE(b.Add(data.data(), 10000));  // 30 percent would be 13,000
  EXPECT_EQ(b.GetCapacity(), 12000);
  std::string more = Pattern(1999, 7);
  ASSERT_TRUE(b.Add(more.data(), 1999));
  EXPECT_FALSE(b.Add("x", 1));
  EXPECT_TRUE(SameBytes(data + more, Take(b, 11999, true)));
}

TEST(RingBuffer, SetsItsNotifyEventOnEveryAdd) {
  SyncEvent ev(false);
  RingBuffer b(100, 1000);
  b.SetNotify(&ev);
  EXPECT_FALSE(ev.IsSet());
  ASSERT_TRUE(b.Add("a", 1));
  EXPECT_TRUE(ev.IsSet());
  ev.Reset();
  EXPECT_FALSE(b.Add("x", 5000));  // refused: no wake-up for nothing
  EXPECT_FALSE(ev.IsSet());
}

TEST(RingBuffer, DiscardAndClearEmptyTheBuffer) {
  RingBuffer b(100, 1000);
  ASSERT_TRUE(b.Add("abc", 3));
  b.Discard();
  EXPECT_EQ(b.GetCount(), 0);
  EXPECT_EQ(b.GetCapacity(), 100);
  b.ClearBuffer();
  EXPECT_EQ(b.GetCapacity(), 0);
  // Storage is allocated again on demand.
  ASSERT_TRUE(b.Add("defg", 4));
  EXPECT_EQ(Take(b, 4, true), "defg");
}

TEST(RingBuffer, AProducerAndAConsumerKeepTheOrder) {
  RingBuffer b(10000, 20000000);
  const size_t total = 3000000;
  std::string data = Pattern(total, 8);
  std::string received;
  received.reserve(total);
  std::thread consumer([&] {
    char block[1472];
    while (received.size() < total) {
      long n = b.GetCount();
      if (n == 0) {
        std::this_thread::yield();
        continue;
      }
      if (n > 1472) n = 1472;
      void* out = block;
      if (b.Get(&out, n, true)) received.append(block, static_cast<size_t>(n));
    }
  });
  size_t sent = 0;
  unsigned step = 1;
  while (sent < total) {
    size_t n = std::min<size_t>(total - sent, (step * 977) % 20000 + 1);
    ASSERT_TRUE(b.Add(data.data() + sent, static_cast<long>(n)));
    sent += n;
    ++step;
  }
  consumer.join();
  EXPECT_TRUE(SameBytes(data, received));
}

// Growth that the allocator cannot serve refuses the data and keeps what is
// stored; the process goes on. Runs in a child whose address space is capped.
TEST(RingBuffer, FailedGrowthRefusesTheDataAndKeepsTheContent) {
#ifdef DV_SANITIZED
  GTEST_SKIP() << "address-space limits do not work under the sanitizers";
#else
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RingBuffer b(10000, 0x7fffffffL);
    std::string data = Pattern(1 << 20, 9);
    std::string big(64u << 20, 'b');
    if (!b.Add(data.data(), static_cast<long>(data.size()))) _exit(2);
    rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    // Room for a few megabytes more than what is mapped now.
    FILE* f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f == nullptr || fscanf(f, "%lu", &pages) != 1) _exit(3);
    fclose(f);
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                     (16u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    if (b.Add(big.data(), static_cast<long>(big.size()))) _exit(5);
    if (b.GetCount() != static_cast<long>(data.size())) _exit(6);
    void* out = nullptr;
    b.EnterInUse(0);
    bool same = b.Get(&out, -1, false) && memcmp(out, data.data(), data.size()) == 0;
    b.LeaveInUse(0);
    if (!same) _exit(7);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
