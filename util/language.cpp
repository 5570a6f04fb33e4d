// Reading a language from a code, a locale or the command line.
#include "util/language.h"

#include <cstring>

namespace {

struct Named {
  const char* code;
  Language language;
};

// By the language part of a code (before '_', '.' or '@').
constexpr Named kByLanguage[] = {
    {"en", Language::kEnglish},  {"de", Language::kGerman},   {"fr", Language::kFrench},
    {"es", Language::kSpanish},  {"it", Language::kItalian},  {"pt", Language::kBrazilianPortuguese},
    {"pl", Language::kPolish},   {"ru", Language::kRussian},  {"zh", Language::kSimplifiedChinese},
    {"ja", Language::kJapanese},
};

const char kLanguageOption[] = "--language";

}  // namespace

Language LanguageFromCode(const char* code) {
  if (code == nullptr || code[0] == '\0') return Language::kEnglish;
  // The language part ends at the first '_', '.' or '@': "de_DE.UTF-8" gives length 2, and "C" or
  // "POSIX" match no entry.
  const size_t languageLength = std::strcspn(code, "_.@");
  std::string territory;
  // A territory is read only after '_': "zh_TW.UTF-8" gives "TW", while "zh.UTF-8" has none and
  // stays Simplified Chinese.
  if (code[languageLength] == '_') {
    const char* t = code + languageLength + 1;
    territory.assign(t, std::strcspn(t, ".@"));
  }
  for (const Named& n : kByLanguage) {
    // Comparing lengths first keeps "e" or "eng" from matching "en" as a prefix.
    if (std::strlen(n.code) != languageLength || std::strncmp(n.code, code, languageLength) != 0)
      continue;
    if (n.language == Language::kSimplifiedChinese &&
        (territory == "TW" || territory == "HK" || territory == "MO"))
      return Language::kEnglish;
    return n.language;
  }
  return Language::kEnglish;
}

Language LanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  // The first non-empty variable decides alone: LC_ALL="C" gives English without LANG being read.
  for (const char* value : {lcAll, lcMessages, lang})
    if (value != nullptr && value[0] != '\0') return LanguageFromCode(value);
  return Language::kEnglish;
}

const char* LanguageCode(Language language) {
  switch (language) {
    case Language::kEnglish: return "en";
    case Language::kGerman: return "de";
    case Language::kFrench: return "fr";
    case Language::kSpanish: return "es";
    case Language::kItalian: return "it";
    case Language::kBrazilianPortuguese: return "pt_BR";
    case Language::kPolish: return "pl";
    case Language::kRussian: return "ru";
    case Language::kSimplifiedChinese: return "zh_CN";
    case Language::kJapanese: return "ja";
  }
  // Reached only by a value outside the enumerators.
  return "en";
}

bool TakeLanguageOption(int& argc, char** argv, std::string* code) {
  bool found = false;
  // argv[0] is always kept; later kept arguments slide down over the removed ones.
  int kept = 1;
  const size_t nameLength = sizeof kLanguageOption - 1;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, kLanguageOption) == 0) {
      found = true;
      // A trailing "--language" with no value still counts as found, with an empty code; a
      // following value is taken even if it starts with "--".
      if (i + 1 < argc && argv[i + 1] != nullptr) {
        code->assign(argv[++i]);
      } else {
        code->clear();
      }
      continue;
    }
    // "--languages" fails here, as the character right after the name must be '='.
    if (std::strncmp(arg, kLanguageOption, nameLength) == 0 && arg[nameLength] == '=') {
      found = true;
      code->assign(arg + nameLength + 1);
      continue;
    }
    argv[kept++] = argv[i];
  }
  // {"prog","--language","de","x"} with argc 4 leaves argc 2 and argv "prog","x", null-terminated
  // anew.
  if (argc > 0 && kept < argc) {
    argc = kept;
    argv[argc] = nullptr;
  }
  return found;
}
