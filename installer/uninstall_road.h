// The standalone removal of DIRoverizo: "diroverizo-setup --unattended
// --uninstall" and, in the wizard, "diroverizo-setup --uninstall".
//
// It removes this machine's installation whole: the service is stopped and
// unregistered through the init system that registered it (systemd unit,
// OpenRC script, SysV script and its run-level links), the installation
// folder "/root/KVO" goes, and the server is told that the computer leaves
// (the settings file's computer key, to the settings file's server or else
// the one stamped into this installer). A notice that fails is reported but
// does not stop the removal. Run a second time it finds nothing and says
// so. Its log is kUninstallLogPath, outside the folder it removes.
//
// Runs as root on the process's main thread; the installer program
// (installer/program.h) relaunches an administrator's copy as root first.
#pragma once

#include <cstdio>
#include <string>

#include "gui/uninstall_pages.h"

// The removal's log, which survives the removal of "/root/KVO".
extern const char kUninstallLogFolder[];  // "/var/log/"
extern const char kUninstallLogName[];    // "diroverizo_uninstall.log"
extern const char kUninstallLogPath[];    // "/var/log/diroverizo_uninstall.log"

// Sends the install log of this run to kUninstallLogPath (making /var/log
// when missing). Called before the first line of a removal run.
void UseUninstallLog();

// Whether anything of an installation is on the machine: a registration
// (unit, OpenRC script, SysV script), the service program or the settings
// file.
bool InstallationPresent();

// Reads the parameter block (the stamped server, for the notice) and
// removes the installation; the outcome for the pages and the statuses.
// waitPeriodMs: the notice's wait for data (0: 30 s). *noticeError (may be
// null) gets the transport's text when the notice failed.
UninstallOutcome RemoveThisInstallation(int argc, char** argv, const char* params,
                                        unsigned waitPeriodMs, std::string* noticeError);

// The unattended removal: prints its steps to `out`, errors to `err`, and
// returns the unattended mode's status (installer/unattended.h): kUaOk,
// kUaNotRoot, kUaAnotherInstallation, kUaNothingInstalled,
// kUaNoticeFailed, kUaRemovalIncomplete.
int RunUnattendedUninstall(int argc, char** argv, const char* params, unsigned waitPeriodMs,
                           FILE* out, FILE* err);
