// CSimpleBuffer: growable byte buffer with two trailing zero bytes.
#include "util/simple_buffer.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr uint32_t kSlack = 64;
constexpr uint32_t kInitial = 128;
}  // namespace

CSimpleBuffer::CSimpleBuffer() : m_pData(nullptr), m_dwAllocated(0), m_dwLength(0) {
  m_pData = static_cast<char*>(malloc(kInitial));
  if (m_pData != nullptr) {
    m_dwAllocated = kInitial;
    m_pData[0] = 0;
    m_pData[1] = 0;
  }
}

CSimpleBuffer::~CSimpleBuffer() {
  free(m_pData);
  m_pData = nullptr;
}

// Makes the capacity at least n + 64 (exactly that when it grows); false when
// that does not fit in 32 bits or the reallocation fails.
static bool GrowFor(char*& data, uint32_t& allocated, uint32_t n) {
  if (n > UINT32_MAX - kSlack) return false;
  uint32_t need = n + kSlack;
  if (allocated >= need && data != nullptr) return true;
  char* grown = static_cast<char*>(realloc(data, need));
  if (grown == nullptr) return false;
  data = grown;
  allocated = need;
  return true;
}

bool CSimpleBuffer::Add(const void* bytes, uint32_t count) {
  if (bytes == nullptr) return true;
  if (count > UINT32_MAX - m_dwLength) return false;
  uint32_t newLength = m_dwLength + count;
  // The source may lie inside our own block, which reallocation can move.
  const char* src = static_cast<const char*>(bytes);
  bool inside = m_pData != nullptr && src >= m_pData && src < m_pData + m_dwAllocated;
  size_t offset = inside ? static_cast<size_t>(src - m_pData) : 0;
  if (!GrowFor(m_pData, m_dwAllocated, newLength)) return false;
  if (inside) src = m_pData + offset;
  if (count > 0) memmove(m_pData + m_dwLength, src, count);
  m_dwLength = newLength;
  m_pData[newLength] = 0;
  m_pData[newLength + 1] = 0;
  return true;
}

bool CSimpleBuffer::Add(const char* text) {
  if (text == nullptr) return false;
  size_t len = strlen(text);
  if (len > UINT32_MAX) return false;
  return Add(text, static_cast<uint32_t>(len));
}

bool CSimpleBuffer::Resize(uint32_t n) {
  if (!GrowFor(m_pData, m_dwAllocated, n)) return false;
  if (n > m_dwLength) memset(m_pData + m_dwLength, 0, n - m_dwLength);
  m_dwLength = n;
  m_pData[n] = 0;
  m_pData[n + 1] = 0;
  return true;
}

bool CSimpleBuffer::Reserve(uint32_t capacity) {
  const bool had = m_pData != nullptr;
  if (!GrowFor(m_pData, m_dwAllocated, capacity)) return false;
  if (!had) {  // a block the constructor could not allocate: the empty content
    m_pData[0] = 0;
    m_pData[1] = 0;
  }
  return true;
}

uint32_t CSimpleBuffer::Capacity() const {
  return m_pData != nullptr && m_dwAllocated > kSlack ? m_dwAllocated - kSlack : 0;
}
