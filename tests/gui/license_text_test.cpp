// Shape of the compiled-in license text that the License page shows.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/license_text.h"

namespace {

std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  std::istringstream in(kLicenseText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(LicenseText, TitleAndFourteenOrdinalSectionsInOrder) {
  const char* ordinals[] = {"FIRST", "SECOND", "THIRD", "FOURTH", "FIFTH",
                            "SIXTH", "SEVENTH", "EIGHTH", "NINTH", "TENTH",
                            "ELEVENTH", "TWELFTH", "THIRTEENTH", "FOURTEENTH"};
  std::vector<std::string> lines = Lines();
  EXPECT_EQ(102u, lines.size());
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::string::npos, lines[0].find("DIRoverizo"));
  std::vector<std::string> headings;
  for (const std::string& line : lines) {
    size_t dot = line.find(". ");
    if (dot != std::string::npos && dot > 0 &&
        line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == dot)
      headings.push_back(line.substr(0, dot));
  }
  EXPECT_EQ(std::vector<std::string>(std::begin(ordinals), std::end(ordinals)),
            headings);
}

TEST(LicenseText, ParagraphsSeparatedBySingleSpaceLines) {
  std::vector<std::string> lines = Lines();
  size_t size = strlen(kLicenseText);
  EXPECT_GT(size, 9500u);
  EXPECT_LT(size, 11000u);
  EXPECT_NE('\n', kLicenseText[size - 1]);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_FALSE(lines[i].empty()) << "line " << i + 1 << " is empty";
    if (i == 1) {
      EXPECT_EQ(" ", lines[i]) << "the title stands alone";
    }
    for (unsigned char c : lines[i]) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "line " << i + 1 << " byte " << int(c);
    }
  }
}
