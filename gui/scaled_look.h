// The look of the installer's windows at the display's scale: the text font
// and the widths, margins and spacings the widgets are drawn with.
//
// Text is antialiased where fontconfig knows a sans-serif family (DejaVu
// Sans, Liberation Sans or Noto Sans, the first one present, else the family
// fontconfig gives for "sans-serif"): a Motif render table with one Xft
// rendition of kTextPoints points at the display's resolution, for labels
// and buttons. Text fields, whose width Motif counts in columns of the
// font's widest character, take the fixed-pitch member of such a family
// (DejaVu Sans Mono, Liberation Mono, Noto Sans Mono, else fontconfig's
// "monospace"), so that a field of N columns is N characters wide. Where
// fontconfig finds no font at all (a minimal system without fonts or
// without its configuration) the text stays in the X server's core fonts:
// Motif's own default at 96 dpi, a "fixed" font of the scaled pixel size
// above it.
//
// The window's layout is counted in character columns (labels made of
// spaces push controls to the right); cellPx is the width of one column,
// 6 pixels at 96 dpi as the core font's characters, scaled with the display.
//
// LoadScaledLook runs once, on the user-interface thread, after the toolkit
// has opened the display and before any widget below the shell is created:
// it enters the scaled margins into the display's resource database and
// gives the shell the render tables that its widgets inherit. The render
// table belongs to the toolkit for the rest of the process.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include <string>

#include "gui/display_scale.h"

inline constexpr double kTextPoints = 7.5;  // size of the windows' text
inline constexpr int kColumnPxAt96 = 6;    // width of one layout column at 96 dpi

// The families asked for first, in order, before fontconfig's own choice
// for the generic family.
inline constexpr const char* kSansFamilies[] = {"DejaVu Sans", "Liberation Sans", "Noto Sans",
                                                nullptr};
inline constexpr const char* kMonoFamilies[] = {"DejaVu Sans Mono", "Liberation Mono",
                                                "Noto Sans Mono", nullptr};

struct ScaledLook {
  DisplayScale scale;
  XmRenderTable table = nullptr;      // labels, buttons; null: Motif's default
  XmRenderTable textTable = nullptr;  // text fields; null: as `table`
  bool antialiased = false;           // Xft text
  std::string family;                 // the Xft family, or the core font's name
  std::string textFamily;             // the text fields' Xft family
  int cellPx = kColumnPxAt96;     // width of one layout column
  // Whether the labels' font draws every character of the texts handed to
  // LoadScaledLook (always true without texts).
  bool covers = true;
};

// The family fontconfig has a font of: the first of `preferred` (a null-
// ended list) present, else fontconfig's own choice for `generic`
// ("sans-serif", "monospace"); empty when fontconfig finds no font (or
// cannot start).
std::string FindFontFamily(const char* const* preferred, const char* generic);

// The family of the first installed font that draws every character of
// `text` (UTF-8), in fontconfig's order of fonts for `family` and the
// fontconfig language `lang` ("ja", "zh-cn"; empty for none): `family`
// itself when it draws them all. Empty when no font does or fontconfig
// cannot start.
std::string FindFamilyCovering(const std::string& family, const std::string& lang,
                               const std::string& text);

// `cover` (UTF-8, may be empty) is every text the windows will show in a
// language other than English, with `coverLang` its fontconfig language:
// the labels' font is then the first that draws all of them (the sans-serif
// family when it does); `covers` is false, and the family stays the
// sans-serif one, when no installed Xft font draws them.
ScaledLook LoadScaledLook(Widget shell, const DisplayScale& scale, const std::string& cover = "",
                          const std::string& coverLang = "");
