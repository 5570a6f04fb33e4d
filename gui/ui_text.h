// The wizard's language and its texts: the Language the windows speak
// (util/language.h), and the look-up of the English texts the pages hand to
// the toolkit (gui/base_win.h) in that language's catalog
// (util/catalog.h).
//
// Every builder of the toolkit looks up the label it is given, so a page
// only marks its literals for extraction (N_, or nothing where xgettext's
// keywords already catch them); a text composed at run time is filled with
// UiFormat. Widget names stay the English texts, whatever is shown.
//
// The language is process-wide state of the window code: set once before
// the first window (SetUiLanguage, by the program from the desktop user's
// locale or --language, or back to English when no installed font draws
// the language: gui/scaled_look.h), read by the builders. Only the
// user-interface thread uses it.
#pragma once

#include <string>

#include "util/catalog.h"
#include "util/language.h"

void SetUiLanguage(Language language);
Language UiLanguage();

// The text shown for the English `text` in the wizard's language; leading
// and trailing spaces (which the pages use to place a label in columns) are
// kept around the looked-up words. A text marked with a context
// ("    " NC_("computer", "Name:") " ") is looked up by its whole key and
// shown without the context where no translation is found (EnglishText,
// which is also its widget's name). Null gives "".
std::string UiText(const char* text);

// printf with the checked translation of `format` in the wizard's language.
template <typename... Args>
std::string UiFormat(const char* format, Args... args) {
  return FormatText(UiLanguage(), format, args...);
}
