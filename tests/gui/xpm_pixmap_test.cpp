// The image conversion without colour round trips gives the same pixmaps as
// libXpm's own conversion, whose colours the X server allocates.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would clash with its names.
#include "gui/images/xpm_pixmap.h"

#include <X11/Xutil.h>
#include <X11/xpm.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/images/images.h"
#include "tests/gui/xvfb_env.h"

namespace {

// Each test opens its own connection to the private Xvfb and stops at once unless the default
// visual is one whose pixels the local conversion computes, so every comparison sets the local
// path against libXpm's.
class XpmPixmap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb::Display().empty());
    dpy_ = XOpenDisplay(xvfb::Display().c_str());
    ASSERT_NE(nullptr, dpy_);
    // The comparisons below are only worth something on the local road.
    ASSERT_TRUE(PixelsComputedLocally(DefaultVisual(dpy_, DefaultScreen(dpy_))));
  }
  // dpy_ is still null when SetUp stopped before XOpenDisplay succeeded, hence the check.
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
  }

  // Every pixel of `ours` equals the pixel of `theirs`; both of size w x h.
  void ExpectSamePixels(Pixmap ours, Pixmap theirs, unsigned w, unsigned h, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_NE(0u, ours);
    ASSERT_NE(0u, theirs);
    // ZPixmap with AllPlanes reads back the full stored pixel values, so what is compared is what
    // the server holds, not colour names.
    XImage* a = XGetImage(dpy_, ours, 0, 0, w, h, AllPlanes, ZPixmap);
    XImage* b = XGetImage(dpy_, theirs, 0, 0, w, h, AllPlanes, ZPixmap);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    // Every differing pixel is counted, but only the first five are reported, so a wholly wrong
    // image gives five messages and a total instead of one message per pixel.
    int differing = 0;
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) {
        const unsigned long pa = XGetPixel(a, static_cast<int>(x), static_cast<int>(y));
        const unsigned long pb = XGetPixel(b, static_cast<int>(x), static_cast<int>(y));
        if (pa != pb && differing++ < 5)
          ADD_FAILURE() << "pixel (" << x << "," << y << "): ours 0x" << std::hex << pa
                        << ", the server's 0x" << pb;
      }
    EXPECT_EQ(0, differing);
    XDestroyImage(a);
    XDestroyImage(b);
  }

  // Converts `data` both ways and compares image and mask.
  void ExpectSameAsServer(const char* const* data, const char* what) {
    SCOPED_TRACE(what);
    unsigned w = 0, h = 0;
    // Width and height are the first two numbers of the header line, so "8 2 8 1" gives an 8 by 2
    // image; the other numbers are not needed here.
    ASSERT_EQ(2, std::sscanf(data[0], "%u %u", &w, &h));
    Pixmap ours = 0, ourMask = 0, theirs = 0, theirMask = 0;
    ASSERT_EQ(XpmSuccess, XpmPixmapFromData(dpy_, data, &ours, &ourMask));
    // libXpm takes a non-const char** although it only reads the data, hence the const_cast; the
    // root window serves as the drawable that fixes screen and depth.
    ASSERT_EQ(XpmSuccess, XpmCreatePixmapFromData(dpy_, DefaultRootWindow(dpy_),
                                                  const_cast<char**>(data), &theirs,
                                                  &theirMask, nullptr));
    ExpectSamePixels(ours, theirs, w, h, "image");
    // A mask comes only from an image with a transparent colour, so both sides must agree on
    // having one before the masks themselves are compared.
    EXPECT_EQ(theirMask != 0, ourMask != 0);
    if (ourMask && theirMask) ExpectSamePixels(ourMask, theirMask, w, h, "mask");
    // Zero handles, as for an image without a mask, are skipped.
    for (Pixmap p : {ours, ourMask, theirs, theirMask})
      if (p) XFreePixmap(dpy_, p);
  }

  Display* dpy_ = nullptr;
};

TEST_F(XpmPixmap, CompiledInImagesMatchTheServersColours) {
  ExpectSameAsServer(icon_green_xpm, "icon");
  ExpectSameAsServer(logo_xpm, "logo");
}

// Colours whose 16-bit values are not multiples of 0x101 (rounded to the
// channel's width), named colours, and a transparent pixel.
TEST_F(XpmPixmap, EveryKindOfColourSpecMatchesTheServer) {
  // The header gives 8 wide, 2 high, 8 colours, one character a pixel; the second row is the first
  // reversed, so each spec is checked at two positions. Colour a has channels 0x1234, 0x5678,
  // 0x9ABC; b's channels lie beside the 0x7F/0x80 boundary; c uses the short rgb: form; e has two
  // hex digits a channel.
  const char* const image[] = {
      "8 2 8 1",
      "a c #123456789ABC",
      "b c #80FF7F807F7F",
      "c c rgb:0/8/f",
      "d c #FFFFFFFFFFFF",
      "e c #000000",
      "f c red",
      "g c DarkSlateGray",
      ". c None",
      "abcdefg.",
      ".gfedcba",
  };
  ExpectSameAsServer(image, "table");
}

// The pixel values for single colours, against what XAllocColor returns.
TEST_F(XpmPixmap, TrueColorPixelIsWhatTheServerAllocates) {
  const Visual* v = DefaultVisual(dpy_, DefaultScreen(dpy_));
  // The values sit at and beside byte boundaries (0x00FF and 0x0100, 0x7FFF and 0x8000) and at
  // halfway points within a byte (0x0080, 0x0081, 0xFF80), where a conversion that drops the low
  // byte and one that rounds could give different pixels.
  const unsigned short kValues[] = {0x0000, 0x0001, 0x0080, 0x0081, 0x00FF, 0x0100,
                                    0x7F7F, 0x7FFF, 0x8000, 0x8080, 0xFEFF, 0xFF7F,
                                    0xFF80, 0xFFFE, 0xFFFF};
  for (unsigned short value : kValues) {
    char trace[32];
    std::snprintf(trace, sizeof trace, "value 0x%04X", value);
    SCOPED_TRACE(trace);
    XColor c{};
    c.red = value;
    // Green runs opposite to red and blue, so a mix-up of the channel masks shows as a wrong
    // pixel.
    c.green = static_cast<unsigned short>(0xFFFF - value);
    c.blue = value;
    c.flags = DoRed | DoGreen | DoBlue;
    ASSERT_NE(0, XAllocColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &c));
    // The default visual's own masks are passed, so the expected pixel follows the server's layout
    // of channels.
    EXPECT_EQ(c.pixel, TrueColorPixel(v->red_mask, v->green_mask, v->blue_mask, value,
                                      static_cast<unsigned short>(0xFFFF - value), value));
  }
}

// Only TrueColor visuals with three 8-bit channels, wherever they lie.
TEST(PixelsComputedLocally, OnlyForThreeEightBitChannelsOfTrueColor) {
  const struct {
    int visualClass;
    unsigned long red, green, blue;
    bool local;
  } kCases[] = {
      {TrueColor, 0xFF0000, 0x00FF00, 0x0000FF, true},     // 24 and 32 bits
      {TrueColor, 0x0000FF, 0x00FF00, 0xFF0000, true},     // blue first
      {TrueColor, 0xFF000000, 0xFF0000, 0xFF00, true},     // high byte
      {TrueColor, 0xF800, 0x07E0, 0x001F, false},          // 16 bits, 5-6-5
      {TrueColor, 0x3FF00000, 0xFFC00, 0x3FF, false},      // 30 bits
      {TrueColor, 0xF0F000, 0x00FF00, 0x0000FF, false},    // a gap in a mask
      {DirectColor, 0xFF0000, 0x00FF00, 0x0000FF, false},  // writable ramps
      {PseudoColor, 0, 0, 0, false},
  };
  for (const auto& c : kCases) {
    char trace[80];
    std::snprintf(trace, sizeof trace, "class %d masks %lx %lx %lx", c.visualClass, c.red,
                  c.green, c.blue);
    SCOPED_TRACE(trace);
    Visual v{};
    v.c_class = c.visualClass;
    v.red_mask = c.red;
    v.green_mask = c.green;
    v.blue_mask = c.blue;
    EXPECT_EQ(c.local, PixelsComputedLocally(&v));
  }
  // A null visual must give false.
  EXPECT_FALSE(PixelsComputedLocally(nullptr));
}

TEST(TrueColorPixel, TakesTheTopEightBitsOfEachValue) {
  // Traced: 0x12FF gives 0x12, 0x5600 gives 0x56 and 0x9A80 gives 0x9A, each low byte dropped,
  // placed under the masks 0xFF0000, 0xFF00 and 0xFF to make 0x12569A; the second call swaps the
  // red and blue masks and so the outer bytes.
  EXPECT_EQ(0x12569Aul, TrueColorPixel(0xFF0000, 0xFF00, 0xFF, 0x12FF, 0x5600, 0x9A80));
  EXPECT_EQ(0x9A5612ul, TrueColorPixel(0xFF, 0xFF00, 0xFF0000, 0x12FF, 0x5600, 0x9A80));
}

TEST(ScaleXpmData, RepeatsEachPixelAndRowByTheFactor) {
  static const char* const kOneCharPixels[] = {"3 2 2 1", "a c #FF0000", "b c None", "aba",
                                               "bab", nullptr};
  static const char* const kTwoCharPixels[] = {"2 1 2 2 1 0", "aa c #000000", "bb c #FFFFFF",
                                               "aabb", nullptr};
  struct Case {
    const char* name;
    const char* const* data;
    int factor;
    std::vector<std::string> lines;
  };
  // Width and height in the header are multiplied and colour lines are kept as they are; in the
  // two-character case "2 1 2 2 1 0" becomes "4 2 2 2 2 0", so the hot spot at 1,0 moves to 2,0
  // too.
  const Case cases[] = {
      {"factor 1 keeps the image", kOneCharPixels, 1,
       {"3 2 2 1", "a c #FF0000", "b c None", "aba", "bab"}},
      {"factor 2", kOneCharPixels, 2,
       {"6 4 2 1", "a c #FF0000", "b c None", "aabbaa", "aabbaa", "bbaabb", "bbaabb"}},
      {"factor 3", kOneCharPixels, 3,
       {"9 6 2 1", "a c #FF0000", "b c None", "aaabbbaaa", "aaabbbaaa", "aaabbbaaa",
        "bbbaaabbb", "bbbaaabbb", "bbbaaabbb"}},
      {"two characters a pixel, hot spot", kTwoCharPixels, 2,
       {"4 2 2 2 2 0", "aa c #000000", "bb c #FFFFFF", "aaaabbbb", "aaaabbbb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XpmLines scaled = ScaleXpmData(c.data, c.factor);
    // Both the owned strings and the Data() pointers are checked, since Data() is what is handed
    // to the XPM calls.
    EXPECT_EQ(scaled.Lines(), c.lines);
    ASSERT_EQ(scaled.Lines().size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_STREQ(scaled.Data()[i], c.lines[i].c_str());
  }
}

TEST(ScaleXpmData, LeavesAnImageItCannotReadAsItIs) {
  static const char* const kShortRow[] = {"3 1 1 1", "a c #FF0000", "aa", nullptr};
  static const char* const kBadHeader[] = {"three by one", "a c #FF0000", "aaa", nullptr};
  static const char* const kMissingRow[] = {"1 2 1 1", "a c #FF0000", "a", nullptr};
  struct Case {
    const char* name;
    const char* const* data;
    size_t lines;
  };
  // The expected counts are the input's lines before its null terminator, except for the
  // unreadable header, where only that first line comes back because no count of colour and pixel
  // lines can be read from it.
  const Case cases[] = {{"row shorter than the width", kShortRow, 3},
                        {"header not numbers", kBadHeader, 1},
                        {"fewer rows than the height", kMissingRow, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XpmLines scaled = ScaleXpmData(c.data, 2);
    ASSERT_EQ(scaled.Lines().size(), c.lines);
    // Each returned line must equal its input line, so an image that cannot be read is never left
    // partly scaled.
    for (size_t i = 0; i < c.lines; ++i) EXPECT_EQ(scaled.Lines()[i], c.data[i]);
  }
}

TEST_F(XpmPixmap, DoubledLogoBecomesAPixmapOfTwiceTheSize) {
  const XpmLines logo = ScaleXpmData(logo_xpm, 2);
  Pixmap picture = 0, mask = 0;
  ASSERT_EQ(XpmSuccess, XpmPixmapFromData(dpy_, logo.Data(), &picture, &mask));
  Window root;
  int x, y;
  unsigned w = 0, h = 0, border, depth;
  ASSERT_TRUE(XGetGeometry(dpy_, picture, &root, &x, &y, &w, &h, &border, &depth));
  // Twice the logo's own size, so the logo itself is 493 by 52 pixels.
  EXPECT_EQ(986u, w);
  EXPECT_EQ(104u, h);
  XFreePixmap(dpy_, picture);
  if (mask) XFreePixmap(dpy_, mask);
}

}  // namespace
