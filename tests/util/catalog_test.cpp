// The language read from codes, locales and the command line, and the
// compiled-in catalogs: look-up, the check of translated formats, and the
// tables as the build made them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/catalog.h"
#include "util/language.h"

namespace {

TEST(LanguageFromCode, ReadsLanguageTerritoryCodesetAndModifier) {
  struct Case {
    const char* code;
    Language language;
  };
  const Case cases[] = {
      {nullptr, Language::kEnglish},
      {"", Language::kEnglish},
      {"C", Language::kEnglish},
      {"POSIX", Language::kEnglish},
      {"C.UTF-8", Language::kEnglish},
      {"en_GB.UTF-8", Language::kEnglish},
      {"de", Language::kGerman},
      {"de_AT.UTF-8", Language::kGerman},
      {"fr_CA", Language::kFrench},
      {"es_MX.UTF-8", Language::kSpanish},
      {"it_IT@euro", Language::kItalian},
      {"pt_BR.UTF-8", Language::kBrazilianPortuguese},
      {"pt", Language::kBrazilianPortuguese},
      {"pl_PL.UTF-8", Language::kPolish},
      {"ru_RU.KOI8-R", Language::kRussian},
      {"zh_CN.UTF-8", Language::kSimplifiedChinese},
      {"zh_SG", Language::kSimplifiedChinese},
      {"zh_TW.UTF-8", Language::kEnglish},
      {"zh_HK", Language::kEnglish},
      {"ja_JP.eucJP", Language::kJapanese},
      {"ja", Language::kJapanese},
      // Unknown or malformed: English, never an error.
      {"nl_NL.UTF-8", Language::kEnglish},
      {"deu", Language::kEnglish},
      {"d", Language::kEnglish},
      {"_DE", Language::kEnglish},
      {"klingon", Language::kEnglish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code ? c.code : "(null)");
    EXPECT_EQ(LanguageFromCode(c.code), c.language);
  }
}

TEST(LanguageFromCode, ReadsBackEveryLanguagesOwnCode) {
  for (Language language : kAllLanguages) {
    SCOPED_TRACE(LanguageCode(language));
    EXPECT_EQ(LanguageFromCode(LanguageCode(language)), language);
  }
}

TEST(LanguageFromLocale, TakesTheFirstNonEmptyOfLcAllLcMessagesAndLang) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language language;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Language::kEnglish},
      {nullptr, nullptr, "de_DE.UTF-8", Language::kGerman},
      {"", "", "de_DE.UTF-8", Language::kGerman},
      {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", Language::kFrench},
      {"ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", Language::kJapanese},
      // The first set one counts even when it means English.
      {"C", "fr_FR.UTF-8", "de_DE.UTF-8", Language::kEnglish},
      {nullptr, "POSIX", "ru_RU.UTF-8", Language::kEnglish},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageFromLocale(c.lcAll, c.lcMessages, c.lang), c.language);
  }
}

TEST(TakeLanguageOption, RemovesTheOptionAndKeepsTheOtherArguments) {
  struct Case {
    std::vector<std::string> args;
    bool found;
    std::string code;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {{"setup"}, false, "", {"setup"}},
      {{"setup", "--language", "de"}, true, "de", {"setup"}},
      {{"setup", "--language=ja", "--unattended"}, true, "ja", {"setup", "--unattended"}},
      {{"setup", "--uninstall", "--language", "ru", "-display", ":1"},
       true,
       "ru",
       {"setup", "--uninstall", "-display", ":1"}},
      {{"setup", "--language", "de", "--language=fr"}, true, "fr", {"setup"}},
      // Without a value: taken, and English.
      {{"setup", "--language"}, true, "", {"setup"}},
      {{"setup", "--languages", "x"}, false, "", {"setup", "--languages", "x"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.args;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    std::string code = "unset";
    const bool found = TakeLanguageOption(argc, argv.data(), &code);
    EXPECT_EQ(found, c.found);
    if (c.found) {
      EXPECT_EQ(code, c.code);
    }
    std::vector<std::string> left(argv.begin(), argv.begin() + argc);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
  }
}

TEST(SameConversions, ComparesTheArgumentsAFormatAsksFor) {
  struct Case {
    const char* english;
    const char* translated;
    bool same;
  };
  const Case cases[] = {
      {"no placeholder", "kein Platzhalter", true},
      {"%s bytes", "%s Byte", true},
      {"node %s, central node %s", "Knoten %s, zentraler Knoten %s", true},
      {"100%% done: %s", "%s: zu 100%% fertig", true},
      {"%ld of %d", "%ld von %d", true},
      {"%-10s|%5.2f", "%s|%f", true},
      {"%*d", "%*d", true},
      // Another type, count, length or order: the English format is used.
      {"%s bytes", "%d Byte", false},
      {"%s bytes", "Byte", false},
      {"bytes", "%s Byte", false},
      {"%s and %d", "%d und %s", false},
      {"%ld", "%d", false},
      {"%d", "%*d", false},
      // Never accepted: numbered arguments, %n, a cut or unknown conversion.
      {"%s %s", "%2$s %1$s", false},
      {"%s", "%s%n", false},
      {"%s", "%s %", false},
      {"%s", "%s %y", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.english) + " / " + c.translated);
    EXPECT_EQ(SameConversions(c.english, c.translated), c.same);
    EXPECT_STREQ(CheckedFormat(c.english, c.translated), c.same ? c.translated : c.english);
  }
  EXPECT_FALSE(SameConversions(nullptr, "%s"));
}

TEST(SamePlaceholders, ComparesTheSetsOfNamedPlaceholders) {
  struct Case {
    const char* english;
    const char* translated;
    bool same;
  };
  const Case cases[] = {
      {"no placeholder", "kein Platzhalter", true},
      {"login refused: {reason}", "Anmeldung abgelehnt: {reason}", true},
      // Another order, a repetition: the same set.
      {"node {node}, central node {central}", "{central} ist zentral, {node} nicht", true},
      {"{reason}", "{reason} ({reason})", true},
      // Braces around anything but a name are plain text.
      {"a {b c} {1}", "ein {x y} {2}", true},
      {"proxy {proxy}: {reason}", "Proxy {proxy}: {reason} {", true},
      // A placeholder dropped, renamed, added or misspelt.
      {"login refused: {reason}", "Anmeldung abgelehnt", false},
      {"login refused: {reason}", "Anmeldung abgelehnt: {grund}", false},
      {"login refused: {reason}", "Anmeldung abgelehnt: {reason} ({node})", false},
      {"login refused: {reason}", "Anmeldung abgelehnt: {Reason}", false},
      {"login refused: {reason}", "Anmeldung abgelehnt: {reason", false},
      {"plain", "{reason}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.english) + " / " + c.translated);
    EXPECT_EQ(SamePlaceholders(c.english, c.translated), c.same);
    EXPECT_STREQ(CheckedNamedText(c.english, c.translated), c.same ? c.translated : c.english);
  }
  EXPECT_FALSE(SamePlaceholders(nullptr, "{reason}"));
  const char* text = "login refused: {reason}";
  EXPECT_STREQ(TranslateNamed(Language::kGerman, text), "Anmeldung abgelehnt: {reason}");
  EXPECT_EQ(TranslateNamed(Language::kEnglish, text), text);
}

TEST(Translate, LooksTextsUpInTheLanguagesCatalog) {
  const char* cancel = "Cancel";
  EXPECT_EQ(Translate(Language::kEnglish, cancel), cancel);
  EXPECT_STREQ(Translate(Language::kGerman, cancel), "Abbrechen");
  EXPECT_STREQ(Translate(Language::kJapanese, cancel), "キャンセル");
  const char* unknown = "a text no catalog has";
  EXPECT_EQ(Translate(Language::kGerman, unknown), unknown);
  EXPECT_EQ(Translate(Language::kGerman, nullptr), nullptr);
  EXPECT_EQ(FormatText(Language::kGerman, "Logging in as %s", "demo"), "Anmeldung als demo");
  EXPECT_EQ(FormatText(Language::kEnglish, "Logging in as %s", "demo"), "Logging in as demo");
}

// A text with a context (NC_) is its own entry: found only by its whole
// key, shown without the context where no translation is found, and never
// mixed up with the same English text without a context.
TEST(Translate, LooksATextWithAContextUpByItsWholeKey) {
  struct Case {
    Language language;
    const char* key;
    const char* shown;
  };
  const Case cases[] = {
      // English: the text after the context.
      {Language::kEnglish, NC_("computer", "Name:"), "Name:"},
      {Language::kEnglish, "Name:", "Name:"},
      // The context's entry and the bare text's entry, each by its own key.
      {Language::kFrench, NC_("computer", "Name:"), "Nom :"},
      {Language::kFrench, "Name:", "Prénom :"},
      {Language::kGerman, NC_("computer", "Name:"), "Name:"},
      {Language::kGerman, "Name:", "Vorname:"},
      {Language::kPolish, NC_("computer", "Name:"), "Nazwa:"},
      {Language::kPolish, "Name:", "Imię:"},
      {Language::kJapanese, NC_("computer", "Name:"), "名前:"},
      {Language::kJapanese, "Name:", "名:"},
      // A context no catalog has: the bare English text, not the
      // translation of the text without a context.
      {Language::kGerman, NC_("printer", "Name:"), "Name:"},
      {Language::kGerman, NC_("computer", "Cancel"), "Cancel"},
      {Language::kJapanese, NC_("computer", "Cancel"), "Cancel"},
      {Language::kGerman, NC_("computer", "a text no catalog has"), "a text no catalog has"},
      // An empty context is a context too.
      {Language::kGerman, NC_("", "Cancel"), "Cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(LanguageCode(c.language)) + " / " + c.key);
    const char* shown = Translate(c.language, c.key);
    EXPECT_STREQ(shown, c.shown);
    EXPECT_EQ(std::strchr(shown, '\004'), nullptr);
    EXPECT_EQ(WithoutContext(c.key), std::strchr(c.key, '\004') ? std::strchr(c.key, '\004') + 1
                                                                : c.key);
  }
  // Formats and named texts with a context: checked against the text
  // without it, shown without it.
  EXPECT_EQ(FormatText(Language::kGerman, NC_("x", "Logging in as %s"), "demo"),
            "Logging in as demo");
  EXPECT_STREQ(TranslateNamed(Language::kGerman, NC_("x", "login refused: {reason}")),
               "login refused: {reason}");
}

TEST(EnglishText, DropsTheContextAndKeepsTheSpacesThatPlaceALabel) {
  struct Case {
    const char* label;
    const char* english;
  };
  const Case cases[] = {
      {"            " NC_("computer", "Name:") " ", "            Name: "},
      {NC_("computer", "Name:"), "Name:"},
      {"       Name: ", "       Name: "},
      {"Cancel", "Cancel"},
      {"  " NC_("", "OK") "  ", "  OK  "},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label ? c.label : "(null)");
    EXPECT_EQ(EnglishText(c.label), c.english);
  }
  EXPECT_EQ(WithoutContext(nullptr), nullptr);
}

TEST(Catalogs, HoldEveryLanguageSortedWithCheckedFormatsAndPlaceholders) {
  for (Language language : kAllLanguages) {
    if (language == Language::kEnglish) continue;
    SCOPED_TRACE(LanguageCode(language));
    const Catalog* catalog = CatalogOf(language);
    ASSERT_NE(catalog, nullptr) << "no po/" << LanguageCode(language) << ".po compiled in";
    ASSERT_GT(catalog->count, 0u);
    for (size_t i = 0; i < catalog->count; ++i) {
      const CatalogEntry& e = catalog->entries[i];
      if (i > 0) {
        EXPECT_LT(std::strcmp(catalog->entries[i - 1].msgid, e.msgid), 0);
      }
      EXPECT_NE(e.msgstr[0], '\0') << e.msgid;
      // Each translation is found by its own English text.
      EXPECT_EQ(Translate(language, e.msgid), e.msgstr);
      if (std::strchr(e.msgid, '%') != nullptr) {
        EXPECT_TRUE(SameConversions(e.msgid, e.msgstr)) << e.msgid << " / " << e.msgstr;
      }
      EXPECT_TRUE(SamePlaceholders(e.msgid, e.msgstr)) << e.msgid << " / " << e.msgstr;
    }
  }
  EXPECT_EQ(CatalogOf(Language::kEnglish), nullptr);
}

}  // namespace
