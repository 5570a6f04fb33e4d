// Helpers shared by the fuzz harnesses.
//
// - EnterPrivateRoot: moves the harness process into a private mount
//   namespace and lays a fresh tmpfs over /root, so that code with fixed
//   paths under /root (the settings file, downloads) works on the real paths
//   without touching the machine's own files. Must run while the process is
//   still single-threaded (LLVMFuzzerInitialize) and as root; on failure the
//   harness stops with a message rather than write to the real /root.
// - QuietStdout: sends standard output to /dev/null (libFuzzer reports on
//   standard error), for code under test that prints trace lines.
// - FuzzInput: a reader that takes bytes off the front of the fuzz input.
// - FuzzUnits: wide text units made from fuzz bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

void EnterPrivateRoot();
void QuietStdout();

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  // The next byte, 0 when the input is used up.
  uint8_t Byte() {
    if (m_size == 0) return 0;
    --m_size;
    return *m_data++;
  }
  // Up to n bytes (fewer at the end of the input).
  std::string Bytes(size_t n) {
    if (n > m_size) n = m_size;
    std::string out(reinterpret_cast<const char*>(m_data), n);
    m_data += n;
    m_size -= n;
    return out;
  }
  // Everything that is left.
  std::string Rest() { return Bytes(m_size); }
  size_t Remaining() const { return m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
};

// Zero-terminated 16-bit units from bytes: with `pairs`, one unit from every
// two bytes, low byte first (an odd last byte is dropped); otherwise one
// sign-extended unit a byte, as xA2W widens a narrow text.
std::vector<char16_t> FuzzUnits(const std::string& bytes, bool pairs);
