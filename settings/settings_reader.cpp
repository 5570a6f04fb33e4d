// Reading the settings file back, entry by entry, with libxml2's streaming
// reader.
#include "settings/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "util/strings.h"

namespace {

const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Outcome of reading one entry.
enum class Entry {
  kRead,    // name and value read; the reader stands on the value's end
  kNotKey,  // the reader did not stand on a <key> start; nothing read
  kBroken,  // the key was not followed by a string; the reader stands where it broke off
  kEnd,     // the document ended or failed to parse
};

// A bounded text collector for the 256-byte buffers.
struct Text {
  char* buf;
  size_t len = 0;
  bool cut = false;
  void Append(const char* s) {
    if (!s) return;
    size_t n = std::strlen(s);
    size_t room = kSettingsTextSize - 1 - len;
    if (n > room) {
      n = room;
      cut = true;
    }
    std::memcpy(buf + len, s, n);
    len += n;
    buf[len] = '\0';
  }
};

bool IsTextNode(int type) {
  return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
         type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

bool IsElement(xmlTextReaderPtr reader, const char* name) {
  return xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT &&
         std::strcmp(C(xmlTextReaderConstName(reader)), name) == 0;
}

// Collects the text of the element the reader stands on into `text`, up to
// its end tag. kRead on success, kBroken when another element starts inside
// it, kEnd when the document ends or fails first.
Entry ReadContent(xmlTextReaderPtr reader, Text& text) {
  if (xmlTextReaderIsEmptyElement(reader) == 1) return Entry::kRead;
  for (;;) {
    if (xmlTextReaderRead(reader) != 1) return Entry::kEnd;
    int type = xmlTextReaderNodeType(reader);
    if (type == XML_READER_TYPE_END_ELEMENT) return Entry::kRead;
    if (type == XML_READER_TYPE_ELEMENT) return Entry::kBroken;
    if (IsTextNode(type)) text.Append(C(xmlTextReaderConstValue(reader)));
    // Comments and processing instructions inside a value are skipped.
  }
}

// Reads the entry at the reader's position; see ReadXmlKey. `nameCut` tells
// whether the name was longer than the buffer.
Entry ReadEntry(xmlTextReaderPtr reader, char* name, char* value, bool* nameCut) {
  if (!IsElement(reader, "key")) return Entry::kNotKey;
  Text keyText{name};
  Text valueText{value};
  name[0] = '\0';
  value[0] = '\0';
  Entry e = ReadContent(reader, keyText);
  if (nameCut) *nameCut = keyText.cut;
  if (e != Entry::kRead) return e;
  // Skip the line break (and anything else that is not an element) up to
  // the next element, which must be the value.
  for (;;) {
    if (xmlTextReaderRead(reader) != 1) return Entry::kEnd;
    int type = xmlTextReaderNodeType(reader);
    if (type == XML_READER_TYPE_ELEMENT) break;
    if (type == XML_READER_TYPE_END_ELEMENT) return Entry::kBroken;  // </dict>
  }
  if (!IsElement(reader, "string")) return Entry::kBroken;
  return ReadContent(reader, valueText);
}

}  // namespace

bool ReadXmlKey(xmlTextReaderPtr reader, char* name, char* value) {
  if (!reader || !name || !value) return false;
  return ReadEntry(reader, name, value, nullptr) == Entry::kRead;
}

bool ReadSettingsValue(const char* /*bundle*/, const char* key, char** out) {
  if (!key || !out) return false;

  int fd = open(kSettingsPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  xmlTextReaderPtr reader = xmlReaderForFd(fd, kSettingsPath, nullptr, 0);
  if (!reader) {
    close(fd);
    return false;
  }
  // A damaged file is reported by the result alone, not by parser messages.
  xmlTextReaderSetErrorHandler(
      reader, [](void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}, nullptr);

  char name[kSettingsTextSize];
  char value[kSettingsTextSize];
  bool found = false;
  int ret = xmlTextReaderRead(reader);
  while (ret == 1) {
    bool nameCut = false;
    Entry e = ReadEntry(reader, name, value, &nameCut);
    if (e == Entry::kRead && !nameCut && std::strcmp(name, key) == 0) {
      found = true;
      break;
    }
    if (e == Entry::kEnd) break;
    // An entry that broke off may have stopped on the next key: look at it
    // before moving on.
    if (e == Entry::kBroken && IsElement(reader, "key")) continue;
    ret = xmlTextReaderRead(reader);
  }
  xmlTextReaderClose(reader);
  xmlFreeTextReader(reader);
  close(fd);
  if (!found) return false;

  xclrstr(out);
  if (value[0] != '\0') *out = strdup(value);
  return true;
}
