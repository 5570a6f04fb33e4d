// ZEZiduzude: a stand-in for the remote-access service that the installer
// deploys (the real service is a separate product). It reads the settings
// file the installer wrote, logs that it runs and with which server and
// computer identifier, and then waits until it is told to stop.
//
// It stays in the foreground on purpose: the init script starts it with
// "&" and records "$!" as its process id, and later stops it with kill, so
// the process the script started must be the one that keeps running.
//
// Log: "/root/KVO/KVO/ZEZiduzude.log", next to the install log, one
// time-stamped line per event (emptied beyond 100000 bytes). The password
// digest ("Key2") is never logged.
//
// Signals: SIGTERM and SIGINT stop it (a "stopping" line, exit status 0),
// also when the starting shell left SIGINT ignored, as shells do for
// background commands; SIGHUP reads the settings again.
// Exit status 1: no settings file, or one without a host or computer key.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "settings/settings_file.h"
#include "util/strings.h"

namespace {

const char kServiceLogFolder[] = "/root/KVO/KVO";
const char kServiceLog[] = "/root/KVO/KVO/ZEZiduzude.log";
const off_t kServiceLogLimit = 100000;

void ServiceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

void ServiceLog(const char* format, ...) {
  mkdir(kServiceLogFolder, 0755);  // one level; "/root/KVO" is the installation folder
  int fd = open(kServiceLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > kServiceLogLimit && ftruncate(fd, 0) != 0) {
    // Keep appending to the long file rather than lose the line.
  }
  char line[4096];
  time_t now = time(nullptr);
  char stamp[32] = {};
  ctime_r(&now, stamp);
  stamp[24] = '\0';  // drop ctime's line feed
  int used = std::snprintf(line, sizeof line, "%s ", stamp);
  va_list args;
  va_start(args, format);
  std::vsnprintf(line + used, sizeof line - used - 1, format, args);
  va_end(args);
  size_t length = std::strlen(line);
  for (size_t i = 0; i < length; ++i) {
    if (line[i] == '\r' || line[i] == '\n') line[i] = '?';
  }
  line[length++] = '\n';
  if (write(fd, line, length) < 0) {
    // Nowhere left to report it.
  }
  close(fd);
}

struct Settings {
  std::string host, host2, key, owner, seq;
};

// Reads one entry; an entry that is missing or empty gives "".
std::string Value(const char* key) {
  char* out = nullptr;
  std::string value;
  if (xRegGetValue("com.kvo.connect.service", key, &out) && out) value = out;
  xclrstr(&out);
  return value;
}

// Loads the settings; on failure logs why and returns false.
bool LoadSettings(Settings* s) {
  if (access(kSettingsPath, F_OK) != 0) {
    ServiceLog("ZEZiduzude: no settings file %s (%s)", kSettingsPath, std::strerror(errno));
    return false;
  }
  s->host = Value("Host");
  s->host2 = Value("Host2");
  s->key = Value("Key");
  s->owner = Value("Owner");
  s->seq = Value("Seq");
  const char* missing = s->host.empty() ? "Host" : s->key.empty() ? "Key" : nullptr;
  if (missing) {
    ServiceLog("ZEZiduzude: the settings file %s has no %s", kSettingsPath, missing);
    return false;
  }
  return true;
}

void LogSettings(const char* what, const Settings& s) {
  ServiceLog("ZEZiduzude %s (pid %d): host %s, host2 %s, key %s, owner %s, seq %s", what,
             static_cast<int>(getpid()), s.host.c_str(), s.host2.c_str(), s.key.c_str(),
             s.owner.c_str(), s.seq.c_str());
}

}  // namespace

int main() {
  // Take the stop and reload signals synchronously. Blocking them first and
  // then restoring their default action also undoes an inherited "ignore".
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGHUP, SIG_DFL);

  Settings settings;
  if (!LoadSettings(&settings)) {
    ServiceLog("ZEZiduzude: not starting");
    return 1;
  }
  LogSettings("running", settings);

  for (;;) {
    int sig = 0;
    if (sigwait(&signals, &sig) != 0) continue;
    if (sig == SIGHUP) {
      Settings fresh;
      if (LoadSettings(&fresh)) {
        settings = fresh;
        LogSettings("reloaded its settings", settings);
      } else {
        ServiceLog("ZEZiduzude: keeping the previous settings");
      }
      continue;
    }
    ServiceLog("ZEZiduzude stopping (signal %d)", sig);
    return 0;
  }
}
