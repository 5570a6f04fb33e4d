/*
 * Formats byte strings for test failure messages. DescribeDifference scans for the first unequal
 * byte and prints a hex window of both strings around it. SpacedHex prints each byte in hex.
 */
#include "tests/support/bytes.h"

#include <cstdio>
#include <sstream>

namespace dvtest {

std::string DescribeDifference(const std::string& expected, const std::string& actual,
                               const DifferenceView& view) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // A string that is a prefix of the other still differs, at the shorter length: "ab" against
  // "abc" reports byte 2.
  if (at == expected.size() && at == actual.size()) return "identical";
  auto hexAround = [at, &view](const std::string& s) {
    size_t from = at >= view.before ? at - view.before : 0;
    std::string out;
    char two[4];
    // The window runs from before bytes ahead of the difference (clamped at 0) to after bytes past
    // it, and stops early at the end of s.
    for (size_t i = from; i < s.size() && i < at + view.after; ++i) {
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(s[i]));
      out += two;
      out += i + 1 == at ? '|' : ' ';
    }
    // Appears when no byte of s falls in the window, for example with before 0 and s ending at the
    // difference.
    return out.empty() ? std::string("(end)") : out;
  };
  std::ostringstream d;
  d << "first difference at byte " << at << " (expected " << expected.size() << " bytes, got "
    << actual.size() << ")\n  expected: " << hexAround(expected) << "\n  actual:   "
    << hexAround(actual);
  if (view.withText) d << "\n  expected text:\n" << expected << "\n  actual text:\n" << actual;
  return d.str();
}

std::string SpacedHex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

}  // namespace dvtest
