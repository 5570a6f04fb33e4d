// Fuzz harness: the settings file reader (ReadSettingsValue) on arbitrary files at
// its fixed path, and the write-then-read round trip (WriteSettingsFile) of
// arbitrary values. The harness runs in a private mount namespace with a
// tmpfs over /root, so the fixed path "/root/KVO/com.kvo.connect.service" is
// the harness's own.
//
// Input: a first byte of 0xFF selects the round trip, whose values are the
// rest of the input split at zero bytes; any other input is the file itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <libxml/parser.h>

#include "fuzz/fuzz_support.h"
#include "state/params.h"
#include "state/registered_account.h"
#include "state/account_texts.h"
#include "settings/settings_file.h"
#include "util/strings.h"

static const char* const kKeys[] = {
    "Alert", "Autoupdate", "Emergency", "Folder", "Host", "Host2", "InterfacePID",
    "InterfaceVersion", "Key", "Key2", "Lang", "Mode", "Owner", "Play", "Sem", "Seq",
    "ServicePID", "SocketEnabled", "SSL", "Active"};
enum { kKeyCount = sizeof kKeys / sizeof kKeys[0] };

static void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings_fuzzer: %s\n", what);
    std::abort();
  }
}

static void IgnoreParserMessage(void*, const char*, ...) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateRoot();
  QuietStdout();  // ReadSettingsValue prints a trace line per lookup
  mkdir("/root/KVO", 0700);
  xmlInitParser();
  // The parser's own messages about damaged files would drown the log;
  // the reader reports damage through its result.
  xmlSetGenericErrorFunc(nullptr, IgnoreParserMessage);
  return 0;
}

static void WriteFile(const uint8_t* data, size_t size) {
  int fd = open(kSettingsPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Check(fd >= 0, "cannot create the settings file");
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    Check(n > 0, "cannot write the settings file");
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

// Looks key up; checks the ownership rules and returns the value ("" when
// found empty); sets *found.
static std::string Lookup(const char* key, bool* found) {
  char* out = strdup("untouched");
  char* const before = out;
  *found = ReadSettingsValue(nullptr, key, &out);
  std::string value;
  if (*found) {
    Check(out != before || out == nullptr, "found value not replaced");
    if (out) {
      Check(out[0] != '\0', "an empty value is handed out as an allocation");
      Check(std::strlen(out) <= kSettingsTextSize - 1, "value longer than 255 bytes");
      value = out;
    }
    xclrstr(&out);
  } else {
    Check(out == before && std::strcmp(out, "untouched") == 0, "a failed lookup changed the out-parameter");
    free(out);
  }
  return value;
}

static void RoundTrip(const uint8_t* data, size_t size) {
  // Three values from the input; the account keeps at most kTextLarge - 1
  // bytes of each, as the account steps cut them.
  std::string parts[3];
  size_t start = 0;
  for (int i = 0; i < 3 && start <= size; ++i) {
    const size_t len = strnlen(reinterpret_cast<const char*>(data) + start, size - start);
    parts[i].assign(reinterpret_cast<const char*>(data) + start, len);
    start += len + 1;
  }
  // The values cut as the account steps cut them.
  RegisteredAccount account;
  account.computerId = parts[0].substr(0, kTextLarge - 1);
  account.computerPasswordDigest = parts[1].substr(0, kTextLarge - 1);
  account.ownerId = parts[2].substr(0, kTextLarge - 1);
  unlink(kSettingsPath);
  const bool written = WriteSettingsFile(kSettingsPath, StampedServer(), account);
  if (!written) {
    struct stat st;
    Check(stat(kSettingsPath, &st) != 0, "a failed write left a file behind");
    return;
  }
  const char* const keys[3] = {"Key", "Key2", "Owner"};
  const char* const values[3] = {account.computerId.c_str(),
                                 account.computerPasswordDigest.c_str(), account.ownerId.c_str()};
  for (int i = 0; i < 3; ++i) {
    bool found = false;
    const std::string got = Lookup(keys[i], &found);
    Check(found, "a written key is not found");
    const std::string want(values[i], strnlen(values[i], kSettingsTextSize - 1));
    if (got != want) {
      std::fprintf(stderr, "key %s: wrote %zu bytes, read %zu bytes\n", keys[i], want.size(), got.size());
      Check(false, "the value read back differs from the value written");
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 0xFF) {
    RoundTrip(data + 1, size - 1);
    return 0;
  }
  WriteFile(data, size);
  bool found = false;
  Lookup(kKeys[size % kKeyCount], &found);
  Lookup("Key2", &found);
  Lookup("Host", &found);
  return 0;
}
