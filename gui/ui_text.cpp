// The wizard's language and the look-up of its texts.
#include "gui/ui_text.h"

#include <cstring>

namespace {

// The language the windows speak. Process-wide because every builder of the
// toolkit looks its label up in it and the toolkit's calls carry no user
// data for it; set before the first window (SetUiLanguage) and read by the
// builders, on the user-interface thread only.
Language windowLanguage = Language::kEnglish;

}  // namespace

void SetUiLanguage(Language language) { windowLanguage = language; }

Language UiLanguage() { return windowLanguage; }

std::string UiText(const char* text) {
  if (text == nullptr) return std::string();
  if (windowLanguage == Language::kEnglish) return EnglishText(text);
  const char* exact = Translate(windowLanguage, text);
  if (exact != WithoutContext(text)) return exact;
  // The spaces that place a label are kept around its looked-up words; a
  // context ("ctx\004") follows those spaces.
  const size_t lead = std::strspn(text, " ");
  size_t end = std::strlen(text);
  while (end > lead && text[end - 1] == ' ') --end;
  if (lead == 0 && end == std::strlen(text)) return EnglishText(text);
  const std::string words(text + lead, end - lead);
  const char* translated = Translate(windowLanguage, words.c_str());
  if (translated == WithoutContext(words.c_str())) return EnglishText(text);
  return std::string(text, lead) + translated + std::string(text + end);
}
