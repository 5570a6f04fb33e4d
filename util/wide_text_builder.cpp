// WideTextBuilder: growable builder of a 16-bit wide text.
#include "util/wide_text_builder.h"

#include <cstdlib>
#include <cstring>

#include "util/grow_block.h"
#include "util/strings.h"

namespace {
// Initial capacity in units that the constructor requests.
constexpr uint32_t kInitial = 128;
}  // namespace

WideTextBuilder::WideTextBuilder() : m_capacity(0), m_length(0), m_units(nullptr) {
  m_units = static_cast<char16_t*>(malloc(kInitial * sizeof(char16_t)));
  // If malloc fails, the builder stays with a null buffer and a capacity of 0.
  if (m_units != nullptr) {
    m_capacity = kInitial;
    // Terminates the empty text so that readers see a valid empty string.
    m_units[0] = 0;
  }
}

WideTextBuilder::WideTextBuilder(const char16_t* wide) : WideTextBuilder() { Append(wide); }

WideTextBuilder::~WideTextBuilder() {
  free(m_units);
  m_units = nullptr;
}

bool WideTextBuilder::Append(const char16_t* units, uint32_t count) {
  if (units == nullptr || count == 0) return true;
  if (!dvutil::AppendInto(m_units, m_capacity, m_length, units, count)) return false;
  // The length only grows once AppendInto succeeds, so a failed append leaves the old content.
  m_length += count;
  // Writing the terminator at index m_length requires capacity to exceed the new length.
  m_units[m_length] = 0;
  return true;
}

bool WideTextBuilder::Append(const char16_t* wide) {
  if (wide == nullptr) return true;
  const size_t len = wcslen(wide);
  // A length above the uint32_t range returns false without appending anything.
  return len <= UINT32_MAX && Append(wide, static_cast<uint32_t>(len));
}

bool WideTextBuilder::Append(const char* narrow) {
  char16_t* wide = nullptr;
  if (narrow == nullptr) return true;
  if (!xA2W(narrow, &wide)) return false;
  bool ok = Append(wide);
  // The temporary widened copy is released whether or not the append succeeded.
  xclrstrW(&wide);
  return ok;
}

char16_t* WideTextBuilder::Detach() const {
  // One extra unit for the terminator: a length of 5 gives 12 bytes.
  size_t bytes = (static_cast<size_t>(m_length) + 1) * sizeof(char16_t);
  char16_t* copy = static_cast<char16_t*>(malloc(bytes));
  if (copy == nullptr) return nullptr;
  // The copy is skipped for an empty or unallocated buffer, so the result holds only the
  // terminator.
  if (m_units != nullptr && m_length > 0)
    memcpy(copy, m_units, static_cast<size_t>(m_length) * sizeof(char16_t));
  copy[m_length] = 0;
  return copy;
}
