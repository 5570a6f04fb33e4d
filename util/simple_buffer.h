// ByteBuffer: a growable byte buffer that owns one heap block.
//
// The content (size() bytes at data()) is always followed by two zero bytes,
// so it can be read as a narrow or a wide text. Callers read and fill the
// content through data() (the pointer changes when the block grows) and
// never free it; the length changes only through Add and Resize. Growth is
// to exactly the needed length plus 64 bytes, not by doubling. The object is
// not copyable. Operations return false (and leave the buffer as it was)
// when the size would not fit in 32 bits or the reallocation fails. One
// thread at a time.
#pragma once

#include <cstdint>

class ByteBuffer {
 public:
  // Allocates 128 bytes holding the empty content.
  ByteBuffer();
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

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
  // The content bytes the block holds without growing: allocated() less
  // the 64 bytes of slack.
  uint32_t capacity() const;

  // The content, followed by two zero bytes; null only when the block could
  // never be allocated.
  char* data() { return m_data; }
  const char* data() const { return m_data; }
  // The content's length in bytes.
  uint32_t size() const { return m_size; }
  // The block's size in bytes (content, the two zeros and the slack).
  uint32_t allocated() const { return m_allocated; }

 private:
  char* m_data;
  uint32_t m_allocated;  // block size in bytes
  uint32_t m_size;       // content length in bytes
};
