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
// copy carries kRelaunchedOption first on its command line; the program
// takes it and the carried options out (TakeRelaunchArguments) and never
// relaunches such a copy again.
#pragma once

#include <string>
#include <vector>

#include "deployment/run_command.h"
#include "net/proxy_setting.h"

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

// The relaunch (RelaunchAsRoot) starts the root copy as
//
//   <installer> --relaunched [--private-input] [--uninstall] [--display D]
//               [--xauthority FILE] ...
//
// through the root tool: the tool runs the installer's own file, never env
// or a shell, and its command line holds nothing secret. What the root copy
// needs of the desktop session comes as the installer's own options
// (RelaunchOptions: the display, its key file, ...), each checked by the
// root copy (TakeRelaunchArguments), which refuses anything else. Secrets
// (the proxy and its credentials) come on the private input: with
// --private-input, the root copy's standard input is a pipe that the user's
// copy filled before starting the tool (RelaunchInput, ReadRelaunchInput).
// pkexec marks every descriptor above 2 close-on-exec, so standard input is
// the one channel that reaches the root copy; pkexec and run0 hand it on,
// gksu and kdesu (which run the command on a terminal of their own) do not,
// and get no --private-input: there the root copy takes the proxy from its
// own environment, as a root run started by hand does.

// Asks the root copy to read the private input.
extern const char kPrivateInputOption[];  // "--private-input"

// One option of the installer's own that the relaunch carries from the
// user's copy to the root copy. Adding one is one line in RelaunchOptions.
struct RelaunchOption {
  const char* name;  // "--display"
  // Its value in the user's copy; empty: not carried.
  std::string (*current)();
  // The root copy's check of the value: false refuses the start.
  bool (*valid)(const std::string& value);
  // What the root copy does with a valid value (e.g. setenv).
  void (*apply)(const std::string& value);
};

// The carried options, in the order of the command line: --display (the
// X display, DISPLAY; the root copy sets DISPLAY) and --xauthority (the file
// with the display's key: XAUTHORITY, else $HOME/.Xauthority, carried only
// when it is a regular file; the root copy accepts only a regular file that
// is no link and belongs to the user that pkexec or sudo names in
// PKEXEC_UID or SUDO_UID, or without them to anyone but root, and sets
// XAUTHORITY).
const std::vector<RelaunchOption>& RelaunchOptions();

// The words that follow the installer's path when the relaunch runs through
// `tool`: kRelaunchedOption, kPrivateInputOption when the tool hands on
// standard input (pkexec, run0), `arguments` (e.g. "--uninstall"), then each
// carried option that has a value in this copy, name and value.
std::vector<std::string> RelaunchArguments(RootTool tool,
                                           const std::vector<std::string>& arguments = {});

// Words of the root copy's command line that pass through to the program
// after the carried options are taken out.
// "--uninstall" (the wizard's removal) is the only one.
bool IsRelaunchPassThrough(const char* word);

// What TakeRelaunchArguments found.
enum class RelaunchStart {
  kNotRelaunched,  // no kRelaunchedOption: argv untouched
  kRelaunched,     // a valid relaunch: the options are taken out and applied
  kInvalid,        // *error says why; nothing applied
};

// The root copy's strict reading of its command line: kRelaunchedOption,
// when present anywhere, must be argv[1]; every later argument must be
// kPrivateInputOption, a pass-through word (left in argv) or a carried
// option with a value its check accepts, each at most once. The carried
// options and the two markers are taken out of argv (argc updated, argv
// null-terminated) and applied in order; *privateInput tells whether the
// private input is to be read.
RelaunchStart TakeRelaunchArguments(int& argc, char** argv, bool* privateInput,
                                    std::string* error);

// The private input for `setting`: the line "diroverizo-relaunch 1", the
// proxy assignments of ProxyEnvironment (https_proxy=, http_proxy=,
// no_proxy=), one a line, and the line "end". Holds credentials: wipe it.
std::string RelaunchInput(const ProxySetting& setting);

// Reads the private input from `fd` to its end (at most 16 KiB) and checks
// it strictly: the first and last lines as above, only the three names,
// each at most once, each value a proxy URL (ParseProxyUrl) or a no_proxy
// list of printable characters, nothing after "end". False with *error
// (never repeating a value) otherwise; *setting is then empty.
bool ReadRelaunchInput(int fd, ProxySetting* setting, std::string* error);

// The same check of a text already read (exposed for tests).
bool ParseRelaunchInput(const std::string& text, ProxySetting* setting, std::string* error);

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
// own (RunCommand). Logs nothing: it comes before the log is chosen (the
// log's folders are made with this umask).
void EnterRootEnvironment();

// The install log's line that says what EnterRootEnvironment set; written
// once the log is chosen.
void LogRootEnvironment();

// Starts `installerPath` again as root through the first root tool present
// that can be started (PresentRootTools with CanOpenForReading), with
// RelaunchArguments(tool, arguments) as its arguments and, for a tool that
// hands on standard input, the private input (RelaunchInput of `proxy`, the
// start-up's proxy choice) on a pipe as its standard input; does not wait for it
// (RelaunchRunOptions). `whenEnded`, when not null, is called once the tool
// (and so the root copy) has ended, whatever the way
// (RunOptions::whenEnded). When no tool exists or none can be started,
// prints "you need to be root" on standard output and returns false
// (`whenEnded` is then not called).
bool RelaunchAsRoot(const std::string& installerPath, const std::vector<std::string>& arguments,
                    const ProxySetting& proxy, void (*whenEnded)() = nullptr);

// How RelaunchAsRoot runs a root tool: not waited for (in a session of its
// own, its end logged by an intermediate process), with the installer's
// whole environment (ChildEnv::kInstaller), signal handling and standard
// streams, logged in the RunLog::kEnded form.
RunOptions RelaunchRunOptions();

// The argument vector RelaunchAsRoot runs through `tool` (exposed for
// tests): the tool runs the installer path with RelaunchArguments(tool,
// arguments) as root (gksu and kdesu take that as one shell line, each word
// in single quotes, nothing else on it); empty for kNone.
std::vector<std::string> RelaunchCommand(const RootToolPlace& tool,
                                         const std::string& installerPath,
                                         const std::vector<std::string>& arguments = {});

// The path of the running program: /proc/self/exe when it can be read, else
// argv0 (empty for null).
std::string InstallerPath(const char* argv0);

// How start-up runs a program and waits for it: the clean environment
// ChildEnv::kDisplay (PATH, HOME, the language variables, DISPLAY and
// XAUTHORITY), the installer's signal handling, standard input, output and
// error inherited but no other descriptor, output and error to /dev/null
// when `quiet` (standard input stays), logged in the RunLog::kEnded form.
RunOptions StartupRunOptions(bool quiet);
