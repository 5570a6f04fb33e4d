// Fonts and margins of the windows at the display's scale.
#include "gui/scaled_look.h"

#include <X11/Xft/Xft.h>
#include <X11/Xresource.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/log.h"

namespace {

// Whether fontconfig has a font whose family is `family` (exactly).
bool HasFamily(const char* family) {
  // Lists only the family of the fonts matching the pattern; any font listed means the family is
  // installed.
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  bool found = fonts != nullptr && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

// Fontconfig's own family for `generic`, or empty when it has no font.
std::string MatchedFamily(const char* generic) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(generic));
  if (pattern == nullptr) return "";
  // Applies the configuration's substitutions and then the defaults, so a generic name such as
  // sans-serif resolves to the family fontconfig would actually pick.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string family;
  FcChar8* value = nullptr;
  FcChar8* file = nullptr;
  // A family is taken only from a full match that also names a font file.
  if (match && result == FcResultMatch &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
    family = reinterpret_cast<const char*>(value);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return family;
}

// Enters `value` for the resource `name` (a "*Class.resource" line) into
// the display's database, where the widgets created later read it.
void PutResource(Display* dpy, const char* name, int value) {
  char line[128];
  std::snprintf(line, sizeof line, "%s: %d", name, value);
  XrmDatabase db = XtDatabase(dpy);
  XrmPutLineResource(&db, line);
}

// The margins, shadows and spacings of the widgets the windows use, scaled
// from their Motif defaults (96 dpi). Nothing is entered at 96 dpi.
void PutScaledSpacing(Display* dpy, const DisplayScale& scale) {
  if (!scale.Scaled()) return;
  struct Entry {
    const char* name;
    int at96;
  };
  static const Entry kEntries[] = {
      {"*XmRowColumn.marginWidth", 3},        {"*XmRowColumn.marginHeight", 3},
      {"*XmRowColumn.spacing", 3},            {"*XmLabel.marginWidth", 2},
      {"*XmLabel.marginHeight", 2},           {"*XmPushButton.marginWidth", 2},
      {"*XmPushButton.marginHeight", 2},      {"*XmPushButton.shadowThickness", 2},
      {"*XmPushButton.highlightThickness", 2}, {"*XmText.marginWidth", 5},
      {"*XmText.marginHeight", 5},            {"*XmText.shadowThickness", 2},
      {"*XmText.highlightThickness", 2},      {"*XmFrame.shadowThickness", 2},
      {"*XmSeparator.height", 2},             {"*XmToggleButtonGadget.spacing", 4},
      {"*XmComboBox.marginWidth", 2},         {"*XmComboBox.marginHeight", 2},
      {"*XmComboBox.arrowSize", 15},          {"*XmScrollBar.width", 15},
  };
  // Each Motif default at 96 dpi goes through scale.Px before it is entered.
  for (const Entry& e : kEntries) PutResource(dpy, e.name, scale.Px(e.at96));
}

// The core font of the scaled size: of the server's "fixed" fonts with
// fixed cells, the largest whose pixel size is at most 13 pixels scaled
// (bitmap fonts, never one the server would scale); none when it has none
// above the 13 pixels of the default.
XmRendition CoreRendition(Widget shell, const DisplayScale& scale, std::string* name) {
  // Largest pixel size accepted; a size must also exceed 13, the starting bestSize, so a 13-pixel
  // font never qualifies. Example: a target of 26 with sizes 13, 18 and 20 listed picks 20.
  const int target = scale.Px(13);
  int count = 0;
  // XListFonts returns at most 200 matching names.
  char** names = XListFonts(XtDisplay(shell),
                            "-misc-fixed-medium-r-normal--*-*-*-*-c-*-iso8859-1", 200, &count);
  std::string best;
  int bestSize = 13;
  for (int i = 0; i < count; ++i) {
    int size = 0;
    // -misc-fixed-medium-r-normal--SIZE-...: the pixel size after "--".
    const char* dashes = std::strstr(names[i], "--");
    if (dashes && std::sscanf(dashes + 2, "%d", &size) == 1 && size > bestSize &&
        size <= target) {
      bestSize = size;
      best = names[i];
    }
  }
  if (names) XFreeFontNames(names);
  if (best.empty()) {
    Log("Text font: no core font larger than 13 pixels up to %d; Motif's default font is used",
        target);
    return nullptr;
  }
  Arg args[3];
  Cardinal n = 0;
  XtSetArg(args[n], XmNfontType, XmFONT_IS_FONT); ++n;
  XtSetArg(args[n], XmNfontName, best.c_str()); ++n;
  XtSetArg(args[n], XmNloadModel, XmLOAD_IMMEDIATE); ++n;
  *name = best;
  // Tagged as the default so it applies to text with no other tag.
  return XmRenditionCreate(shell, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), args, n);
}

XmRendition XftRendition(Widget shell, const DisplayScale& scale, const std::string& family) {
  Display* dpy = XtDisplay(shell);
  // Opening with FC_DPI set to the display's dpi makes Xft turn kTextPoints into pixels at this
  // display's scale, antialiased.
  XftFont* font = XftFontOpen(dpy, DefaultScreen(dpy), FC_FAMILY, FcTypeString, family.c_str(),
                              FC_SIZE, FcTypeDouble, kTextPoints, FC_DPI, FcTypeDouble,
                              static_cast<double>(scale.dpi), FC_ANTIALIAS, FcTypeBool, FcTrue,
                              nullptr);
  if (font == nullptr) {
    Log("Text font: Xft cannot open \"%s\"", family.c_str());
    return nullptr;
  }
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNfontType, XmFONT_IS_XFT); ++n;
  XtSetArg(args[n], XmNfontName, family.c_str()); ++n;
  // Motif takes the size as whole points; the font opened above, at the display's dpi, is handed
  // over as well.
  XtSetArg(args[n], XmNfontSize, static_cast<int>(std::lround(kTextPoints))); ++n;
  XtSetArg(args[n], XmNxftFont, font); ++n;
  return XmRenditionCreate(shell, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), args, n);
}

}  // namespace

std::string FindFontFamily(const char* const* preferred, const char* generic) {
  // Without fontconfig no family is found, and LoadScaledLook falls back to a core font.
  if (!FcInit()) {
    Log("Text font: fontconfig cannot start");
    return "";
  }
  // The list ends at a null entry; the first installed family in list order wins, and a null list
  // goes straight to matching.
  for (const char* const* family = preferred; family && *family; ++family)
    if (HasFamily(*family)) return *family;
  return MatchedFamily(generic);
}

std::string FindFamilyCovering(const std::string& family, const std::string& lang,
                               const std::string& text) {
  if (!FcInit()) return "";
  // The characters to draw, each once.
  std::vector<FcChar32> chars;
  const FcChar8* p = reinterpret_cast<const FcChar8*>(text.data());
  int left = static_cast<int>(text.size());
  while (left > 0) {
    FcChar32 c = 0;
    const int used = FcUtf8ToUcs4(p, &c, left);
    if (used <= 0) break;
    p += used;
    left -= used;
    if (c >= 0x20) chars.push_back(c);
  }
  // Sorted and deduplicated, so each character is checked once per font.
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());

  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // sans-serif as the second family widens the sorted list beyond `family`; the language, when
  // given, also weighs in the ordering.
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  if (!lang.empty())
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // FcFontSort returns fonts from best to worst match, untrimmed; the first one whose character
  // set holds every character wins, so an empty text takes the first font with a charset and
  // family.
  FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  std::string found;
  for (int i = 0; fonts != nullptr && i < fonts->nfont && found.empty(); ++i) {
    FcCharSet* set = nullptr;
    FcChar8* name = nullptr;
    // A font lacking a character set or a family is passed over.
    if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &set) != FcResultMatch ||
        FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) != FcResultMatch)
      continue;
    bool all = true;
    for (FcChar32 c : chars)
      if (!FcCharSetHasChar(set, c)) {
        all = false;
        break;
      }
    if (all) found = reinterpret_cast<const char*>(name);
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcPatternDestroy(pattern);
  return found;
}

ScaledLook LoadScaledLook(Widget shell, const DisplayScale& scale, const std::string& cover,
                          const std::string& coverLang) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  ScaledLook look;
  look.scale = scale;
  look.cellPx = scale.Px(kColumnPxAt96);
  // Entered first, so widgets created after this call take the scaled spacing.
  PutScaledSpacing(XtDisplay(shell), scale);

  XmRendition rendition = nullptr;
  std::string family = FindFontFamily(kSansFamilies, "sans-serif");
  if (!cover.empty()) {
    // With a text to cover, the family is replaced by one that has all its characters; without
    // such a family the first one is kept and covers stays false.
    const std::string covering = family.empty() ? "" : FindFamilyCovering(family, coverLang, cover);
    look.covers = !covering.empty();
    if (look.covers) family = covering;
  }
  if (!family.empty()) {
    rendition = XftRendition(shell, scale, family);
    if (rendition) {
      look.antialiased = true;
      look.family = family;
    }
  }
  // Without an Xft font, covers is true only when no text was asked to be covered.
  if (rendition == nullptr) look.covers = cover.empty();
  // At 96 dpi no core font is sought and Motif's default font stays.
  if (rendition == nullptr && scale.Scaled()) rendition = CoreRendition(shell, scale, &look.family);
  if (rendition) {
    // The rendition is freed once merged into the new table; the fields use the same table unless
    // a monospace font replaces it below.
    look.table = XmRenderTableAddRenditions(nullptr, &rendition, 1, XmMERGE_REPLACE);
    XmRenditionFree(rendition);
    look.textTable = look.table;
  }
  // A monospace family for text fields is sought only when the look is antialiased; failing that,
  // fields keep the label table.
  if (look.antialiased) {
    const std::string mono = FindFontFamily(kMonoFamilies, "monospace");
    XmRendition text = mono.empty() ? nullptr : XftRendition(shell, scale, mono);
    if (text) {
      look.textTable = XmRenderTableAddRenditions(nullptr, &text, 1, XmMERGE_REPLACE);
      look.textFamily = mono;
      XmRenditionFree(text);
    }
  }
  // Set as the shell's label, button and text render tables, which its descendant widgets use;
  // with no table, Motif's defaults remain.
  if (look.table)
    XtVaSetValues(shell, XmNlabelRenderTable, look.table, XmNbuttonRenderTable, look.table,
                  XmNtextRenderTable, look.textTable, nullptr);
  const double ms =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (look.antialiased)
    Log("Text font: %s %.1f pt at %d dpi, antialiased; fields %s (%.1f ms)",
        look.family.c_str(), kTextPoints, scale.dpi,
        look.textFamily.empty() ? look.family.c_str() : look.textFamily.c_str(), ms);
  else
    Log("Text font: fontconfig found no font; core font %s (%.1f ms)",
        look.family.empty() ? "Motif's default" : look.family.c_str(), ms);
  return look;
}
