/*
 * Builds pixmaps from compiled-in XPM images and enlarges XPM images by whole factors.
 * XpmPixmapFromData checks the default visual with PixelsComputedLocally. When that is true, it
 * gives libXpm AllocTrueColor, which derives each pixel from the visual's masks through
 * TrueColorPixel, MaskPlace and Channel, and it gives FreeNothing, so no colour is allocated on
 * the server. ScaleXpmData checks the header and every line, then returns an XpmLines that owns
 * the new strings and the pointer array that libXpm reads.
 */
#include "gui/images/xpm_pixmap.h"

#include <X11/Xutil.h>
#include <X11/xpm.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// The lowest bit of a mask and the number of contiguous bits from there.
void MaskPlace(unsigned long mask, int* shift, int* bits) {
  *shift = 0;
  *bits = 0;
  // Without this, the first loop would never end on a zero mask.
  if (mask == 0) return;
  while (((mask >> *shift) & 1) == 0) ++*shift;
  // The bound stops at the word's width. For example, mask 0xFF00 gives shift 8 and bits 8.
  while (*shift + *bits < static_cast<int>(8 * sizeof mask) &&
         ((mask >> (*shift + *bits)) & 1) != 0)
    ++*bits;
}

// One channel: the top 8 bits of value (0..65535) at the mask's place.
unsigned long Channel(unsigned long mask, unsigned short value) {
  int shift, bits;
  MaskPlace(mask, &shift, &bits);
  if (bits == 0) return 0;
  // For example, mask 0xFF0000 and value 0xABCD give 0xAB shifted by 16, which is 0xAB0000; the
  // final AND keeps the result inside the channel.
  return ((static_cast<unsigned long>(value) >> 8) << shift) & mask;
}

// The value a channel gets back on the screen (what XAllocColor reports).
unsigned short Shown(unsigned long mask, unsigned long pixel) {
  int shift, bits;
  MaskPlace(mask, &shift, &bits);
  if (bits == 0) return 0;
  const unsigned long top = mask >> shift;
  // Scales the channel back to 16 bits. For example, 0xAB on an 8-bit channel gives 171 * 65535 /
  // 255 = 43947, which is 0xABAB.
  return static_cast<unsigned short>(((pixel & mask) >> shift) * 65535 / top);
}

// libXpm's colour allocator for a TrueColor visual (closure: its Visual).
// Returns -1 when the colour name cannot be parsed, 1 on success.
int AllocTrueColor(Display* dpy, Colormap colormap, char* name, XColor* color,
                   void* closure) {
  // With a null name, the colour's own red, green and blue values are used as given.
  if (name != nullptr && !XParseColor(dpy, colormap, name, color)) return -1;
  const Visual* v = static_cast<const Visual*>(closure);
  color->pixel = TrueColorPixel(v->red_mask, v->green_mask, v->blue_mask, color->red,
                                color->green, color->blue);
  // The colour reports the values the screen will show, as XAllocColor would.
  color->red = Shown(v->red_mask, color->pixel);
  color->green = Shown(v->green_mask, color->pixel);
  color->blue = Shown(v->blue_mask, color->pixel);
  color->flags = DoRed | DoGreen | DoBlue;
  return 1;
}

// Nothing was allocated on the server, so nothing is freed there.
int FreeNothing(Display*, Colormap, Pixel*, int, void*) { return 1; }

}  // namespace

bool PixelsComputedLocally(const Visual* visual) {
  if (visual == nullptr || visual->c_class != TrueColor) return false;
  for (unsigned long mask : {visual->red_mask, visual->green_mask, visual->blue_mask}) {
    int shift, bits;
    MaskPlace(mask, &shift, &bits);
    // Needs exactly 8 contiguous bits per channel. A 16-bit 565 visual fails here, because its
    // green mask 0x7E0 has 6 bits.
    if (bits != 8 || (mask >> shift) != 0xFFul) return false;
  }
  return true;
}

unsigned long TrueColorPixel(unsigned long redMask, unsigned long greenMask,
                             unsigned long blueMask, unsigned short red,
                             unsigned short green, unsigned short blue) {
  return Channel(redMask, red) | Channel(greenMask, green) | Channel(blueMask, blue);
}

int XpmPixmapFromData(Display* dpy, const char* const* data, Pixmap* picture,
                      Pixmap* mask) {
  *picture = 0;
  *mask = 0;
  Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
  XpmAttributes attributes;
  attributes.valuemask = 0;
  XpmAttributes* used = nullptr;
  // Otherwise `used` stays null, and libXpm allocates through the server.
  if (PixelsComputedLocally(visual)) {
    attributes.valuemask = XpmAllocColor | XpmFreeColors | XpmColorClosure;
    attributes.alloc_color = AllocTrueColor;
    attributes.free_colors = FreeNothing;
    attributes.color_closure = visual;
    used = &attributes;
  }
  int rc = XpmCreatePixmapFromData(dpy, DefaultRootWindow(dpy), const_cast<char**>(data),
                                   picture, mask, used);
  // Only called when the attributes were handed to libXpm; it frees what libXpm put into them.
  if (used != nullptr) XpmFreeAttributes(used);
  if (rc != XpmSuccess) {
    *picture = 0;
    *mask = 0;
  }
  return rc;
}

XpmLines::XpmLines(std::vector<std::string> lines) : m_lines(std::move(lines)) {
  m_pointers.reserve(m_lines.size());
  // The pointers refer to m_lines's strings, which are not changed afterwards; copying is deleted.
  for (const std::string& line : m_lines) m_pointers.push_back(line.c_str());
}

namespace {

// The image's lines as they are: header, colours and rows (as many as the
// header names and the array holds; the header alone when it does not parse).
std::vector<std::string> CopyXpm(const char* const* data, int colors, int height) {
  std::vector<std::string> lines;
  if (data == nullptr) return lines;
  // For example, 4 colours and a height of 16 give 21 lines; a null entry ends the copy early.
  const int count = colors >= 0 && height >= 0 ? 1 + colors + height : 1;
  for (int i = 0; i < count && data[i] != nullptr; ++i) lines.emplace_back(data[i]);
  return lines;
}

}  // namespace

XpmLines ScaleXpmData(const char* const* data, int factor) {
  int width = 0, height = 0, colors = 0, cpp = 0, xhot = 0, yhot = 0;
  const int fields = data && data[0] ? std::sscanf(data[0], "%d %d %d %d %d %d", &width,
                                                   &height, &colors, &cpp, &xhot, &yhot)
                                     : 0;
  // Limits the work. A 16x16 image at factor 2 becomes 32x32, while a factor above 16 is left
  // unscaled.
  const bool parsed = fields >= 4 && width > 0 && height > 0 && colors > 0 && cpp > 0 &&
                      width <= 4096 && height <= 4096 && factor <= 16;
  // Passing -1 for the colours when the header fails makes CopyXpm return the header alone.
  if (!parsed || factor < 2) return XpmLines(CopyXpm(data, parsed ? colors : -1, height));
  // Every line must exist, and each pixel row must be exactly width * cpp characters long. For
  // example, width 16 with cpp 2 needs 32 characters.
  for (int i = 1; i <= colors + height; ++i)
    if (data[i] == nullptr ||
        (i > colors && std::strlen(data[i]) != static_cast<size_t>(width) * cpp))
      return XpmLines(CopyXpm(data, colors, height));

  std::vector<std::string> lines;
  lines.reserve(1 + colors + static_cast<size_t>(height) * factor);
  char header[96];
  // The hot spot is written only when the header had one, and it is scaled with the image.
  if (fields >= 6)
    std::snprintf(header, sizeof header, "%d %d %d %d %d %d", width * factor, height * factor,
                  colors, cpp, xhot * factor, yhot * factor);
  else
    std::snprintf(header, sizeof header, "%d %d %d %d", width * factor, height * factor, colors,
                  cpp);
  lines.emplace_back(header);
  for (int i = 1; i <= colors; ++i) lines.emplace_back(data[i]);
  for (int y = 0; y < height; ++y) {
    const char* row = data[1 + colors + y];
    std::string wide;
    wide.reserve(static_cast<size_t>(width) * cpp * factor);
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < factor; ++k) wide.append(row + static_cast<size_t>(x) * cpp, cpp);
    for (int k = 0; k < factor; ++k) lines.push_back(wide);
  }
  return XpmLines(std::move(lines));
}
