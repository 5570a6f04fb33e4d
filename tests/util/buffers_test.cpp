// The growable buffers: ByteBuffer (bytes) and WideTextBuilder (16-bit units).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/util/hex.h"
#include "util/wide_text_builder.h"
#include "util/simple_buffer.h"
#include "util/strings.h"

namespace {

// The content and its two trailing zero bytes must match the expectation.
void ExpectContent(const ByteBuffer& b, const std::string& want) {
  ASSERT_NE(b.data(), nullptr);
  ASSERT_EQ(b.size(), want.size());
  EXPECT_EQ(std::string(b.data(), b.size()), want)
      << Hex(b.data(), b.size()) << " vs " << Hex(want);
  EXPECT_EQ(b.data()[b.size()], 0);
  EXPECT_EQ(b.data()[b.size() + 1], 0);
  EXPECT_GE(b.allocated(), b.size() + 2);
}

}  // namespace

TEST(ByteBuffer, StartsEmptyWith128Bytes) {
  ByteBuffer b;
  EXPECT_EQ(b.allocated(), 128u);
  ExpectContent(b, "");
}

TEST(ByteBuffer, GrowsToExactlyNewLengthPlus64) {
  struct Step {
    uint32_t add;
    uint32_t wantAllocated;
  } steps[] = {
      {10, 128},   // 10 + 64 fits in 128
      {54, 128},   // 64 + 64 = 128 still fits
      {1, 129},    // 65 + 64
      {0, 129},
      {100, 229},  // 165 + 64
      {64, 293},   // 229 + 64
  };
  ByteBuffer b;
  std::string want;
  char fill = 'a';
  for (const Step& s : steps) {
    std::string chunk(s.add, fill++);
    ASSERT_TRUE(b.Add(chunk.data(), s.add));
    want += chunk;
    ExpectContent(b, want);
    EXPECT_EQ(b.allocated(), s.wantAllocated) << "after adding " << s.add;
  }
}

TEST(ByteBuffer, ZeroByteAddOnEmptyBufferKeepsTrailingZeros) {
  ByteBuffer b;
  b.data()[1] = 'x';  // the add must store both zero bytes itself
  ASSERT_TRUE(b.Add("", 0));
  ExpectContent(b, "");
}

TEST(ByteBuffer, NullInputs) {
  ByteBuffer b;
  ASSERT_TRUE(b.Add("ab"));
  EXPECT_TRUE(b.Add(static_cast<const void*>(nullptr), 5));
  EXPECT_FALSE(b.Add(static_cast<const char*>(nullptr)));
  ExpectContent(b, "ab");
}

TEST(ByteBuffer, TextAddSkipsTerminatorAndKeepsBinary) {
  ByteBuffer b;
  ASSERT_TRUE(b.Add("GET "));
  const char binary[] = {'\0', '\xFF', '\x01'};
  ASSERT_TRUE(b.Add(binary, sizeof binary));
  ASSERT_TRUE(b.Add("/x"));
  ExpectContent(b, std::string("GET \0\xFF\x01/x", 9));
}

TEST(ByteBuffer, AppendsItsOwnContentAcrossGrowth) {
  ByteBuffer b;
  std::string want(100, 'q');
  ASSERT_TRUE(b.Add(want.data(), 100));
  ASSERT_TRUE(b.Add(b.data(), b.size()));  // 200 + 64 > 164: moves the block
  want += want;
  ExpectContent(b, want);
}

TEST(ByteBuffer, SizeOverflowIsRefusedAndLeavesContent) {
  ByteBuffer b;
  ASSERT_TRUE(b.Add("abc"));
  static const char byte = 'x';
  EXPECT_FALSE(b.Add(&byte, UINT32_MAX));       // length would wrap
  EXPECT_FALSE(b.Add(&byte, UINT32_MAX - 40));  // length + 64 would wrap
  EXPECT_FALSE(b.Resize(UINT32_MAX - 10));
  EXPECT_EQ(b.allocated(), 128u);
  ExpectContent(b, "abc");
}

TEST(ByteBuffer, ResizeSetsLengthAndGrowsWithSlack) {
  ByteBuffer b;
  ASSERT_TRUE(b.Add("abc"));
  ASSERT_TRUE(b.Resize(200));
  EXPECT_EQ(b.allocated(), 264u);
  ExpectContent(b, std::string("abc") + std::string(197, '\0'));
  memset(b.data(), 'k', 200);  // callers fill the sized area
  ASSERT_TRUE(b.Resize(5));
  EXPECT_EQ(b.allocated(), 264u);  // shrinking keeps the block
  ExpectContent(b, "kkkkk");
  ASSERT_TRUE(b.Add("!"));
  ExpectContent(b, "kkkkk!");
}

TEST(ByteBuffer, ReserveGrowsAheadWithoutTouchingTheContent) {
  ByteBuffer b;
  ASSERT_TRUE(b.Resize(200));
  memset(b.data(), 'k', 200);
  ASSERT_TRUE(b.Resize(5));  // bytes 7..199 still hold 'k'
  EXPECT_EQ(b.capacity(), 200u);

  ASSERT_TRUE(b.Reserve(150));  // already fits: nothing changes
  EXPECT_EQ(b.allocated(), 264u);
  ASSERT_TRUE(b.Reserve(1000));
  EXPECT_EQ(b.allocated(), 1064u);
  EXPECT_EQ(b.capacity(), 1000u);
  ExpectContent(b, "kkkkk");
  // The room past the content is neither cleared nor written.
  EXPECT_EQ(std::string(b.data() + 7, 193), std::string(193, 'k'));

  // Appends within the reserved room do not move the block.
  const char* block = b.data();
  std::string more(995, 'm');
  ASSERT_TRUE(b.Add(more.data(), static_cast<uint32_t>(more.size())));
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(b.allocated(), 1064u);
  ExpectContent(b, "kkkkk" + more);

  // Sizes beyond 32 bits are refused and change nothing.
  EXPECT_FALSE(b.Reserve(UINT32_MAX - 10));
  EXPECT_EQ(b.allocated(), 1064u);
  ExpectContent(b, "kkkkk" + more);
}

TEST(WideTextBuilder, StartsEmptyWith128Units) {
  WideTextBuilder s;
  EXPECT_EQ(s.allocated(), 128u);
  EXPECT_EQ(s.size(), 0u);
  ASSERT_NE(s.m_units, nullptr);
  EXPECT_EQ(s.m_units[0], 0);
}

TEST(WideTextBuilder, GrowsToExactlyNewLengthPlus64) {
  struct Step {
    uint32_t add;
    uint32_t wantAllocated;
  } steps[] = {{64, 128}, {1, 129}, {100, 229}, {0, 229}, {1, 230}};
  WideTextBuilder s;
  std::u16string want;
  for (const Step& st : steps) {
    std::u16string chunk(st.add, static_cast<char16_t>(0xFF80 + st.add));
    ASSERT_TRUE(s.Append(chunk.data(), st.add));
    want += chunk;
    ASSERT_EQ(s.size(), want.size());
    EXPECT_EQ(std::u16string(s.m_units, s.size()), want);
    EXPECT_EQ(s.m_units[s.size()], 0);
    EXPECT_EQ(s.allocated(), st.wantAllocated) << "after appending " << st.add;
  }
}

TEST(WideTextBuilder, AppendsWideNarrowAndNull) {
  WideTextBuilder s(u"ab");
  EXPECT_TRUE(s.Append(static_cast<const char16_t*>(nullptr)));
  EXPECT_TRUE(s.Append(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(s.Append(static_cast<const char16_t*>(nullptr), 4));
  EXPECT_TRUE(s.Append(u"zz", 0));
  EXPECT_TRUE(s.Append(""));
  EXPECT_TRUE(s.Append("c\xE9"));
  EXPECT_TRUE(s.Append(u"de"));
  const std::u16string want = u"abc\xFFE9" u"de";
  EXPECT_EQ(std::u16string(s.m_units), want) << HexUnits(s.m_units) << " vs " << HexUnits(want.c_str());
  EXPECT_EQ(s.size(), want.size());
}

TEST(WideTextBuilder, DetachGivesOwnedCopyAndKeepsContent) {
  WideTextBuilder s(u"0123");
  char16_t* copy = s.Detach();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, s.m_units);
  EXPECT_EQ(std::u16string(copy), std::u16string(u"0123"));
  ASSERT_TRUE(s.Append(u"45"));
  EXPECT_EQ(std::u16string(copy), std::u16string(u"0123"));
  EXPECT_EQ(std::u16string(s.m_units), std::u16string(u"012345"));
  xclrstrW(&copy);

  WideTextBuilder empty;
  copy = empty.Detach();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], 0);
  xclrstrW(&copy);
}

TEST(WideTextBuilder, AppendsItsOwnContentAcrossGrowth) {
  WideTextBuilder s;
  std::u16string want(100, u'w');
  ASSERT_TRUE(s.Append(want.c_str()));
  ASSERT_TRUE(s.Append(s.m_units, s.size()));
  want += want;
  EXPECT_EQ(std::u16string(s.m_units), want);
}

TEST(WideTextBuilder, SizeOverflowIsRefused) {
  WideTextBuilder s(u"abc");
  static const char16_t unit = u'x';
  EXPECT_FALSE(s.Append(&unit, UINT32_MAX));
  EXPECT_FALSE(s.Append(&unit, UINT32_MAX - 64));
  EXPECT_EQ(std::u16string(s.m_units), std::u16string(u"abc"));
  EXPECT_EQ(s.allocated(), 128u);
}
