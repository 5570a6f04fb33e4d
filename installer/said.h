// A message of the unattended mode as it is said twice: in English for the
// install log, and in the user's language on the terminal. Say composes
// both from one English text or printf format (util/catalog.h: a
// translated format is used only when its conversions match). Values;
// usable on any thread.
#pragma once

#include <string>

#include "util/catalog.h"
#include "util/language.h"

struct Said {
  std::string english;  // for the install log
  std::string shown;    // for the user
};

inline Said Say(Language language, const char* text) {
  return {text, Translate(language, text)};
}

template <typename... Args>
Said Say(Language language, const char* format, Args... args) {
  return {FormatText(Language::kEnglish, format, args...), FormatText(language, format, args...)};
}
