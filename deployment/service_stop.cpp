// The stop of the service's own process, by its identity, never by name.
#include "deployment/service_stop.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/installation_layout.h"
#include "util/clock.h"
#include "util/log.h"

namespace {

const unsigned kPollMs = 50;
// After SIGKILL the process only has to be taken off the table.
const unsigned kAfterKillMs = 2000;

// The start of a small file of /proc, or empty.
std::string ReadSmallFile(const std::string& path) {
  char text[1024];
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}


// The real user of `pid` from its "Uid:" line; false when it cannot be read.
bool RealUser(pid_t pid, uid_t* uid) {
  const std::string status = ReadSmallFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\nUid:");
  if (at == std::string::npos) return false;
  const char* p = status.c_str() + at + 5;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(p, &end, 10);
  if (end == p || errno != 0) return false;
  *uid = static_cast<uid_t>(value);
  return true;
}

// Whether `pid`, found to be the service's own, has not ended yet: it is
// still the installed program run by root, or it is on its way out (a
// process that is exiting has lost its /proc/<pid>/exe but is not yet a
// zombie, and a stop that took it for gone would report too early).
bool NotEnded(pid_t pid, const std::string& programPath) {
  if (IsOwnServiceProcess(pid, programPath)) return true;
  char exe[16];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  return readlink(link.c_str(), exe, sizeof exe) < 0 && errno == ENOENT && !IsEndedProcess(pid);
}

bool AnyAlive(const std::vector<pid_t>& pids, const std::string& programPath) {
  for (pid_t pid : pids)
    if (NotEnded(pid, programPath)) return true;
  return false;
}

// Waits up to waitMs for no process of `pids` to remain the service's own;
// true when none does.
bool WaitGone(const std::vector<pid_t>& pids, const std::string& programPath, unsigned waitMs) {
  for (unsigned waited = 0;; waited += kPollMs) {
    if (!AnyAlive(pids, programPath)) return true;
    if (waited >= waitMs) return false;
    SleepMs(kPollMs);
  }
}

// Sends `signal` (named `name` in the log) to those of `pids` that are
// still the service's own.
void Signal(const std::vector<pid_t>& pids, const std::string& programPath, int signal,
            const char* name) {
  for (pid_t pid : pids) {
    if (!IsOwnServiceProcess(pid, programPath)) continue;
    if (kill(pid, signal) == 0)
      Log("Sent %s to the service's process %d", name, static_cast<int>(pid));
    else
      Log("Cannot send %s to the service's process %d (%s)", name, static_cast<int>(pid),
          std::strerror(errno));
  }
}

// `path` as the kernel names a running program in /proc/<pid>/exe: every
// link in it resolved (e.g. /root as a link to var/roothome on atomic
// systems). A program that is gone keeps its resolved folder.
std::string KernelPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 &&
      realpath(path.substr(0, slash).c_str(), resolved) != nullptr)
    return std::string(resolved) + path.substr(slash);
  return path;
}

}  // namespace

bool IsEndedProcess(pid_t pid) {
  const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

const char* ServiceStopName(ServiceStop stop) {
  switch (stop) {
    case ServiceStop::kNotRunning:
      return "not running";
    case ServiceStop::kStopped:
      return "stopped";
    case ServiceStop::kKilled:
      return "killed";
    case ServiceStop::kStillRunning:
      return "still running";
  }
  return "unknown";
}

pid_t RecordedServicePid() {
  const std::string text = ReadSmallFile(kServicePidFile);
  size_t digits = 0;
  while (digits < text.size() && digits < 10 && text[digits] >= '0' && text[digits] <= '9')
    ++digits;
  const std::string rest = text.substr(digits);
  if (digits == 0 || text[0] == '0' || !(rest.empty() || rest == "\n")) return 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return value > 1 && value <= 0x3fffffff ? static_cast<pid_t>(value) : 0;
}

bool IsOwnServiceProcess(pid_t pid, const std::string& programPath) {
  if (pid <= 1 || programPath.empty() || programPath[0] != '/') return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  char exe[4096];
  const ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;
  const std::string target(exe, static_cast<size_t>(n));
  const std::string program = KernelPath(programPath);
  if (target != program && target != program + " (deleted)") return false;
  uid_t uid = 0;
  return RealUser(pid, &uid) && uid == 0 && !IsEndedProcess(pid);
}

std::vector<pid_t> OwnServiceProcesses(const std::string& programPath) {
  std::vector<pid_t> out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (struct dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    if (IsOwnServiceProcess(pid, programPath)) out.push_back(pid);
  }
  closedir(proc);
  return out;
}

ServiceStop StopService(InstallationRecord& info) { return StopService(info, kServiceStopWaitMs); }

ServiceStop StopService(InstallationRecord& info, unsigned waitMs) {
  const std::string program = info.GetServicePath();
  const std::vector<pid_t> pids = OwnServiceProcesses(program);
  const pid_t recorded = RecordedServicePid();
  if (recorded != 0 && std::find(pids.begin(), pids.end(), recorded) == pids.end())
    Log("%s names process %d, which is not %s run by root: not signalled", kServicePidFile,
        static_cast<int>(recorded), program.c_str());
  ServiceStop stop = ServiceStop::kNotRunning;
  if (!pids.empty()) {
    Signal(pids, program, SIGTERM, "SIGTERM");
    stop = ServiceStop::kStopped;
    if (!WaitGone(pids, program, waitMs)) {
      Log("The service's process still runs %u ms after SIGTERM", waitMs);
      Signal(pids, program, SIGKILL, "SIGKILL");
      stop = WaitGone(pids, program, kAfterKillMs) ? ServiceStop::kKilled
                                                   : ServiceStop::kStillRunning;
    }
  }
  // One that started meanwhile (a restart by its init system) is left too.
  if (stop != ServiceStop::kStillRunning && !OwnServiceProcesses(program).empty())
    stop = ServiceStop::kStillRunning;
  Log("Stopping the service %s: %s", program.c_str(), ServiceStopName(stop));
  return stop;
}

bool ServiceRunning() {
  // A process that has ended but is not yet reaped runs no more.
  const pid_t pid = RecordedServicePid();
  return pid != 0 && !IsEndedProcess(pid);
}
