// The install log: one time-stamped line per call, single write, size reset.
#include "util/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "util/strings.h"
#include "util/system.h"

namespace {

// Where the lines go. The log is the process's one sink: every layer logs
// without being handed a log, so its destination is the one piece of
// process-wide state kept on purpose. It is chosen once at start-up
// (SetLogName, SetLogFolder) before any other thread starts, and only read
// afterwards.
struct LogDestination {
  std::string name;               // empty: nothing is logged
  const char* folder = kLogFolder;  // with its trailing slash
  bool makeFolders = false;
  LogAccess access = LogAccess::kShared;
};

LogDestination& Destination() {
  static LogDestination destination;
  return destination;
}

}  // namespace

void SetLogName(const char* name) { Destination().name = name != nullptr ? name : ""; }

const std::string& LogName() { return Destination().name; }

namespace {

// mkdir -p of the folders of `folder` (which ends in "/").
void MakeFolders(const char* folder) {
  std::string path;
  for (const char* p = folder; *p; ++p) {
    path += *p;
    if (*p == '/' && path.size() > 1) mkdir(path.c_str(), 0755);
  }
}

// Opens a private log: created 0600, never through a link, a regular file
// only, made 0600 when it was readable by others.
int OpenPrivateLog(const char16_t* path, bool truncate) {
  char* narrow = nullptr;
  if (!xW2A(path, &narrow) || narrow == nullptr) return -1;
  const int flags = O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK |
                    (truncate ? O_TRUNC : 0);
  int fd = open(narrow, flags, 0600);
  xclrstr(&narrow);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ((st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 0700) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

void SetLogFolder(const char* folder, bool makeFolders, LogAccess access) {
  LogDestination& destination = Destination();
  destination.folder = folder ? folder : kLogFolder;
  destination.makeFolders = makeFolders;
  destination.access = access;
}

int CreateLogFile(char16_t* buffer, bool truncate) {
  if (buffer == nullptr) return -1;
  const LogDestination& destination = Destination();
  if (destination.makeFolders) MakeFolders(destination.folder);
  linux_mbstowcs(buffer, destination.folder, kLogPathUnits);
  wmkdir(buffer, 0755);
  // The name is widened byte by byte and cut to the buffer's room.
  const std::string& name = destination.name;
  size_t end = wcslen(buffer);
  const size_t room = kLogPathUnits - 1 - end;
  for (size_t i = 0; i < name.size() && i < room; ++i)
    buffer[end++] = static_cast<unsigned char>(name[i]);
  buffer[end] = 0;
  if (destination.access == LogAccess::kPrivate) return OpenPrivateLog(buffer, truncate);
  int fd = -1;
  WinWPathMakeRef(buffer, &fd, truncate);
  return fd;
}

void Log(const char* format, ...) {
  if (format == nullptr || format[0] == 0 || LogName().empty()) return;

  char16_t path[kLogPathUnits];
  int fd = CreateLogFile(path, false);
  if (fd < 0) return;
  if (FileSizeOfWidePath(path) > static_cast<int>(kLogSizeLimit)) {
    close(fd);
    fd = CreateLogFile(path, true);
    if (fd < 0) return;
  }

  char line[4096];
  memset(line, 0, sizeof line);
  // The stamp: ctime's 24 characters, its line feed becoming the separating
  // space (ctime_r: no shared buffer between threads).
  const time_t now = time(nullptr);
  size_t stamp = 0;
  if (ctime_r(&now, line) != nullptr) {
    stamp = strlen(line);
    line[stamp - 1] = ' ';
  }
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line + stamp, kLogLineLimit - stamp, format, args);
  va_end(args);
  (void)n;
  size_t len = strlen(line);
  for (size_t i = 0; i < len; ++i)
    if (line[i] == '\r' || line[i] == '\n') line[i] = '?';
  line[len++] = '\n';
  ssize_t written = write(fd, line, len);
  (void)written;
  close(fd);
}
