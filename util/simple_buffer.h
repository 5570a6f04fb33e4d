// CSimpleBuffer: a growable byte buffer that owns one heap block.
//
// The content (m_dwLength bytes at m_pData) is always followed by two zero
// bytes, so it can be read as a narrow or a wide text. Callers read m_pData
// and m_dwLength directly; they never free m_pData. Growth is to exactly the
// needed length plus 64 bytes, not by doubling. The object is not copyable.
// Operations return false (and leave the buffer as it was) when the size
// would not fit in 32 bits or the reallocation fails.
#pragma once

#include <cstdint>

class CSimpleBuffer {
 public:
  // Allocates 128 bytes holding the empty content.
  CSimpleBuffer();
  ~CSimpleBuffer();
  CSimpleBuffer(const CSimpleBuffer&) = delete;
  CSimpleBuffer& operator=(const CSimpleBuffer&) = delete;

  // Appends count bytes (which may lie inside this buffer). Null bytes is a
  // no-op with result true.
  bool Add(const void* bytes, uint32_t count);
  // Appends a narrow text without its zero; null gives false.
  bool Add(const char* text);
  // Sets the length to n, growing the block when needed. Bytes added by
  // growth read as zero until the caller fills them, and the two trailing
  // zero bytes are kept after the new length.
  bool Resize(uint32_t n);
  // Grows the block so that it holds `capacity` content bytes without
  // growing again (to exactly capacity + 64 bytes); nothing happens when it
  // already does. The content, its length and the bytes past it stay as they
  // are: the added room is not cleared. For a caller that grows ahead of its
  // appends instead of to the exact length.
  bool Reserve(uint32_t capacity);
  // The content bytes the block holds without growing: m_dwAllocated less
  // the 64 bytes of slack.
  uint32_t Capacity() const;

  char* m_pData;
  uint32_t m_dwAllocated;  // capacity in bytes
  uint32_t m_dwLength;     // content length in bytes
};
