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
// through a shell) and each run is logged with its exit status. A relaunched
// copy carries kRelaunchedOption on its command line; main strips it and never
// relaunches such a copy again.
#pragma once

#include <string>
#include <vector>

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
// on), with kRelaunchedOption as its argument, and does not wait for it.
// When no tool exists or none can be started, prints "you need to be root"
// on standard output and returns false.
bool RelaunchAsRoot(const std::string& installerPath);

// The argument vector RelaunchAsRoot runs through the tool at `toolPath`
// (exposed for tests); empty for an unknown tool.
std::vector<std::string> RelaunchCommand(const std::string& toolPath,
                                         const std::string& installerPath);

// Removes kRelaunchedOption from the command line (argc and argv are updated,
// argv stays null-terminated); true when it was there.
bool TakeRelaunchedOption(int& argc, char** argv);

// The path of the running program: /proc/self/exe when it can be read, else
// argv0 (empty for null).
std::string InstallerPath(const char* argv0);

// Lets the local root account use the user's X display
// ("xhost +si:localuser:root"), output discarded, exit status logged.
// Returns the wait status (-1 when xhost could not be started at all).
int GrantDisplayToRoot();

// Runs argv and waits for it; output discarded when `quiet`. The program
// inherits standard input, output and error and no other descriptor, and
// gets the clean environment ChildEnv::kDisplay (installer/deploy/run_command.h):
// PATH, HOME, the language variables, DISPLAY and XAUTHORITY. Returns
// the wait status as system() reports it (127 << 8 when the program cannot be
// executed, -1 when it cannot be started). Logs the run and its status.
int RunAndWait(const std::vector<std::string>& argv, bool quiet);

