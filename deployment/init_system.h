// The service's boot-time registration through the init system in charge
// of the running machine: which one that is, its registration, the one
// verified start, the removal of every registration, and whether an
// installation is on the machine at all. Each init system's own steps are
// its row of deployment/service_manager.h (the files
// service_manager_systemd.cpp, service_manager_openrc.cpp and
// service_manager_sysv.cpp); the functions here go through the table.
//
//   systemd      the unit kSystemdUnitPath ("diroverizo.service", 0644),
//                then "systemctl daemon-reload", "systemctl enable" and
//                "systemctl start"; running when "systemctl is-active"
//                says so. The unit writes the service's process id to the
//                process-id file once it runs (ExecStartPost=, $MAINPID)
//                and removes the file once it has stopped (ExecStopPost=),
//                as the other two init systems do. No init script is
//                written beside it: the unit and the SysV script have
//                different names, so a unit and a script of one name never
//                meet (systemctl enable refuses such a pair on some
//                distributions).
//   OpenRC       the openrc-run script kOpenRcScriptPath ("diroverizo",
//                0755), "rc-update add diroverizo default", "rc-service
//                diroverizo start"; running when "rc-service diroverizo
//                status" exits with 0.
//   SysV init    the init script "/etc/init.d/KVOScript"
//                (deployment/service_manager_sysv.h), "update-rc.d
//                KVOScript defaults" on the Debian family or "chkconfig
//                --add KVOScript" elsewhere, started with "KVOScript start";
//                running when the process-id file names a live process.
//
// A registration whose command fails is a failure, and what it wrote is
// taken back, so nothing is left registered half-way. The service is never
// started as a child of the installer that stays one: systemd and OpenRC
// start it themselves; the SysV script puts it in the background and ends.
// The removal stops and unregisters every registration it finds (unit,
// OpenRC script, SysV script and its run-level links), each through the
// tool of its init system when that tool is present.
//
// Runs on the thread that deploys or removes. The forms without a layout
// use kStandardLayout (util/installation_layout.h), those with a record
// the record's installation folder and script names (RecordLayout).
#pragma once

#include <string>
#include <vector>

#include "deployment/service_manager_sysv.h"
#include "state/installation_record.h"
#include "util/installation_layout.h"

// The systemd unit's name and the OpenRC service's name.
inline constexpr const char* kSystemdUnitName = kStandardLayout.systemdUnitName;
inline constexpr const char* kOpenRcServiceName = kStandardLayout.openRcServiceName;

// The files as they are written.
extern const char* const kSystemdUnitText;
extern const char* const kOpenRcScriptText;

// The init system in charge of this machine: the first row of the table
// (systemd, OpenRC, SysV through update-rc.d, SysV through chkconfig) that
// is in charge, with the machine's facts read once (ReadMachineFacts):
// systemd when "/run/systemd/system" is a folder and systemctl is found;
// OpenRC when "/run/openrc" is a folder or rc-service is found, and both
// rc-service and rc-update are; else SysV init: update-rc.d where
// "/etc/debian_version" exists, chkconfig elsewhere, when that program is
// found. kNone otherwise (why is logged). Logged with what was found.
InitSystem DetectInitSystem();

// Writes the service's file for `system` and registers it. False (logged)
// when the file cannot be written whole or a registration command fails;
// then nothing of it stays.
bool RegisterService(InitSystem system, const InstallationLayout& layout);
bool RegisterService(InitSystem system, InstallationRecord& info);

// Starts the registered service through `system` and waits up to settleMs
// (0: 10 s) for the init system to say it runs. True only then.
bool StartRegisteredService(InitSystem system, const InstallationLayout& layout,
                            unsigned settleMs = 0);
bool StartRegisteredService(InitSystem system, InstallationRecord& info, unsigned settleMs = 0);

// Whether `system` says the service runs (see above).
bool RegisteredServiceRunning(InitSystem system, const InstallationLayout& layout);
bool RegisteredServiceRunning(InitSystem system);

// Stops and unregisters every registration of the service that is on the
// machine (unit, OpenRC script, SysV script and run-level links) and removes
// their files. True when none of the files is left.
bool RemoveServiceRegistrations(const InstallationLayout& layout);
bool RemoveServiceRegistrations();

// True when any of the service's registration files (unit, OpenRC script,
// SysV script) exists.
bool AnyServiceRegistration(const InstallationLayout& layout);
bool AnyServiceRegistration();

// Whether an installation is on the machine: a registration (unit, OpenRC
// script, SysV script) or the service program of `layout`. A settings file
// alone is not one: the next installation writes it anew. The one answer to "is it installed?": the wizard's first page,
// the installation road's earlier installation and the standalone removal
// ask it.
bool InstallationPresent(const InstallationLayout& layout);
bool InstallationPresent();
// InstallationPresent() under the name the wizard and the road know.
bool ExistPreviousVersion();
