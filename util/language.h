// The language the installer speaks to its user: English (the source
// language of every text) or one of the languages its message catalogs
// translate to (po/, compiled into the program by util/catalog.h).
//
// A Language is read once from a code ("de", "de_DE.UTF-8", "pt_BR",
// "zh_CN.UTF-8", "ja") or from the desktop user's locale variables, and
// passed down as a value. A code the installer has no catalog for, and the
// locales "C" and "POSIX", mean English; reading never fails. Pure
// functions, usable on any thread.
#pragma once

#include <string>

enum class Language {
  kEnglish,
  kGerman,
  kFrench,
  kSpanish,
  kItalian,
  kBrazilianPortuguese,
  kPolish,
  kRussian,
  kSimplifiedChinese,
  kJapanese,
};

// Every language, English first.
inline constexpr Language kAllLanguages[] = {
    Language::kEnglish,  Language::kGerman,  Language::kFrench,
    Language::kSpanish,  Language::kItalian, Language::kBrazilianPortuguese,
    Language::kPolish,   Language::kRussian, Language::kSimplifiedChinese,
    Language::kJapanese,
};

// The language of a code or locale name: language, optional "_TERRITORY",
// optional ".codeset" and "@modifier" ("pt_BR.UTF-8@euro"). Portuguese is
// Brazilian Portuguese, Chinese is Simplified Chinese except for the
// territories that write it traditionally (TW, HK, MO), which get English.
// Null, empty, "C", "POSIX" and unknown codes give English.
Language LanguageFromCode(const char* code);

// The desktop user's language: the first non-empty of LC_ALL, LC_MESSAGES
// and LANG (as given; null for unset), read by LanguageFromCode.
Language LanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang);

// The code that names the language in the catalogs' file names and in the
// --language option: "en", "de", "fr", "es", "it", "pt_BR", "pl", "ru",
// "zh_CN", "ja".
const char* LanguageCode(Language language);

// The "--language" option taken out of argv (as "--language CODE" or
// "--language=CODE"; the last one counts), so that the programs after it
// never see it. Returns whether one was there; *code gets its value.
bool TakeLanguageOption(int& argc, char** argv, std::string* code);
