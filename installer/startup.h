// Start-up of the installer: the privilege decision, the relaunch as root
// and the environment of a root installer.
//
// The installer must run as root. An administrator (a listed member of the
// group "admin", or of "adm" on systems without "admin", or of "sudo" or
// "wheel") who starts it
// without root rights gets it started again through a graphical root tool;
// anyone else gets a window saying that administrator rights are needed.
//
// Programs are run directly (fork and exec with an argument vector, never
// through a shell) by RunCommand (installer/deploy/run_command.h) with the
// options below, and each run is logged with its exit status. A relaunched
// copy carries kRelaunchedOption on its command line; main strips it and never
// relaunches such a copy again.
#pragma once

#include <string>
#include <vector>

#include "installer/deploy/run_command.h"

// Marks the command line of a copy started by RelaunchAsRoot.
extern const char kRelaunchedOption[];  // "--relaunched"

// The root tools, in the order they are tried.
extern const char kGksuPath[];    // "/usr/bin/gksu"
extern const char kKdesuPath[];   // "/usr/bin/kdesu"
extern const char kPkexecPath[];  // "/usr/bin/pkexec"

// True when the effective user id is 0.
bool IsRoot();

// True when the user named by the environment variable "USER" is listed,
// exactly and case-sensitively, among the members of the group "admin", or of
// the group "adm" when no group "admin" exists, or of the group "sudo" or
// "wheel". The user's primary group does not count. Without USER, or without
// any of these groups, false.
bool AreYouAdmin();

// The process environment of an installer running as root, set first thing:
// umask 022 (files it creates are never writable by others, whatever umask
// it was started with), PATH kRootPath (installer/deploy/run_command.h), and no
// UNZIP or UNZIPOPT. The programs it runs get a clean environment of their
// own (RunCommand).
void EnterRootEnvironment();

// Starts `installerPath` again as root through the first root tool present
// (gksu, then kdesu, then pkexec, which gets DISPLAY and XAUTHORITY passed
// on), with kRelaunchedOption as its argument, and does not wait for it
// (RelaunchRunOptions). When no tool exists or none can be started, prints
// "you need to be root" on standard output and returns false.
// `arguments` (e.g. "--uninstall") follow kRelaunchedOption.
bool RelaunchAsRoot(const std::string& installerPath,
                    const std::vector<std::string>& arguments = {});

// How RelaunchAsRoot runs a root tool: not waited for (in a session of its
// own, its end logged by an intermediate process), with the installer's
// whole environment (ChildEnv::kInstaller), signal handling and standard
// streams, logged in the RunLog::kEnded form.
RunOptions RelaunchRunOptions();

// The argument vector RelaunchAsRoot runs through the tool at `toolPath`
// (exposed for tests); empty for an unknown tool.
std::vector<std::string> RelaunchCommand(const std::string& toolPath,
                                         const std::string& installerPath,
                                         const std::vector<std::string>& arguments = {});

// Removes kRelaunchedOption from the command line (argc and argv are updated,
// argv stays null-terminated); true when it was there.
bool TakeRelaunchedOption(int& argc, char** argv);

// The path of the running program: /proc/self/exe when it can be read, else
// argv0 (empty for null).
std::string InstallerPath(const char* argv0);

// Lets the local root account use the user's X display
// ("xhost +si:localuser:root", StartupRunOptions(true)).
// Returns the wait status (127 << 8 when xhost cannot be executed, -1 when
// it could not be started at all).
int GrantDisplayToRoot();

// How start-up runs a program and waits for it: the clean environment
// ChildEnv::kDisplay (PATH, HOME, the language variables, DISPLAY and
// XAUTHORITY), the installer's signal handling, standard input, output and
// error inherited but no other descriptor, output and error to /dev/null
// when `quiet` (standard input stays), logged in the RunLog::kEnded form.
RunOptions StartupRunOptions(bool quiet);
