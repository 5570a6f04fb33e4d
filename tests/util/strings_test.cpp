// The string toolkit: x family, bounded copies, 16-bit wide functions,
// conversions and URL splitting.
#include "util/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/util/hex.h"

namespace {

// The narrow result as a string, or "(null)".
std::string Str(const char* s) { return s != nullptr ? std::string(s) : "(null)"; }

// Returns a heap copy made with strdup, so a test can hand the x functions an old text that they
// must release; the copy is freed later through xclrstr.
char* Heap(const char* s) { return strdup(s); }

// Wide counterpart of Heap: xS2W returns a separate heap copy (see the xS2W test), which is later
// released through xclrstrW.
char16_t* HeapW(const char16_t* s) { return xS2W(s); }

}  // namespace

// xclrstr takes the address of the pointer, so it can both release the text and set the caller's
// pointer to null; calls on an already null pointer or with a null address must do nothing.
TEST(xclrstr, FreesAndNullsAndToleratesNull) {
  char* p = Heap("abc");
  xclrstr(&p);
  EXPECT_EQ(p, nullptr);
  xclrstr(&p);  // already null
  xclrstr(nullptr);
  char16_t* w = HeapW(u"abc");
  xclrstrW(&w);
  EXPECT_EQ(w, nullptr);
  xclrstrW(nullptr);
}

// A textLen or patLen of 0 means the whole zero-terminated text, as the first case finds "c" at 2
// in "abc"; a positive length limits the search to that many bytes. want is the index of the first
// match at or after start, or -1.
TEST(xinstr, FindsFirstCandidateInRange) {
  struct Case {
    int start;
    const char* text;
    int textLen;
    const char* pat;
    int patLen;
    int want;
  } cases[] = {
      {0, "abc", 0, "c", 0, 2},
      {3, "abc", 0, "c", 0, -1},
      {2, "abc", 0, "c", 0, 2},
      {0, "abcabc", 0, "bc", 0, 1},
      {2, "abcabc", 0, "bc", 0, 4},
      {0, "abc", 0, "abc", 0, 0},      // last candidate = textLen - patLen
      {1, "abc", 0, "abc", 0, -1},
      {0, "abc", 0, "abcd", 0, -1},    // pattern longer than text
      {1, "aaa", 0, "aa", 0, 1},       // overlapping occurrences
      {0, "abcdef", 3, "de", 0, -1},   // text cut to its first 3 bytes
      {0, "abcdef", 5, "de", 0, 3},
      {0, "abcdef", 0, "dexyz", 2, 3}, // pattern cut to "de"
      {0, "ab\0cd", 5, "cd", 0, 3},    // explicit length passes a zero byte
      {7, "abc", 0, "a", 0, -1},       // start beyond the text
      {-1, "abc", 0, "a", 0, -1},      // negative start
      {0, "abc", 0, "x", 0, -1},
      {0, nullptr, 0, "a", 0, -1},
      {0, "abc", 0, nullptr, 0, -1},
  };
  // Worked case: for "abcabc" and "bc" from start 2, the candidates run from 2 to 4 (textLen 6
  // minus patLen 2), and the first match is at 4.
  for (const Case& c : cases) {
    EXPECT_EQ(xinstr(c.start, c.text, c.textLen, c.pat, c.patLen), c.want)
        << "text " << Str(c.text) << " pat " << Str(c.pat) << " start " << c.start;
  }
  // The three-argument overload searches whole zero-terminated texts, as if both lengths were
  // passed as 0.
  EXPECT_EQ(xinstr(0, "abc", "c"), 2);
  EXPECT_EQ(xinstr(3, "abc", "c"), -1);
}

TEST(xsubstr, CopiesInclusiveRangeAndEmptyIsNull) {
  struct Case {
    const char* text;
    int first, last;
    const char* want;  // null: the result is null
  } cases[] = {
      {"hello", 1, 3, "ell"},
      {"hello", 0, 0, "h"},
      {"hello", 0, 4, "hello"},
      {"hello", 3, 2, nullptr},   // last below first
      {"hello", 3, 99, "lo"},     // clipped to the end of the text
      {"hello", -2, 1, "he"},     // clipped to the start
      {"hello", 5, 9, nullptr},   // wholly beyond the end
      {"", 0, 0, nullptr},        // empty text gives null, not ""
      {nullptr, 0, 3, nullptr},
  };
  // out starts each round as a heap text, so every case also checks that xsubstr replaces the old
  // value. The range is inclusive: 1..3 of "hello" gives the three bytes "ell".
  for (const Case& c : cases) {
    char* out = Heap("previous");  // must be released, not leaked
    xsubstr(&out, c.text, c.first, c.last);
    // A result that would be empty comes back as a null pointer rather than "", so these cases
    // compare pointers, not text.
    if (c.want == nullptr)
      EXPECT_EQ(out, nullptr) << Str(c.text) << " " << c.first << ".." << c.last << " gave " << Str(out);
    else
      EXPECT_EQ(Str(out), c.want) << Str(c.text) << " " << c.first << ".." << c.last;
    xclrstr(&out);
  }
}

// The three-argument form copies from first to the end of the text. A first equal to the length (5
// for "hello") leaves nothing, so the result is null. The return value is 0 in every case here,
// null text included.
TEST(xsubstr, ToEndOfText) {
  struct Case {
    const char* text;
    int first;
    const char* want;
  } cases[] = {
      {"hello", 2, "llo"}, {"hello", 0, "hello"}, {"hello", 4, "o"},
      {"hello", 5, nullptr}, {"", 0, nullptr}, {nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    char* out = Heap("previous");
    EXPECT_EQ(xsubstr(&out, c.text, c.first), 0);
    EXPECT_EQ(Str(out), Str(c.want)) << Str(c.text) << " from " << c.first;
    xclrstr(&out);
  }
}

TEST(xsubstr, SourceHeldByTheOutParameter) {
  // The four-argument form copies before releasing the old text.
  char* out = Heap("hello");
  xsubstr(&out, out, 1, 2);
  EXPECT_EQ(Str(out), "el");
  // The three-argument form leaves the text alone when it is the same pointer.
  xsubstr(&out, out, 1);
  // Because the pointer is the same, "el" survives unchanged instead of being cut from index 1 to
  // "l".
  EXPECT_EQ(Str(out), "el");
  xclrstr(&out);
}

// Counts are in 16-bit units, not bytes: u"h\xFFE9llo" from 1 to 3 gives the three units starting
// at index 1. An empty source or a reversed range gives null, as in the narrow form.
TEST(xsubstrW, CopiesUnits) {
  char16_t* out = HeapW(u"previous");
  xsubstrW(&out, u"h\xFFE9llo", 1, 3);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::u16string(out), std::u16string(u"\xFFE9ll")) << HexUnits(out);
  xsubstrW(&out, u"hello", 3);
  EXPECT_EQ(std::u16string(out), std::u16string(u"lo")) << HexUnits(out);
  xsubstrW(&out, u"", 0);
  EXPECT_EQ(out, nullptr);
  // out is null after the previous call, so a fresh heap text is needed to check the release
  // again.
  out = HeapW(u"abc");
  xsubstrW(&out, u"abc", 2, 1);
  EXPECT_EQ(out, nullptr);
  out = HeapW(u"abcdef");
  xsubstrW(&out, out, 2, 3);
  EXPECT_EQ(std::u16string(out), std::u16string(u"cd")) << HexUnits(out);
  xclrstrW(&out);
}

// '@' and '[' sit just before 'A' and just after 'Z', so they test the edges of the range. Bytes
// 0xC9 and 0xE9 stay as they are. The function returns its own argument, or null for null.
TEST(strlwr, LowersAsciiOnly) {
  char text[] = "ABC xyz 019 [@Z] \xC9\xE9";
  EXPECT_EQ(strlwr(text), text);
  const char want[] = "abc xyz 019 [@z] \xC9\xE9";
  EXPECT_EQ(std::string(text), want) << Hex(text, sizeof text) << " vs " << Hex(want, sizeof want);
  EXPECT_EQ(strlwr(nullptr), nullptr);
}

// ret is always the full source length, so a caller detects a cut when ret >= size; "hello" in
// size 5 keeps "hell" plus the terminator.
TEST(xstrlcpy, CutsToSizeAndAlwaysTerminates) {
  struct Case {
    const char* src;
    size_t size;
    const char* want;
    size_t ret;
  } cases[] = {
      {"hello", 10, "hello", 5}, {"hello", 6, "hello", 5}, {"hello", 5, "hell", 5},
      {"hello", 1, "", 5},       {"", 4, "", 0},           {nullptr, 4, "", 0},
  };
  for (const Case& c : cases) {
    char dst[16];
    // Filling with 'Z' lets the dst[c.size] check catch any write at or past size.
    memset(dst, 'Z', sizeof dst);
    EXPECT_EQ(xstrlcpy(dst, c.src, c.size), c.ret) << Str(c.src) << " size " << c.size;
    EXPECT_EQ(std::string(dst), c.want) << Str(c.src) << " size " << c.size;
    EXPECT_EQ(dst[c.size], 'Z') << "wrote past size " << c.size;
  }
  // A size of 0 leaves the buffer untouched but still reports the source length, 3.
  char untouched[2] = {'Q', 'Q'};
  EXPECT_EQ(xstrlcpy(untouched, "abc", 0), 3u);
  EXPECT_EQ(untouched[0], 'Q');

  // The two-argument form takes its size from the array, 4 bytes here, so "abcdef" becomes "abc"
  // while 6 is returned.
  char fixed[4];
  EXPECT_EQ(xstrlcpy(fixed, "abcdef"), 6u);
  EXPECT_STREQ(fixed, "abc");
}

// ret is the length the joined text would have: "ab" plus "cde" gives 5 whatever the size. With
// size 3, "ab" and its terminator already fill the buffer, so nothing is appended.
TEST(xstrlcat, AppendsWithinSize) {
  struct Case {
    const char* dst;
    const char* src;
    size_t size;
    const char* want;
    size_t ret;
  } cases[] = {
      {"ab", "cde", 10, "abcde", 5}, {"ab", "cde", 4, "abc", 5}, {"ab", "cde", 3, "ab", 5},
      {"", "cde", 3, "cd", 3},       {"ab", nullptr, 8, "ab", 2},
  };
  for (const Case& c : cases) {
    char dst[16];
    memset(dst, 'Z', sizeof dst);
    // Copies the start text with its terminator; the rest stays 'Z' for the overrun check.
    memcpy(dst, c.dst, strlen(c.dst) + 1);
    EXPECT_EQ(xstrlcat(dst, c.src, c.size), c.ret) << c.dst << "+" << Str(c.src);
    EXPECT_EQ(std::string(dst), c.want) << c.dst << "+" << Str(c.src) << " size " << c.size;
    EXPECT_EQ(dst[c.size], 'Z');
  }
  char full[4] = {'a', 'b', 'c', 'd'};  // not terminated within its size
  // With no terminator inside the size, nothing is written and the result is the size plus the
  // source length, 4 + 2 = 6.
  EXPECT_EQ(xstrlcat(full, "xy"), 6u);
  EXPECT_EQ(std::string(full, 4), "abcd");
}

// Counts 16-bit units up to the first zero unit; high units such as 0xFF80 count like any other,
// and null gives 0 instead of a fault.
TEST(wcslen, CountsUnitsBeforeZero) {
  EXPECT_EQ(wcslen(u"abc"), 3u);
  EXPECT_EQ(wcslen(u""), 0u);
  EXPECT_EQ(wcslen(u"\xFF80\xFFFF"), 2u);
  EXPECT_EQ(wcslen(static_cast<const char16_t*>(nullptr)), 0u);
}

// dst[4] staying 'Z' shows that exactly three units and one terminator are written. A null source
// or destination returns null and changes nothing.
TEST(wcscpy, CopiesThroughZeroAndRefusesNull) {
  char16_t dst[8] = {u'Z', u'Z', u'Z', u'Z', u'Z', u'Z', u'Z', u'Z'};
  EXPECT_EQ(wcscpy(dst, u"abc"), dst);
  EXPECT_EQ(std::u16string(dst), std::u16string(u"abc"));
  EXPECT_EQ(dst[4], u'Z');
  EXPECT_EQ(wcscpy(dst, static_cast<const char16_t*>(nullptr)), nullptr);
  EXPECT_EQ(std::u16string(dst), std::u16string(u"abc"));
  EXPECT_EQ(wcscpy(static_cast<char16_t*>(nullptr), u"x"), nullptr);
}

// n limits only the units taken from src, and a terminator follows them: u"ab" plus two units of
// u"cdef" gives u"abcd".
TEST(wcsncat, AppendsAtMostNUnits) {
  struct Case {
    const char16_t* dst;
    const char16_t* src;
    size_t n;
    const char16_t* want;
  } cases[] = {
      {u"ab", u"cdef", 2, u"abcd"}, {u"ab", u"cdef", 10, u"abcdef"}, {u"ab", u"cdef", 0, u"ab"},
      {u"", u"cd", 1, u"c"},        {u"ab", u"", 3, u"ab"},
  };
  for (const Case& c : cases) {
    char16_t dst[16];
    wcscpy(dst, c.dst);
    EXPECT_EQ(wcsncat(dst, c.src, c.n), dst);
    EXPECT_EQ(std::u16string(dst), std::u16string(c.want)) << HexUnits(dst) << " vs " << HexUnits(c.want);
  }
  // A null pointer on either side makes wcsncat and wcscat return null; wcscat appends the whole
  // source.
  char16_t dst[8] = u"ab";
  EXPECT_EQ(wcsncat(dst, nullptr, 3), nullptr);
  EXPECT_EQ(wcsncat(nullptr, u"x", 3), nullptr);
  EXPECT_EQ(wcscat(dst, u"cd"), dst);
  EXPECT_EQ(std::u16string(dst), std::u16string(u"abcd"));
  EXPECT_EQ(wcscat(dst, nullptr), nullptr);
}

// Bytes 128..255 are sign extended, so byte 0xE9 becomes unit 0xFFE9, while bytes below 128 keep
// their value. xW2A keeps each unit's low byte, so the round trip gives the original bytes back.
TEST(xA2W, EveryByteSignExtendsAndNarrowsBack) {
  // All bytes 1..255 in one text.
  char all[256];
  for (int i = 1; i < 256; ++i) all[i - 1] = static_cast<char>(i);
  all[255] = 0;
  char16_t* wide = nullptr;
  ASSERT_TRUE(xA2W(all, &wide));
  ASSERT_NE(wide, nullptr);
  ASSERT_EQ(wcslen(wide), 255u);
  for (int i = 1; i < 256; ++i) {
    unsigned want = i < 128 ? static_cast<unsigned>(i) : 0xFF00u | static_cast<unsigned>(i);
    EXPECT_EQ(static_cast<unsigned>(wide[i - 1]), want) << "byte " << std::hex << i;
  }
  char* back = nullptr;
  ASSERT_TRUE(xW2A(wide, &back));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(back), std::string(all)) << Hex(back, strlen(back));
  xclrstr(&back);
  xclrstrW(&wide);
}

// 233 is 0xE9; sign extension turns it into 0xFFE9, which is 65513, and xW2A narrows it back to
// 233.
TEST(xA2W, SingleByte233) {
  char16_t* wide = nullptr;
  ASSERT_TRUE(xA2W("\xE9", &wide));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(static_cast<unsigned>(wide[0]), 65513u);
  EXPECT_EQ(wide[1], 0);
  char* narrow = nullptr;
  ASSERT_TRUE(xW2A(wide, &narrow));
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(static_cast<unsigned char>(narrow[0]), 233u);
  EXPECT_EQ(narrow[1], 0);
  xclrstr(&narrow);
  xclrstrW(&wide);
}

// The rule as tested: a null source releases the old text, nulls the out-parameter and returns
// false. An empty source also releases and nulls it, but returns true. A null out-parameter
// returns false.
TEST(xA2W, NullAndEmptyFollowTheOwnershipRule) {
  char16_t* wide = HeapW(u"old");
  EXPECT_FALSE(xA2W(nullptr, &wide));
  EXPECT_EQ(wide, nullptr);
  wide = HeapW(u"old");
  EXPECT_TRUE(xA2W("", &wide));
  EXPECT_EQ(wide, nullptr);
  EXPECT_FALSE(xA2W("x", nullptr));

  char* narrow = Heap("old");
  EXPECT_FALSE(xW2A(nullptr, &narrow));
  EXPECT_EQ(narrow, nullptr);
  narrow = Heap("old");
  EXPECT_TRUE(xW2A(u"", &narrow));
  EXPECT_EQ(narrow, nullptr);
}

// Each unit keeps only its low byte: 0x4142 gives 0x42 ('B') and 0xFF43 gives 0x43 ('C').
TEST(xW2A, KeepsLowByteAndStopsAtZeroByte) {
  char* narrow = nullptr;
  ASSERT_TRUE(xW2A(u"\x4142\x00FF\xFF43", &narrow));
  const char want[] = "\x42\xFF\x43";
  EXPECT_EQ(std::string(narrow), want) << Hex(narrow, strlen(narrow)) << " vs " << Hex(want, 3);
  // A unit whose low byte is zero ends the narrow text.
  ASSERT_TRUE(xW2A(u"ab\x0100z", &narrow));
  EXPECT_EQ(std::string(narrow), "ab");
  xclrstr(&narrow);
}

// The return value is n, not the count converted. Writing goes through the terminator and then
// stops, so dst[4] keeps 'Z'. Bytes widen by sign extension, as in xA2W.
TEST(linux_mbstowcs, WritesAtMostNUnitsAndReturnsN) {
  char16_t dst[8];
  for (char16_t& u : dst) u = u'Z';
  EXPECT_EQ(linux_mbstowcs(dst, "ab\x80", 8), 8u);
  const char16_t want[] = {u'a', u'b', 0xFF80, 0, u'Z'};
  EXPECT_EQ(0, memcmp(dst, want, sizeof want)) << Hex(dst, sizeof want) << " vs " << Hex(want, sizeof want);

  for (char16_t& u : dst) u = u'Z';
  // With n 3 only three units are written and no terminator, so dst[3] is still 'Z'.
  EXPECT_EQ(linux_mbstowcs(dst, "abcdef", 3), 3u);
  const char16_t cut[] = {u'a', u'b', u'c', u'Z'};
  EXPECT_EQ(0, memcmp(dst, cut, sizeof cut)) << Hex(dst, sizeof cut) << " vs " << Hex(cut, sizeof cut);
  // Null arguments still return n.
  EXPECT_EQ(linux_mbstowcs(nullptr, "a", 5), 5u);
  EXPECT_EQ(linux_mbstowcs(dst, nullptr, 5), 5u);
}

// Narrowing keeps the low byte, so 0xFFE9 becomes 0xE9. Writing stops after the first zero byte;
// with n 2 only "ab" is written and dst[2] keeps 'Z'.
TEST(linux_wcstombs, StopsAfterFirstZeroAndWithinN) {
  char dst[8];
  memset(dst, 'Z', sizeof dst);
  EXPECT_EQ(linux_wcstombs(dst, u"a\xFFE9", 8), 8u);
  const char want[] = {'a', '\xE9', 0, 'Z'};
  EXPECT_EQ(0, memcmp(dst, want, sizeof want)) << Hex(dst, sizeof want) << " vs " << Hex(want, sizeof want);
  memset(dst, 'Z', sizeof dst);
  EXPECT_EQ(linux_wcstombs(dst, u"abcdef", 2), 2u);
  EXPECT_EQ(std::string(dst, 3), "abZ");
}

// xS2W and xW2S return a new heap copy that the caller releases. Unlike xA2W, an empty text gives
// a non-null empty copy, and null gives null.
TEST(xS2W, AllocatesSeparateCopy) {
  const char16_t text[] = u"a\xFFE9z";
  char16_t* copy = xS2W(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  EXPECT_EQ(std::u16string(copy), std::u16string(text));
  xclrstrW(&copy);
  copy = xW2S(u"");
  ASSERT_NE(copy, nullptr);  // a returned copy, not an out-parameter
  EXPECT_EQ(copy[0], 0);
  xclrstrW(&copy);
  EXPECT_EQ(xS2W(nullptr), nullptr);
  EXPECT_EQ(xW2S(nullptr), nullptr);
}

// The whole URL is lowercased, path and query included. Without a port the scheme decides: 80 for
// http or no scheme, 443 for https. A missing path becomes "/".
TEST(ParseUrl, SplitsHostPathAndPort) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;  // null: the host is null
    const char* path;
    int port;
  } cases[] = {
      {"HTTP://WWW.Example.COM:8080/Main/Login.ASP?ID=7&X=Y", true, "www.example.com",
       "/main/login.asp?id=7&x=y", 8080},
      {"http://host", true, "host", "/", 80},
      {"https://host", true, "host", "/", 443},
      {"https://host:8443/a", true, "host", "/a", 8443},
      {"host.example/x/y", true, "host.example", "/x/y", 80},
      {"http://host/a:b", true, "host", "/a:b", 80},      // a colon in the path is no port
      {"http://host:65535/", true, "host", "/", 65535},
      {"http://host:70000/", false, "host", "/", 0},      // beyond the port range
      {"http://host:abc/", false, "host", "/", 0},
      {"http://host:/", false, "host", "/", 0},
      {"http:///path", false, nullptr, "/path", 80},
      {"http://:81/p", false, nullptr, "/p", 81},
      {"", false, nullptr, "/", 80},
  };
  for (const Case& c : cases) {
    char* host = Heap("old host");
    char* path = Heap("old path");
    int port = -5;
    EXPECT_EQ(ParseUrl(c.url, &host, &path, &port), c.ok) << c.url;
    EXPECT_EQ(Str(host), Str(c.host)) << c.url;
    EXPECT_EQ(Str(path), Str(c.path)) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    xclrstr(&host);
    xclrstr(&path);
  }
}

// A null URL releases both old texts and sets port to 0. Any null out-parameter makes the call
// return false.
TEST(ParseUrl, NullArgumentsAreRefused) {
  char* host = Heap("old");
  char* path = Heap("old");
  int port = 9;
  EXPECT_FALSE(ParseUrl(nullptr, &host, &path, &port));
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(port, 0);
  EXPECT_FALSE(ParseUrl("http://h/", nullptr, &path, &port));
  EXPECT_FALSE(ParseUrl("http://h/", &host, nullptr, &port));
  EXPECT_FALSE(ParseUrl("http://h/", &host, &path, nullptr));
  xclrstr(&host);
  xclrstr(&path);
}
