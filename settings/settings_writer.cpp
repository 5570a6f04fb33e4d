// Writing the settings file: the document header, the twenty entries and the
// replacement of the file on disk.
#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "state/params.h"
#include "state/registered_account.h"


namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool NewLine(xmlTextWriterPtr writer) {
  return xmlTextWriterWriteString(writer, X("\n")) >= 0;
}

// True when `s` is well-formed UTF-8 made only of characters that XML 1.0
// allows in text. The writer copies bytes as they are (escaping only markup
// characters), so a value failing this test would make the whole document
// unreadable: every key, not just the bad one, would be lost.
bool IsXmlText(const char* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned c = *p;
    int more = 0;
    unsigned min = 0;
    if (c < 0x80) {
      more = 0;
    } else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F; more = 1; min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F; more = 2; min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07; more = 3; min = 0x10000;
    } else {
      return false;
    }
    ++p;
    for (int i = 0; i < more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;  // also stops at the zero byte
      c = (c << 6) | (*p & 0x3F);
    }
    if (c < min) return false;  // overlong form
    bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                   (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

bool WriteXmlKey(xmlTextWriterPtr writer, const char* name, const char* value) {
  if (!writer || !name) return false;
  if (!value) value = "";
  if (!IsXmlText(name) || !IsXmlText(value)) return false;
  return xmlTextWriterWriteElement(writer, X("key"), X(name)) >= 0 && NewLine(writer) &&
         xmlTextWriterWriteElement(writer, X("string"), X(value)) >= 0 && NewLine(writer);
}

bool WriteXmlKey(xmlTextWriterPtr writer, const char* name, int value) {
  char number[32];
  std::snprintf(number, sizeof number, "%i", value);
  return WriteXmlKey(writer, name, number);
}

bool WriteSettingsHeader(xmlTextWriterPtr writer) {
  if (!writer) return false;
  return xmlTextWriterStartDocument(writer, nullptr, "UTF-8", nullptr) >= 0 && NewLine(writer) &&
         xmlTextWriterStartDTD(writer, X("plist"), X("-//Apple Computer//DTD PLIST 1.0//EN"),
                               X("http://www.apple.com/DTDs/PropertyList-1.0.dtd")) >= 0 &&
         xmlTextWriterEndDTD(writer) >= 0 && NewLine(writer) &&
         xmlTextWriterStartElement(writer, X("plist")) >= 0 &&
         xmlTextWriterWriteAttribute(writer, X("version"), X("1.0")) >= 0 && NewLine(writer) &&
         xmlTextWriterStartElement(writer, X("dict")) >= 0 && NewLine(writer);
}

bool WriteSettingsEntries(xmlTextWriterPtr writer, const StampedServer& server,
                          const RegisteredAccount& account) {
  return WriteXmlKey(writer, "Alert", 0) &&
         WriteXmlKey(writer, "Autoupdate", 1) &&
         WriteXmlKey(writer, "Emergency", 0) &&
         WriteXmlKey(writer, "Folder", "main") &&
         WriteXmlKey(writer, "Host", server.nodeHost.c_str()) &&
         WriteXmlKey(writer, "Host2", server.centralNodeHost.c_str()) &&
         WriteXmlKey(writer, "InterfacePID", 376) &&
         WriteXmlKey(writer, "InterfaceVersion", "100242") &&
         WriteXmlKey(writer, "Key", account.computerId.c_str()) &&
         WriteXmlKey(writer, "Key2", account.computerPasswordDigest.c_str()) &&
         WriteXmlKey(writer, "Lang", "EN") &&
         WriteXmlKey(writer, "Mode", 0) &&
         WriteXmlKey(writer, "Owner", account.ownerId.c_str()) &&
         WriteXmlKey(writer, "Play", 0) &&
         WriteXmlKey(writer, "Sem", 0) &&
         WriteXmlKey(writer, "Seq", static_cast<int>(account.sequence)) &&
         WriteXmlKey(writer, "ServicePID", 0) &&
         WriteXmlKey(writer, "SocketEnabled", 0) &&
         WriteXmlKey(writer, "SSL", 0) &&
         WriteXmlKey(writer, "Active", 1);
}

namespace {

bool WriteDocument(xmlTextWriterPtr writer, const StampedServer& server,
                   const RegisteredAccount& account) {
  return WriteSettingsHeader(writer) && WriteSettingsEntries(writer, server, account) &&
         xmlTextWriterEndElement(writer) >= 0 && NewLine(writer) &&   // </dict>
         xmlTextWriterEndElement(writer) >= 0 && NewLine(writer) &&   // </plist>
         xmlTextWriterEndDocument(writer) >= 0 && xmlTextWriterFlush(writer) >= 0;
}

}  // namespace

bool WriteSettingsFile(const char* /*path: the fixed path is used*/, const StampedServer& server,
                       const RegisteredAccount& account) {
  // The new document goes to a fresh file next to the final one. mkostemp
  // creates it with mode 0600 whatever the umask, so the password digest is
  // never readable by others, not even while it is being written; the rename
  // then replaces the old file (or a link standing at the path) at once.
  // Its name: "." + the file's name + six random characters, in its folder.
  const char* name = std::strrchr(kSettingsPath, '/') + 1;
  std::string tempName = std::string(kSettingsPath, name) + "." + name + ".XXXXXX";
  char* temp = tempName.data();
  int fd = mkostemp(temp, O_CLOEXEC);
  if (fd < 0) return false;

  // The output buffer writes to fd without closing it.
  xmlOutputBufferPtr out = xmlOutputBufferCreateFd(fd, nullptr);
  xmlTextWriterPtr writer = out ? xmlNewTextWriter(out) : nullptr;
  if (!writer) {
    if (out) xmlOutputBufferClose(out);
    close(fd);
    unlink(temp);
    return false;
  }
  bool ok = WriteDocument(writer, server, account);
  xmlFreeTextWriter(writer);  // also frees the output buffer
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp, kSettingsPath) == 0;
  if (!ok) unlink(temp);
  return ok;
}
