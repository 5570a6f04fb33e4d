// The wizard's language and the look-up of its texts.
#include "gui/ui_text.h"

#include <cstring>

namespace {

Language g_uiLanguage = Language::kEnglish;

}  // namespace

void SetUiLanguage(Language language) { g_uiLanguage = language; }

Language UiLanguage() { return g_uiLanguage; }

std::string UiText(const char* text) {
  if (text == nullptr) return std::string();
  if (g_uiLanguage == Language::kEnglish) return text;
  const char* exact = Translate(g_uiLanguage, text);
  if (exact != text) return exact;
  const size_t lead = std::strspn(text, " ");
  size_t end = std::strlen(text);
  while (end > lead && text[end - 1] == ' ') --end;
  if (lead == 0 && end == std::strlen(text)) return text;
  const std::string words(text + lead, end - lead);
  const char* translated = Translate(g_uiLanguage, words.c_str());
  if (translated == words.c_str()) return text;
  return std::string(text, lead) + translated + std::string(text + end);
}
