// The service's boot-time registration through the init system in charge of
// the running machine: which one that is, the file each one reads, its
// registration, the one verified start, and the removal.
//
//   systemd      the unit kSystemdUnitPath ("diroverizo.service", 0644),
//                then "systemctl daemon-reload", "systemctl enable" and
//                "systemctl start"; running when "systemctl is-active"
//                says so. The unit writes the service's process id to
//                "/var/run/ZEZiduzude.pid" once it runs (ExecStartPost=,
//                $MAINPID) and removes the file once it has stopped
//                (ExecStopPost=), as the other two init systems do. No
//                init script is written beside it: the unit
//                and the SysV script have different names, so a unit and a
//                script of one name never meet (systemctl enable refuses
//                such a pair on some distributions).
//   OpenRC       the openrc-run script kOpenRcScriptPath ("diroverizo",
//                0755), "rc-update add diroverizo default", "rc-service
//                diroverizo start"; running when "rc-service diroverizo
//                status" exits with 0.
//   SysV init    the init script "/etc/init.d/KVOScript" (the fixed script
//                with an LSB header, so that insserv orders it after the
//                network), "update-rc.d KVOScript defaults" on the Debian
//                family or "chkconfig --add KVOScript" elsewhere, started
//                with "KVOScript start"; running when the process-id file
//                names a live process.
//
// A registration whose command fails is a failure, and what it wrote is
// taken back, so nothing is left registered half-way. The service is never
// started as a child of the installer that stays one: systemd and OpenRC
// start it themselves; the SysV script puts it in the background and ends.
// The removal stops and unregisters every registration it finds (unit,
// OpenRC script, SysV script and its run-level links), each through the
// tool of its init system when that tool is present.
//
// Programs run through deployment/run_command.h (found in PATH, then
// the system folders), each logged with its outcome. Runs on the thread
// that deploys or removes; all paths are the fixed ones above.
#pragma once

#include <string>
#include <vector>

#include "state/install_info.h"

// The systemd unit's name and the OpenRC service's name.
extern const char kSystemdUnitName[];   // "diroverizo.service"
extern const char kOpenRcServiceName[]; // "diroverizo"

// The files as they are written.
extern const char kSystemdUnitText[];
extern const char kOpenRcScriptText[];

// The init system in charge of this machine, logged with what was found:
// systemd when "/run/systemd/system" is a folder and systemctl is found;
// OpenRC when "/run/openrc" is a folder or rc-service is found, and both
// rc-service and rc-update are; else SysV init: update-rc.d where
// "/etc/debian_version" exists, chkconfig elsewhere, when that program is
// found. kNone otherwise (why is logged).
InitSystem DetectInitSystem();

// Writes the service's file for `system` and registers it. False (logged)
// when the file cannot be written whole or a registration command fails;
// then nothing of it stays.
bool RegisterService(InitSystem system, sInstallInfo& info);

// Starts the registered service through `system` and waits up to settleMs
// (0: 10 s) for the init system to say it runs. True only then.
bool StartRegisteredService(InitSystem system, sInstallInfo& info, unsigned settleMs = 0);

// Whether `system` says the service runs (see above).
bool RegisteredServiceRunning(InitSystem system);

// Stops and unregisters every registration of the service that is on the
// machine (unit, OpenRC script, SysV script and run-level links) and removes
// their files. True when none of the files is left.
bool RemoveServiceRegistrations();

// True when any of the service's registration files (unit, OpenRC script,
// SysV script) exists.
bool AnyServiceRegistration();

// The run-level links "/etc/rc?.d/[SK]NNKVOScript" that exist, as
// "rc2.d/S01KVOScript".
std::vector<std::string> SysvRunLevelLinks();
