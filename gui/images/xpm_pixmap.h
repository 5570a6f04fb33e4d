// Conversion of a compiled-in XPM image into a pixmap of the display's
// default screen.
//
// On a TrueColor default visual with 8 bits for each of red, green and blue
// (the 24- and 32-bit screens of current desktops) the pixel value of a
// colour follows from the visual's channel masks alone, so it is computed
// here instead of being asked of the X server: the server answers each
// XAllocColor with exactly that value (the top 8 bits of each 16-bit
// channel value), but each answer costs a round trip, and the window icon
// alone has more than 600 colours. On any other visual (where the server
// rounds to its own colour ramps) the X server allocates the colours as
// libXpm does by default.
//
// The caller owns the pixmaps it gets and frees them with XFreePixmap.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

// True when the pixels of `visual` are computed here (TrueColor, three
// channels of 8 bits each).
bool PixelsComputedLocally(const Visual* visual);

// The pixel value of the 16-bit channel values (red, green, blue) on such a
// visual with these channel masks: of each value its top 8 bits, shifted to
// the place of its channel's mask.
unsigned long TrueColorPixel(unsigned long redMask, unsigned long greenMask,
                             unsigned long blueMask, unsigned short red,
                             unsigned short green, unsigned short blue);

// Converts `data` (an XPM image) into *picture and, when the image has
// transparent pixels, *mask (else 0), for the default screen's visual,
// depth and colormap. Returns the libXpm status (XpmSuccess, 0, on success);
// on failure both pixmaps are 0.
int XpmPixmapFromData(Display* dpy, const char* const* data, Pixmap* picture,
                      Pixmap* mask);

// The lines of an XPM image made at run time, and the array of C texts
// that libXpm reads (valid while the object lives and is not changed).
class XpmLines {
 public:
  explicit XpmLines(std::vector<std::string> lines);
  XpmLines(const XpmLines&) = delete;
  XpmLines& operator=(const XpmLines&) = delete;
  const char* const* Data() const { return m_pointers.data(); }
  const std::vector<std::string>& Lines() const { return m_lines; }

 private:
  std::vector<std::string> m_lines;
  std::vector<const char*> m_pointers;
};

// The XPM image `data` enlarged `factor` times in each direction, each
// pixel repeated (for the display's image factor, gui/display_scale.h); a
// hot spot moves with it. A factor below 2 or an image whose header or rows
// do not parse gives the image's own lines unchanged (for a header that
// does not parse, the header alone), which libXpm then reads or refuses.
XpmLines ScaleXpmData(const char* const* data, int factor);
