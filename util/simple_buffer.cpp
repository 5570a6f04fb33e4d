// CSimpleBuffer: growable byte buffer with two trailing zero bytes.
#include "util/simple_buffer.h"

#include <cstdlib>
#include <cstring>

#include "util/grow_block.h"

namespace {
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

bool CSimpleBuffer::Add(const void* bytes, uint32_t count) {
  if (bytes == nullptr) return true;
  if (!dvutil::AppendInto(m_pData, m_dwAllocated, m_dwLength, static_cast<const char*>(bytes),
                          count))
    return false;
  m_dwLength += count;
  m_pData[m_dwLength] = 0;
  m_pData[m_dwLength + 1] = 0;
  return true;
}

bool CSimpleBuffer::Add(const char* text) {
  if (text == nullptr) return false;
  const size_t len = strlen(text);
  return len <= UINT32_MAX && Add(text, static_cast<uint32_t>(len));
}

bool CSimpleBuffer::Resize(uint32_t n) {
  if (!dvutil::GrowFor(m_pData, m_dwAllocated, n)) return false;
  if (n > m_dwLength) memset(m_pData + m_dwLength, 0, n - m_dwLength);
  m_dwLength = n;
  m_pData[n] = 0;
  m_pData[n + 1] = 0;
  return true;
}

bool CSimpleBuffer::Reserve(uint32_t capacity) {
  const bool had = m_pData != nullptr;
  if (!dvutil::GrowFor(m_pData, m_dwAllocated, capacity)) return false;
  if (!had) {  // a block the constructor could not allocate: the empty content
    m_pData[0] = 0;
    m_pData[1] = 0;
  }
  return true;
}

uint32_t CSimpleBuffer::Capacity() const {
  using dvutil::kGrowSlack;
  return m_pData != nullptr && m_dwAllocated > kGrowSlack ? m_dwAllocated - kGrowSlack : 0;
}
