// How the growable blocks grow (ByteBuffer's bytes, WideTextBuilder's wide
// units).
//
// A block is a malloc'ed array of `allocated` elements of which the first
// `length` are content. It grows to exactly the needed number of elements
// plus 64, never by doubling, and only when it must. An append may copy from
// inside the block itself, which the reallocation can move. Both functions
// return false, and leave the block as it was, when the size would not fit
// in 32 bits (or in a size_t of bytes) or the reallocation fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace dvutil {

constexpr uint32_t kGrowSlack = 64;

// Makes the capacity at least n + 64 elements (exactly that when it grows).
template <typename T>
bool GrowFor(T*& data, uint32_t& allocated, uint32_t n) {
  if (n > UINT32_MAX - kGrowSlack) return false;
  const uint32_t need = n + kGrowSlack;
  if (allocated >= need && data != nullptr) return true;
  if (static_cast<size_t>(need) > SIZE_MAX / sizeof(T)) return false;
  T* grown = static_cast<T*>(realloc(data, static_cast<size_t>(need) * sizeof(T)));
  if (grown == nullptr) return false;
  data = grown;
  allocated = need;
  return true;
}

// Copies count elements from src (which may lie inside the block) to the
// end of the content, growing the block for length + count elements. The
// caller then sets the new length and its terminator.
template <typename T>
bool AppendInto(T*& data, uint32_t& allocated, uint32_t length, const T* src, uint32_t count) {
  if (count > UINT32_MAX - length) return false;
  const bool inside = data != nullptr && src >= data && src < data + allocated;
  const size_t offset = inside ? static_cast<size_t>(src - data) : 0;
  if (!GrowFor(data, allocated, length + count)) return false;
  if (inside) src = data + offset;
  if (count > 0) memmove(data + length, src, static_cast<size_t>(count) * sizeof(T));
  return true;
}

}  // namespace dvutil
