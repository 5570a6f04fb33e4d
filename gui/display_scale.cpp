// Reading "Xft.dpi" from the display's X resources.
#include "gui/display_scale.h"

#include <X11/Xresource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "util/log.h"

// The product is computed in double and rounded. For example, 14 at 144 dpi gives 21, and at 120
// dpi 17.5 rounds to 18.
int DisplayScale::Px(int pixelsAt96) const {
  return static_cast<int>(std::lround(static_cast<double>(pixelsAt96) * dpi / kBaseDpi));
}

int DisplayScale::ImageFactor() const {
  // Integer division truncates: 144 gives 1, 192 gives 2, and 480 gives 5.
  int factor = dpi / kBaseDpi;
  return factor < 1 ? 1 : factor;
}

double DisplayScale::PointsToPx(double points) const { return points * dpi / 72.0; }

DisplayScale ParseDisplayScale(const char* resources) {
  DisplayScale scale;
  // Null or empty resources keep the 96 dpi default.
  if (resources == nullptr || resources[0] == '\0') return scale;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (db == nullptr) return scale;
  char* type = nullptr;
  XrmValue value{0, nullptr};
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    const char* text = value.addr;
    char* end = nullptr;
    double dpi = std::strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (end == text || (end && *end != '\0') || !std::isfinite(dpi)) {
      Log("Display resolution: Xft.dpi \"%s\" is not a number; the window stays at %d dpi", text,
          DisplayScale::kBaseDpi);
    } else if (dpi < DisplayScale::kBaseDpi || dpi > DisplayScale::kMaxDpi) {
      Log("Display resolution: Xft.dpi %g is outside %d..%d; the window stays at %d dpi", dpi,
          DisplayScale::kBaseDpi, DisplayScale::kMaxDpi, DisplayScale::kBaseDpi);
    } else {
      // For example, 120.6 becomes 121.
      scale.dpi = static_cast<int>(std::lround(dpi));
    }
  }
  // Reached on every path after the database was created.
  XrmDestroyDatabase(db);
  return scale;
}

DisplayScale ReadDisplayScale(Display* dpy) {
  DisplayScale scale = ParseDisplayScale(XResourceManagerString(dpy));
  Log("Display resolution: %d dpi (window scale %.2f, images x%d)", scale.dpi,
      static_cast<double>(scale.dpi) / DisplayScale::kBaseDpi, scale.ImageFactor());
  return scale;
}
