// The display's scale: the resolution the desktop asks text to be drawn at
// (the "Xft.dpi" entry of the X resources in the root window's
// RESOURCE_MANAGER property, which desktops set for their scaling: 96 at
// 100 %, 144 at 150 %, 192 at 200 %), and the pixel sizes of the window
// laid out for 96 dpi converted to it.
//
// A DisplayScale is a plain value: read once when the toolkit starts and
// handed to what lays the window out. Below 96 dpi (or without the entry, or
// with a value that is not a resolution) the window keeps its 96 dpi size,
// so nothing ever becomes smaller than the layout was made for. Any thread
// may use the value; reading it from a display is for the display's thread.
#pragma once

#include <X11/Xlib.h>

struct DisplayScale {
  static constexpr int kBaseDpi = 96;
  static constexpr int kMaxDpi = 480;  // 500 % scaling

  int dpi = kBaseDpi;

  // A length of the 96 dpi layout in pixels at this resolution (rounded to
  // the nearest pixel; 0 stays 0).
  int Px(int pixelsAt96) const;
  // The whole factor by which pictures are enlarged (pixels repeated): the
  // largest that does not make them larger than the layout around them
  // (1 at 96 and 144 dpi, 2 at 192 dpi).
  int ImageFactor() const;
  // Points (1/72 inch) in pixels at this resolution.
  double PointsToPx(double points) const;
  bool Scaled() const { return dpi != kBaseDpi; }
};

// The scale that the X resources `resources` (the text of a RESOURCE_MANAGER
// property, may be null) ask for through "Xft.dpi". A missing entry, a value
// that is not a number, one below 96 or one above kMaxDpi give the 96 dpi
// layout (an out-of-range value is logged).
DisplayScale ParseDisplayScale(const char* resources);

// The scale of the display's own resources (XResourceManagerString); logs
// the resolution that applies.
DisplayScale ReadDisplayScale(Display* dpy);
