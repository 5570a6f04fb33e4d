/*
 * Sets up the harness process for fuzzing and turns fuzz bytes into zero-terminated 16-bit text;
 * EnterPrivateRoot and QuietStdout change process-wide state, so they belong in one-time setup.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void EnterPrivateRoot() {
  if (unshare(CLONE_NEWNS) != 0) {
    std::fprintf(stderr, "fuzz: unshare(CLONE_NEWNS) failed: %s (run as root)\n",
                 std::strerror(errno));
    std::abort();
  }
  // Nothing mounted from here on may reach the machine's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("dvfuzz", "/root", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0) {
    std::fprintf(stderr, "fuzz: private /root failed: %s\n", std::strerror(errno));
    std::abort();
  }
}

void QuietStdout() {
  // Flushes first so that text already buffered reaches the old standard output rather than
  // /dev/null.
  std::fflush(stdout);
  int fd = open("/dev/null", O_WRONLY);
  if (fd >= 0) {
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
}

std::vector<char16_t> FuzzUnits(const std::string& bytes, bool pairs) {
  std::vector<char16_t> units;
  if (pairs) {
    // Stopping at i + 1 < size drops an odd last byte: bytes 41 00 42 give the single unit 0x0041.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                            (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  } else {
    // Sign extension turns byte 0xE9 into unit 0xFFE9.
    for (char c : bytes) units.push_back(static_cast<char16_t>(static_cast<signed char>(c)));
  }
  units.push_back(0);
  return units;
}
