// The random numbers of the account requests: the `ran` of every request's
// query and the computer's registration sequence number.
//
// RequestRandom draws a number in 0..2147483647 (the range of the C
// library's rand(), so that the query text keeps its form: decimal digits,
// no sign) from the kernel's random source, getrandom(2). Where that fails
// (a kernel without the call, a seccomp filter, an interrupted read) it reads
// /dev/urandom, and where that fails too it takes a generator of its own,
// seeded once per process from the clock, the process id and an address,
// so that two processes or two requests never fall back to one fixed
// sequence. It does not touch the C library's generator (srand/rand).
//
// Safe on any thread: the fallback generator is guarded by a lock.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills `size` bytes at `out` with random bytes; true when it filled all.
using RandomBytesSource = bool (*)(void* out, std::size_t size);

// The kernel's source: getrandom(2), then /dev/urandom.
bool SystemRandomBytes(void* out, std::size_t size);

// A number in 0..2147483647 from `source` (the kernel's by default), or
// from the seeded fallback generator when `source` fails.
int32_t RequestRandom(RandomBytesSource source = SystemRandomBytes);
