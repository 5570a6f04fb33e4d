// Small helpers shared by the transport tests: the text a response buffer
// holds, and the milliseconds since a moment (for the tests that bound how
// long a call may take).
#pragma once

#include <chrono>
#include <string>

#include "util/simple_buffer.h"

namespace dvtest {

inline std::string BufferText(const ByteBuffer& b) {
  return std::string(b.data(), b.size());
}

inline long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - since)
                               .count());
}

}  // namespace dvtest
