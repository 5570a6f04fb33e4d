// Looking texts up in the compiled-in catalogs.
#include "util/catalog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Flags are stepped over and never recorded, so "%-5d" and "%05d" yield the same group and still
// match.
const char kFlags[] = "-+ #0'I";
const char kLengths[] = "hlqLjzZt";
const char kConversions[] = "diouxXeEfFgGaAcspCS";

// The arguments a printf format asks for, one character group per
// conversion ("*" for a '*' width or precision, then the length modifier
// and the conversion letter); false for %n, numbered arguments and a
// conversion that is cut short or unknown.
bool Conversions(const char* format, std::string* out) {
  out->clear();
  // Each conversion adds its '*'s, length modifier and letter, then a space: "%-*.*ld" gives "**ld
  // ".
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != '\0' && std::strchr(kFlags, *p) != nullptr) ++p;
    // A number followed by '$' is a numbered argument.
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    // Without the '$' the same digits were a width, skipped like the flags.
    if (*p == '$') return false;
    // A '*' counts as a width only with no digits before it; in "%5*d" the '*' is left to the
    // conversion test, which fails.
    if (p == digits && *p == '*') {
      *out += '*';
      ++p;
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        *out += '*';
        ++p;
      }
      while (*p >= '0' && *p <= '9') ++p;
    }
    while (*p != '\0' && std::strchr(kLengths, *p) != nullptr) *out += *p++;
    // Also reached by a format ending in a lone '%', since every step before stops at the
    // terminator.
    if (*p == '\0' || std::strchr(kConversions, *p) == nullptr) return false;
    *out += *p;
    *out += ' ';
  }
  return true;
}

// The named placeholders of `text`: "{name}" with a name of lower-case
// letters and '_'.
std::set<std::string> Placeholders(const char* text) {
  std::set<std::string> names;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '{') continue;
    const char* end = p + 1;
    while ((*end >= 'a' && *end <= 'z') || *end == '_') ++end;
    // A name needs at least one character before '}': "{}" and "{Name}" are plain text, as the
    // scan stops at '}' or at 'N'.
    if (*end == '}' && end > p + 1) {
      names.emplace(p, static_cast<size_t>(end - p + 1));
      // Only a match jumps past its '}'; otherwise the scan moves on by one, so "{{reason}" still
      // finds "{reason}" at its second brace.
      p = end;
    }
  }
  return names;
}

}  // namespace

const Catalog* CatalogOf(Language language) {
  // English has no table even if one carries the code "en"; other languages compare LanguageCode
  // with each table's code in order.
  if (language == Language::kEnglish) return nullptr;
  const char* code = LanguageCode(language);
  for (size_t i = 0; i < kCatalogCount; ++i)
    if (std::strcmp(kCatalogs[i].code, code) == 0) return &kCatalogs[i];
  return nullptr;
}

const char* WithoutContext(const char* key) {
  if (key == nullptr) return nullptr;
  const char* separator = std::strchr(key, '\004');
  return separator != nullptr ? separator + 1 : key;
}

std::string EnglishText(const char* label) {
  if (label == nullptr) return std::string();
  const char* separator = std::strchr(label, '\004');
  if (separator == nullptr) return label;
  // The context starts after the spaces that place the label.
  const size_t lead = std::strspn(label, " ");
  return std::string(label, lead) + (separator + 1);
}

const char* Translate(Language language, const char* msgid) {
  const Catalog* catalog = CatalogOf(language);
  // An empty msgid is returned unchanged and never looked up in any table.
  if (msgid == nullptr || msgid[0] == '\0') return msgid;
  if (catalog == nullptr) return WithoutContext(msgid);
  size_t low = 0, high = catalog->count;
  // Binary search over the whole key, context included; it finds entries only because each table
  // is sorted in strcmp order.
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int order = std::strcmp(catalog->entries[middle].msgid, msgid);
    if (order == 0) return catalog->entries[middle].msgstr;
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return WithoutContext(msgid);
}

bool SameConversions(const char* english, const char* translated) {
  if (english == nullptr || translated == nullptr) return false;
  std::string a, b;
  return Conversions(english, &a) && Conversions(translated, &b) && a == b;
}

const char* CheckedFormat(const char* format, const char* translated) {
  // When Translate found nothing, its result is the very pointer WithoutContext(format) gave, so
  // it is returned without parsing either format.
  if (translated == format || SameConversions(format, translated)) return translated;
  return format;
}

const char* TranslateFormat(Language language, const char* format) {
  return CheckedFormat(WithoutContext(format), Translate(language, format));
}

std::string FormatText(Language language, const char* format, ...) {
  const char* chosen = TranslateFormat(language, format);
  va_list args;
  va_start(args, format);
  va_list again;
  // vsnprintf consumes a va_list, so the measuring pass and the writing pass each need their own
  // copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, chosen, args);
  va_end(args);
  std::string out;
  // A length of 0 (empty output) or below 0 (an encoding error) gives the empty string; "a %s"
  // with "bc" measures 4 and needs a buffer of 5.
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), chosen, again);
    out.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(again);
  return out;
}

bool SamePlaceholders(const char* english, const char* translated) {
  if (english == nullptr || translated == nullptr) return false;
  return Placeholders(english) == Placeholders(translated);
}

const char* CheckedNamedText(const char* text, const char* translated) {
  if (translated == text || SamePlaceholders(text, translated)) return translated;
  return text;
}

const char* TranslateNamed(Language language, const char* text) {
  return CheckedNamedText(WithoutContext(text), Translate(language, text));
}
