// Service deployment and removal: putting the service program on the
// machine, its boot-time init script, starting and stopping it, and removing
// an earlier installation.
//
// Every operation reads its paths and names from the installation record
// (installer/install_info.h). External programs are run directly (fork and
// exec with an argument vector, never through a shell) and each run is
// logged with its exit status.
#pragma once

#include "installer/install_info.h"

// Runs `command` followed, when `argument` is not null, by the argument; the
// flag is unused. Returns the exit status as system() would report it
// (-1 when the program cannot be started).
int CallSystem(const char* command, const char* argument, int flag = 0);
// "/etc/debian_version" can be opened for reading.
bool IsDebian();
// Downloads the service package, unpacks it and places the program in the
// installation folder. False when the download fails.
bool DownloadService(sInstallInfo& info);
// Writes, marks executable and registers the init script.
void CreateServiceScript(sInstallInfo& info);
// Deletes and unregisters the init script; result of the last command.
int DeleteServiceScript(sInstallInfo& info);
// Runs the init script with "start" from inside the installation folder.
void StartService(sInstallInfo& info);
// Stops the running service program; result of the command.
int StopService(sInstallInfo& info);
// Tells the server that this computer leaves, stops the service, deletes the
// init script, its registration and the installation folder.
void UninstallationProcess(sInstallInfo& info);
