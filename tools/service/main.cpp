// ZEZiduzude: a stand-in for the remote-access service that the installer
// deploys (the real service is a separate product). It reads the settings
// file the installer wrote, logs that it runs and with which server and
// computer identifier, and then waits until it is told to stop.
//
// It stays in the foreground on purpose: the init script starts it with
// "&" and records "$!" as its process id, and later stops it with kill, so
// the process the script started must be the one that keeps running.
//
// Log: "/root/KVO/KVO/ZEZiduzude.log", next to the install log and written
// the same way (util/log.h). The password digest ("Key2") is never logged.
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
#include "util/log.h"
#include "util/strings.h"

namespace {

struct Settings {
  std::string host, host2, key, owner, seq;
};

// Reads one entry; an entry that is missing or empty gives "".
std::string Value(const char* key) {
  char* out = nullptr;
  std::string value;
  if (ReadSettingsValue("com.kvo.connect.service", key, &out) && out) value = out;
  xclrstr(&out);
  return value;
}

// Loads the settings; on failure logs why and returns false.
bool LoadSettings(Settings* s) {
  if (access(kSettingsPath, F_OK) != 0) {
    Log("ZEZiduzude: no settings file %s (%s)", kSettingsPath, std::strerror(errno));
    return false;
  }
  s->host = Value("Host");
  s->host2 = Value("Host2");
  s->key = Value("Key");
  s->owner = Value("Owner");
  s->seq = Value("Seq");
  const char* missing = s->host.empty() ? "Host" : s->key.empty() ? "Key" : nullptr;
  if (missing) {
    Log("ZEZiduzude: the settings file %s has no %s", kSettingsPath, missing);
    return false;
  }
  return true;
}

void LogSettings(const char* what, const Settings& s) {
  Log("ZEZiduzude %s (pid %d): host %s, host2 %s, key %s, owner %s, seq %s", what,
             static_cast<int>(getpid()), s.host.c_str(), s.host2.c_str(), s.key.c_str(),
             s.owner.c_str(), s.seq.c_str());
}

}  // namespace

int main() {
  SetLogName("ZEZiduzude.log");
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
    Log("ZEZiduzude: not starting");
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
        Log("ZEZiduzude: keeping the previous settings");
      }
      continue;
    }
    Log("ZEZiduzude stopping (signal %d)", sig);
    return 0;
  }
}
