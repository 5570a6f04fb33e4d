// WideTextBuilder: a growable builder of a wide text (16-bit units).
//
// The object owns m_units, which is always zero-terminated; Detach hands the
// caller a separate allocated copy and the builder keeps its content. Growth
// is to exactly the needed length plus 64 units. Not copyable. Appends return
// false (leaving the content as it was) when the size would overflow or the
// reallocation fails.
#pragma once

#include <cstdint>

class WideTextBuilder {
 public:
  // Allocates 128 units holding the empty text.
  WideTextBuilder();
  // The same, then appends the wide text (null allowed).
  explicit WideTextBuilder(const char16_t* wide);
  ~WideTextBuilder();
  WideTextBuilder(const WideTextBuilder&) = delete;
  WideTextBuilder& operator=(const WideTextBuilder&) = delete;

  // Appends count units (which may lie inside this builder). Null or a count
  // of 0 is a no-op with result true.
  bool Append(const char16_t* units, uint32_t count);
  // Appends a wide text; null gives true.
  bool Append(const char16_t* wide);
  // Appends a narrow text widened as xA2W does; null or empty gives true.
  bool Append(const char* narrow);
  // Newly allocated copy of the content (2 x length + 2 bytes, terminated),
  // owned by the caller (release with xclrstrW / free); null only when the
  // allocation fails.
  char16_t* Detach() const;

  // The length in units and the block's size in units (read accessors, as
  // ByteBuffer has).
  uint32_t size() const { return m_length; }
  uint32_t allocated() const { return m_capacity; }

  uint32_t m_capacity;  // capacity in units
  uint32_t m_length;     // length in units
  char16_t* m_units;
};
