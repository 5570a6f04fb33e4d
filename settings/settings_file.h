// The service's settings file: an XML property list at the fixed path
// kSettingsPath ("/root/KVO/com.kvo.connect.service"), written once at the end of an
// installation from the values it is handed (the stamped server,
// state/params.h, and the registered account, state/registered_account.h)
// and read
// back key by key by the removal and by the service program.
//
// Layout, as libxml2's text writer produces it without indentation, every
// line break written as its own text node:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
//   <plist version="1.0">
//   <dict>
//   <key>Alert</key>
//   <string>0</string>
//   ... twenty entries in all, every value a <string> ...
//   </dict>
//   </plist>
// followed by the line feed that the writer adds at the end of the document.
//
// The file holds the computer's password digest ("Key2"): it is created
// readable and writable by its owner only (mode 0600). It is written to a
// fresh file in the same folder and renamed over the old one, so a reader
// sees either the old or the new document, never half of one, and whatever
// stood at the path before (a file with a wider mode, a symbolic link) is
// replaced rather than written through.
//
// The path and bundle arguments are not consulted: every operation uses the
// fixed path. None of these functions is safe to call from several threads
// at once on the same writer or reader.
#pragma once

#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>

#include "util/installation_layout.h"

struct StampedServer;      // state/params.h
struct RegisteredAccount;  // state/registered_account.h

// The settings file's fixed path, the standard layout's (util/installation_layout.h).
inline constexpr const char* kSettingsPath = kStandardLayout.settingsPath;

enum : unsigned {
  kSettingsTextSize = 256,  // ReadXmlKey's name and value buffers (255 + zero)
};

// Writes the whole settings file from `server` (Host, Host2) and `account`
// (Key, Key2, Owner, Seq), replacing any existing file. An empty text is
// written as an empty string. False when the file cannot be created (for example because
// "/root/KVO" does not exist), when writing it fails, or when a value cannot
// be stored as XML text (invalid UTF-8 or a control character other than tab,
// line feed and carriage return); the previous file then stays as it was.
bool WriteSettingsFile(const char* path, const StampedServer& server,
                       const RegisteredAccount& account);

// Looks up the entry named `key` (exact, case-sensitive), printing
// nothing. On success releases what *out held and stores a newly allocated
// copy of the value (release it with xclrstr); an entry with an empty value
// gives true and a null *out.
// False, with *out untouched, when the file cannot be opened, cannot be
// parsed up to such an entry, or holds no entry of that name; also for a
// null key or out. Names and values longer than 255 bytes are cut to 255
// bytes on reading; a name that had to be cut matches no key.
bool ReadSettingsValue(const char* bundle, const char* key, char** out);

// Document start: declaration, document type, <plist version="1.0"> and
// <dict>, each followed by a line break. False when the writer fails.
bool WriteSettingsHeader(xmlTextWriterPtr writer);
// The twenty entries in their fixed order, taken from `server` and `account`.
bool WriteSettingsEntries(xmlTextWriterPtr writer, const StampedServer& server,
                          const RegisteredAccount& account);
// One entry: <key>name</key>, line break, <string>value</string>, line break.
// A null value is written as an empty string. Markup characters are escaped
// by the writer. False when the writer fails or the name or value is not
// valid XML text (see WriteSettingsFile).
bool WriteXmlKey(xmlTextWriterPtr writer, const char* name, const char* value);
// The same for a number, formatted with "%i".
bool WriteXmlKey(xmlTextWriterPtr writer, const char* name, int value);

// Reads one entry at the reader's position. The reader must stand on the
// start of a <key> element (else false, nothing read). The key's text goes
// to `name` and the text of the <string> element that follows it to `value`;
// both must point to kSettingsTextSize bytes and receive at most 255 bytes and a
// terminating zero (longer texts are cut). On success the reader stands on
// the end of the <string> element (or on the empty element itself). False
// when the document ends, fails to parse, or the key is not followed by a
// <string> element; the reader then stands on the node where the entry broke
// off, never past the end.
bool ReadXmlKey(xmlTextReaderPtr reader, char* name, char* value);
