// ByteBuffer: growable byte buffer with two trailing zero bytes.
#include "util/simple_buffer.h"

#include <cstdlib>
#include <cstring>

#include "util/grow_block.h"

namespace {
constexpr uint32_t kInitial = 128;
}  // namespace

ByteBuffer::ByteBuffer() : m_data(nullptr), m_allocated(0), m_size(0) {
  // When malloc fails, m_data stays null and m_allocated 0; Reserve later writes the two zeros
  // into the first block it gets.
  m_data = static_cast<char*>(malloc(kInitial));
  if (m_data != nullptr) {
    m_allocated = kInitial;
    m_data[0] = 0;
    m_data[1] = 0;
  }
}

ByteBuffer::~ByteBuffer() {
  free(m_data);
  m_data = nullptr;
}

bool ByteBuffer::Add(const void* bytes, uint32_t count) {
  if (bytes == nullptr) return true;
  // m_size advances only after AppendInto succeeds, so a failure leaves the length as it was; the
  // two zeros after the content land in the block's slack.
  if (!dvutil::AppendInto(m_data, m_allocated, m_size, static_cast<const char*>(bytes),
                          count))
    return false;
  m_size += count;
  m_data[m_size] = 0;
  m_data[m_size + 1] = 0;
  return true;
}

bool ByteBuffer::Add(const char* text) {
  if (text == nullptr) return false;
  const size_t len = strlen(text);
  // Lengths that do not fit in 32 bits are refused before the narrowing cast, and nothing is
  // appended.
  return len <= UINT32_MAX && Add(text, static_cast<uint32_t>(len));
}

bool ByteBuffer::Resize(uint32_t n) {
  if (!dvutil::GrowFor(m_data, m_allocated, n)) return false;
  // Only the grown part is zero-filled; when shrinking, the old bytes past n stay, apart from the
  // two zeros written next.
  if (n > m_size) memset(m_data + m_size, 0, n - m_size);
  m_size = n;
  m_data[n] = 0;
  m_data[n + 1] = 0;
  return true;
}

bool ByteBuffer::Reserve(uint32_t capacity) {
  // Taken before GrowFor, which may replace the null pointer with a fresh block that still needs
  // its two zeros.
  const bool had = m_data != nullptr;
  if (!dvutil::GrowFor(m_data, m_allocated, capacity)) return false;
  if (!had) {  // a block the constructor could not allocate: the empty content
    m_data[0] = 0;
    m_data[1] = 0;
  }
  return true;
}

uint32_t ByteBuffer::capacity() const {
  using dvutil::kGrowSlack;
  // With the 128-byte initial block and 64 bytes of slack this gives 64; a block no larger than
  // the slack gives 0.
  return m_data != nullptr && m_allocated > kGrowSlack ? m_allocated - kGrowSlack : 0;
}
