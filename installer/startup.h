// Start-up of the installer: the privilege decision, the relaunch as root
// and the environment of a root installer.
//
// The installer must run as root. An administrator (a listed member of the
// group "admin", or of "adm" on systems without "admin", or of "sudo" or
// "wheel") who starts it without root rights gets it started again through a
// graphical root tool (gksu, kdesu, pkexec or run0); anyone else gets a
// window saying that administrator rights are needed. The display grant that
// lets the root copy reach the user's display is installer/display_grant.h.
//
// Programs are run directly (fork and exec with an argument vector, never
// through a shell) by RunCommand (deployment/run_command.h) with the
// options below, and each run is logged with its exit status. A relaunched
// copy carries kRelaunchedOption on its command line; main strips it and never
// relaunches such a copy again.
#pragma once

#include <string>
#include <vector>

#include "deployment/run_command.h"

// Marks the command line of a copy started by RelaunchAsRoot.
extern const char kRelaunchedOption[];  // "--relaunched"

// The root tools, in the order they are tried.
extern const char kGksuPath[];    // "/usr/bin/gksu"
extern const char kKdesuPath[];   // "/usr/bin/kdesu"
extern const char kPkexecPath[];  // "/usr/bin/pkexec"
extern const char kRun0Path[];    // "/usr/bin/run0" (systemd 256 and later)

// The kinds of root tool, each with its own command line.
enum class RootTool { kNone, kGksu, kKdesu, kPkexec, kRun0 };

// One place where a root tool may be installed.
struct RootToolPlace {
  RootTool tool;
  const char* path;
};

// Every place looked at, in the order they are tried: gksu, kdesu where the
// distributions put it (/usr/bin on older ones; the KDE Frameworks 5 and 6
// libexec folders of Debian and Ubuntu for both x86 architectures, of
// Fedora and openSUSE, and of Arch), pkexec, then run0.
const std::vector<RootToolPlace>& RootToolPlaces();

// The places of RootToolPlaces for which `present(path)` is true, in order.
std::vector<RootToolPlace> PresentRootTools(bool (*present)(const char* path));

// The "NAME=value" words of the environment that the relaunched copy gets:
// DISPLAY, and XAUTHORITY (the file that holds the display's key; HOME +
// "/.Xauthority" when XAUTHORITY is unset), each only when it has a value.
// The one place where the relaunch environment is assembled: root tools
// clear or replace the environment, so every variable the root copy needs
// from the desktop session is added here: DISPLAY, XAUTHORITY (else
// $HOME/.Xauthority) and the proxy variables of the chosen proxy
// (ProxyEnvironment of CurrentProxySetting).
std::vector<std::string> RelaunchEnvironment();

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
// it was started with), PATH kRootPath (deployment/run_command.h), and no
// UNZIP or UNZIPOPT. The programs it runs get a clean environment of their
// own (RunCommand).
void EnterRootEnvironment();

// Starts `installerPath` again as root through the first root tool present
// that can be started (PresentRootTools with CanOpenForReading), with
// kRelaunchedOption and then `arguments` (e.g. "--uninstall") as its
// arguments and RelaunchEnvironment passed on, and does not wait for it
// (RelaunchRunOptions); the log shows the proxy assignments without their
// credentials. `whenEnded`, when not null, is called once the tool (and so
// the root copy) has ended, whatever the way (RunOptions::whenEnded).
// When no tool exists or none can be started, prints "you need to be root"
// on standard output and returns false (`whenEnded` is then not called).
bool RelaunchAsRoot(const std::string& installerPath, const std::vector<std::string>& arguments,
                    void (*whenEnded)() = nullptr);

// How RelaunchAsRoot runs a root tool: not waited for (in a session of its
// own, its end logged by an intermediate process), with the installer's
// whole environment (ChildEnv::kInstaller), signal handling and standard
// streams, logged in the RunLog::kEnded form.
RunOptions RelaunchRunOptions();

// The argument vector RelaunchAsRoot runs through `tool` (exposed for
// tests): the tool runs "/usr/bin/env", the `environment` words, the
// installer path, kRelaunchedOption and `arguments` as root (gksu and kdesu
// take that as one shell line, each word in single quotes); empty for kNone.
std::vector<std::string> RelaunchCommand(const RootToolPlace& tool,
                                         const std::string& installerPath,
                                         const std::vector<std::string>& environment,
                                         const std::vector<std::string>& arguments = {});

// Removes kRelaunchedOption from the command line (argc and argv are updated,
// argv stays null-terminated); true when it was there.
bool TakeRelaunchedOption(int& argc, char** argv);

// The path of the running program: /proc/self/exe when it can be read, else
// argv0 (empty for null).
std::string InstallerPath(const char* argv0);

// How start-up runs a program and waits for it: the clean environment
// ChildEnv::kDisplay (PATH, HOME, the language variables, DISPLAY and
// XAUTHORITY), the installer's signal handling, standard input, output and
// error inherited but no other descriptor, output and error to /dev/null
// when `quiet` (standard input stays), logged in the RunLog::kEnded form.
RunOptions StartupRunOptions(bool quiet);
