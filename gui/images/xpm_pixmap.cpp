#include "gui/images/xpm_pixmap.h"

#include <X11/Xutil.h>
#include <X11/xpm.h>

#include <initializer_list>

namespace {

// The lowest bit of a mask and the number of contiguous bits from there.
void MaskPlace(unsigned long mask, int* shift, int* bits) {
  *shift = 0;
  *bits = 0;
  if (mask == 0) return;
  while (((mask >> *shift) & 1) == 0) ++*shift;
  while (*shift + *bits < static_cast<int>(8 * sizeof mask) &&
         ((mask >> (*shift + *bits)) & 1) != 0)
    ++*bits;
}

// One channel: the top 8 bits of value (0..65535) at the mask's place.
unsigned long Channel(unsigned long mask, unsigned short value) {
  int shift, bits;
  MaskPlace(mask, &shift, &bits);
  if (bits == 0) return 0;
  return ((static_cast<unsigned long>(value) >> 8) << shift) & mask;
}

// The value a channel gets back on the screen (what XAllocColor reports).
unsigned short Shown(unsigned long mask, unsigned long pixel) {
  int shift, bits;
  MaskPlace(mask, &shift, &bits);
  if (bits == 0) return 0;
  const unsigned long top = mask >> shift;
  return static_cast<unsigned short>(((pixel & mask) >> shift) * 65535 / top);
}

// libXpm's colour allocator for a TrueColor visual (closure: its Visual).
// Returns -1 when the colour name cannot be parsed, 1 on success.
int AllocTrueColor(Display* dpy, Colormap colormap, char* name, XColor* color,
                   void* closure) {
  if (name != nullptr && !XParseColor(dpy, colormap, name, color)) return -1;
  const Visual* v = static_cast<const Visual*>(closure);
  color->pixel = TrueColorPixel(v->red_mask, v->green_mask, v->blue_mask, color->red,
                                color->green, color->blue);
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
  if (PixelsComputedLocally(visual)) {
    attributes.valuemask = XpmAllocColor | XpmFreeColors | XpmColorClosure;
    attributes.alloc_color = AllocTrueColor;
    attributes.free_colors = FreeNothing;
    attributes.color_closure = visual;
    used = &attributes;
  }
  int rc = XpmCreatePixmapFromData(dpy, DefaultRootWindow(dpy), const_cast<char**>(data),
                                   picture, mask, used);
  if (used != nullptr) XpmFreeAttributes(used);
  if (rc != XpmSuccess) {
    *picture = 0;
    *mask = 0;
  }
  return rc;
}
