// The requests' random numbers: the kernel's source, and a seeded fallback.
#include "protocol/request_random.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <random>

#include "util/log.h"

namespace {

bool ReadUrandom(unsigned char* out, std::size_t size) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t got = 0;
  // Repeats after short reads and retries after EINTR; end of file or any other error stops the
  // loop, and the function returns false.
  while (got < size) {
    const ssize_t n = read(fd, out + got, size - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
  return got == size;
}

// The fallback: a generator seeded once per process from what differs
// between processes and between runs.
uint32_t FallbackRandom() {
  static std::mutex lock;
  // The lambda runs only at the first fallback, so its log line appears once per process; the pid
  // and a stack address make processes started at the same moment differ.
  static std::mt19937 generator = [] {
    timespec real{}, monotonic{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const uint64_t address = reinterpret_cast<uintptr_t>(&real);
    std::seed_seq seed{static_cast<uint32_t>(real.tv_sec), static_cast<uint32_t>(real.tv_nsec),
                       static_cast<uint32_t>(monotonic.tv_nsec),
                       static_cast<uint32_t>(getpid()), static_cast<uint32_t>(address),
                       static_cast<uint32_t>(address >> 32)};
    Log("No random source of the kernel could be read: request numbers come from a seeded "
        "generator");
    return std::mt19937(seed);
  }();
  // Initialising the statics is thread-safe by the language, but each draw changes the generator's
  // state, so draws are serialised.
  std::lock_guard<std::mutex> hold(lock);
  return static_cast<uint32_t>(generator());
}

}  // namespace

bool SystemRandomBytes(void* out, std::size_t size) {
  unsigned char* bytes = static_cast<unsigned char*>(out);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(bytes + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Any other getrandom failure rereads all size bytes from /dev/urandom, overwriting what was
      // already filled.
      return ReadUrandom(bytes, size);
    }
  }
  return true;
}

int32_t RequestRandom(RandomBytesSource source) {
  uint32_t value = 0;
  if (source == nullptr || !source(&value, sizeof value)) value = FallbackRandom();
  // The mask clears the sign bit, giving 0..2147483647 whichever source produced the value.
  return static_cast<int32_t>(value & 0x7fffffffu);
}
