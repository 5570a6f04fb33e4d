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
std::string& LogNameText() {
  static std::string name;
  return name;
}
}  // namespace

void SetLogName(const char* name) { LogNameText() = name != nullptr ? name : ""; }

const std::string& LogName() { return LogNameText(); }

namespace {
const char* gLogFolder = kLogFolder;
bool gMakeLogFolders = false;
LogAccess gLogAccess = LogAccess::kShared;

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
  gLogFolder = folder ? folder : kLogFolder;
  gMakeLogFolders = makeFolders;
  gLogAccess = access;
}

int CreateLogFile(char16_t* buffer, bool truncate) {
  if (buffer == nullptr) return -1;
  if (gMakeLogFolders) MakeFolders(gLogFolder);
  linux_mbstowcs(buffer, gLogFolder, kLogPathUnits);
  wmkdir(buffer, 0755);
  // The name is widened byte by byte and cut to the buffer's room.
  const std::string& name = LogName();
  size_t end = wcslen(buffer);
  const size_t room = kLogPathUnits - 1 - end;
  for (size_t i = 0; i < name.size() && i < room; ++i)
    buffer[end++] = static_cast<unsigned char>(name[i]);
  buffer[end] = 0;
  if (gLogAccess == LogAccess::kPrivate) return OpenPrivateLog(buffer, truncate);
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
