// Test support: byte strings shown in hex for failure messages.
//
// DescribeDifference names the first byte at which two strings differ and
// shows both in hex around it (a '|' follows the last equal byte); with
// `withText` both are appended as text too, for line-based files whose
// difference reads better as text. SpacedHex is every byte as two upper-case
// digits and a space.
#pragma once

#include <cstddef>
#include <string>

namespace dvtest {

struct DifferenceView {
  size_t before = 16;     // bytes shown before the first difference
  size_t after = 16;      // bytes shown from the first difference on
  bool withText = false;  // append both strings as text
};

std::string DescribeDifference(const std::string& expected, const std::string& actual,
                               const DifferenceView& view = DifferenceView());

std::string SpacedHex(const std::string& s);

}  // namespace dvtest
