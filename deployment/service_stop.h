// The stop of the service's own process: the one the process-id file
// kServicePidFile records and any other process that runs the installed
// program as root, never a process that merely carries the program's name.
//
// A process is the service's own when /proc/<pid>/exe resolves to the
// installed program's path (or to that path marked " (deleted)", once the
// folder has gone) and its real user is root; zombies have already ended and
// are left aside. A process-id file that names anything else (a stale or a
// foreign process, another user's process of the same name) is logged and
// never signalled.
//
// The init systems stop their service first (RemoveServiceRegistrations,
// deployment/init_system.h: systemctl stop, which ends the unit's cgroup,
// rc-service stop, the SysV script's stop); StopService ends what of the
// service still runs after them, or the service of an earlier installation
// that no init system of this machine knows. Runs on the thread that
// deploys or removes, as root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "state/installation_record.h"
#include "util/installation_layout.h"

// The process-id file that the init systems keep for the service.
inline constexpr const char* kServicePidFile = kStandardLayout.pidFile;

// How long StopService waits for the service to end after SIGTERM before
// it sends SIGKILL.
constexpr unsigned kServiceStopWaitMs = 5000;

// How a stop ended.
enum class ServiceStop {
  kNotRunning,    // no process of the service ran
  kStopped,       // it ended after SIGTERM
  kKilled,        // it ignored SIGTERM for the whole wait and ended by SIGKILL
  kStillRunning,  // a process of the service is left even after SIGKILL
};
// "not running", "stopped", "killed", "still running".
const char* ServiceStopName(ServiceStop stop);

// The process the process-id file records: a positive decimal number above
// 1, optionally followed by a line feed; 0 when the file is missing, empty
// or holds anything else.
pid_t RecordedServicePid();

// Whether the service runs: the process-id file names a process that
// exists and has not ended (a zombie runs no more). Read right after the
// start, it tells a start that never happened (no script, no program) from
// one that did.
bool ServiceRunning();

// Whether `pid` names no process any more, or one that has ended and waits
// to be reaped (a zombie): no running process either way.
bool IsEndedProcess(pid_t pid);

// Whether `pid` runs the program at `programPath` (absolute) as root.
bool IsOwnServiceProcess(pid_t pid, const std::string& programPath);

// Every process that runs the program at `programPath` as root.
std::vector<pid_t> OwnServiceProcesses(const std::string& programPath);

// Stops the service of `info` (its program is info.GetServicePath()): the
// recorded process when it is the service's own, and every other process of
// the service, with SIGTERM; after waitMs those that are left get SIGKILL.
// Each signal and each refused process-id file is logged.
ServiceStop StopService(InstallationRecord& info);
ServiceStop StopService(InstallationRecord& info, unsigned waitMs);
