// The message catalogs: the installer's user-visible texts in the
// languages of util/language.h, compiled into the program.
//
// English is the source language: a text's English wording is its key
// (msgid), written in the code as a literal. The catalogs live in po/ as
// gettext files; the build turns each into a table of this program
// (scripts/catalog_source.py writes the generated source), so nothing is
// read from the machine at run time. docs/TRANSLATIONS.md tells how to add
// a text or a language.
//
// How a text is marked so that `make pot` (xgettext) extracts it:
//   Translate(language, "text")        looked up here
//   FormatText(language, "a %s", x)    a printf format, looked up and filled
//   N_("text")                          only marked: looked up where shown
//                                       (the wizard's builders look up every
//                                       label they are given, gui/ui_text.h)
//   NC_("context", "text")             the same, for an English text that
//                                       means two things: the context tells
//                                       them apart in the catalogs
//
// A text with a context is the key gettext gives it, "context\004text": its
// catalog entry is found only by that whole key (never by the bare text,
// and the bare text's entry never answers it), and where no translation is
// found the text after the '\004' is shown. The English text shown and the
// widget names are always without the context (EnglishText).
//
// A translated format is used only when it has the same conversions in the
// same order as its English one (checked at each look-up, SameConversions);
// a catalog whose format differs, reorders its arguments or asks for %n
// yields the English format, so a faulty catalog can neither crash the
// program nor make it read memory it was not given.
//
// A text with named placeholders ("{reason}", filled by its caller rather
// than by printf) is looked up with TranslateNamed: a translation is used
// only when it holds the same set of placeholders as its English text, so a
// faulty catalog can neither drop a value (the reason of a failure) nor
// leave a placeholder unfilled.
//
// The tables are constant; every function may run on any thread.
#pragma once

#include <cstddef>
#include <string>

#include "util/language.h"

// Marks an English text for extraction; the text itself is unchanged.
#define N_(text) text

// Marks an English text with a context for extraction (xgettext's
// --keyword=NC_:1c,2); the result is the look-up key "context\004text".
#define NC_(context, text) context "\004" text

// The English text of a look-up key: what follows the context's '\004', or
// the whole key when it has no context. Points into `key`; null for null.
const char* WithoutContext(const char* key);

// The English text of a label as the user reads it: the label without its
// context, the spaces that place it kept ("    ctx\004Name: " gives
// "    Name: "). "" for null.
std::string EnglishText(const char* label);

struct CatalogEntry {
  const char* msgid;   // English
  const char* msgstr;  // its translation
};

// One language's table, sorted by msgid (strcmp order).
struct Catalog {
  const char* code;  // LanguageCode of its language
  const CatalogEntry* entries;
  size_t count;
};

// The generated tables (one per po/*.po file) and their number.
extern const Catalog kCatalogs[];
extern const size_t kCatalogCount;

// The table of `language`, or null (English, or a language without one).
const Catalog* CatalogOf(Language language);

// The translation of `msgid` in `language`: `msgid` itself for English, for
// a text the catalog lacks and for null; for a key with a context, its text
// without the context (WithoutContext) in those cases. Never null for a
// non-null msgid; the result lives as long as the program.
const char* Translate(Language language, const char* msgid);

// Whether two printf formats ask for the same arguments: the same
// conversions (with their length modifiers and '*' widths) in the same
// order. A format with %n or a numbered argument ("%1$s") matches nothing.
bool SameConversions(const char* english, const char* translated);

// `translated` when its conversions are those of the English `format`;
// else `format`.
const char* CheckedFormat(const char* format, const char* translated);

// The translated printf `format`, checked by CheckedFormat.
const char* TranslateFormat(Language language, const char* format);

// printf into a string with the checked translation of `format`.
std::string FormatText(Language language, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Whether two texts hold the same set of named placeholders: "{name}", a
// name of lower-case letters and '_'. Each placeholder counts once, however
// often it appears; braces around anything else are plain text.
bool SamePlaceholders(const char* english, const char* translated);

// `translated` when its placeholders are those of the English `text`; else
// `text`.
const char* CheckedNamedText(const char* text, const char* translated);

// The translation of the English `text` with named placeholders in
// `language`, checked by CheckedNamedText.
const char* TranslateNamed(Language language, const char* text);
