// The installer program's logic, behind its entry point: names the install
// log, lets the local root account use the display, and takes one of three
// roads: install (root), relaunch as root through a graphical root tool
// (administrator; exit status 1), or the administrator-rights window (anyone
// else). A copy started by the relaunch never relaunches again. With the
// unattended mode's options (installer/unattended.h) it installs without a
// window and without touching the display, and exits with that mode's
// status. The user's language (util/language.h) comes from --language,
// else the locale; the relaunched copy gets it as --language. As root it
// first fixes its umask and PATH, and holds the instance
// lock for the whole run: a second installer shows an alert (or exits with
// the unattended mode's status) and changes nothing. Typed passwords are
// wiped at exit. In the static release file the host and account look-ups
// use the C library's built-in name services (net/name_services.h).
//
// Start-up runs in one order: as root the umask and PATH; the command line
// read (the language, the relaunch's options, the unattended options) and
// a relaunched copy's private input, which log nothing: a refused one is
// told on standard error and the run ends with the status of bad options,
// having changed nothing, not even the log; the log chosen from the
// command line (a removal's or the install log, installer/program.cpp
// ChooseLog); and only then the first line, so that every line of a run,
// the proxy's choice among them, is in the log it keeps, also on a machine
// where the log's folder does not exist yet. The proxy is chosen after the
// log and before the road or the unattended run starts, whose first line
// follows it.
//
// The installation road that the root road takes is handed in: the program
// (installer/main.cpp) passes the wizard's road, a test program its
// stand-in. Runs on the process's main thread, once per process.
#pragma once

#include "net/proxy_setting.h"

// The road taken as root with the wizard: argc and argv as main has them,
// params the parameter block (state/params.h), proxy the start-up's proxy
// choice (installer/proxy_choice.h). Its result is not used.
using InstallRoad = int (*)(int argc, char** argv, const char* params, const ProxySetting& proxy);

// What main returns: 0 for the root road and the alerts, 1 after the
// relaunch as root, the unattended mode's status with its options.
int RunInstallerProgram(int argc, char** argv, InstallRoad installRoad);
