// Unattended installation: the installer's road without a window, for
// administrators who install on many machines.
//
//   diroverizo-setup --unattended --accept-license --user NAME
//                    --password-file FILE --computer NAME
//                    [--computer-password-file FILE] [--replace] [--proxy URL]
//   diroverizo-setup --unattended --uninstall
//   diroverizo-setup --uninstall          (the wizard's removal)
//   diroverizo-setup --help | --version
//
// Passwords are read only from files ("-": standard input), never from the
// command line. One trailing line break ("\n" or "\r\n") is taken off. A
// password file that group or others may read is used, with a warning on
// standard error. Each step is printed on standard output; a failure ends
// the road with its own exit status (UnattendedStatus) and, when the server
// gave one, the server's message on standard error. The display is never
// used. docs/UNATTENDED.md lists the options and the statuses.
#pragma once

#include <cstdio>
#include <string>

extern const char kInstallerVersion[];

// Exit statuses of the unattended mode (and of --help/--version: 0).
enum UnattendedStatus {
  kUaOk = 0,
  kUaBadOptions = 2,      // unknown, missing, repeated or over-long options;
                          // unreadable or unusable password
  kUaNotRoot = 3,
  kUaNoServer = 4,        // no server address in the parameter block
  kUaLicense = 5,         // --accept-license not given
  kUaPrevious = 6,        // an earlier installation, and no --replace
  kUaLoginRefused = 7,
  kUaRegistrationRefused = 8,
  kUaDownloadFailed = 9,  // download, unpack or placement of the service
  kUaSettingsFailed = 10, // the settings file could not be written
  kUaBadHome = 11,        // no longer returned: the installation folder is
                          // "/root/KVO" whatever root's home folder is
  kUaStartFailed = 12,    // no init script in place, or the service did not start
  kUaServerNoAnswer = 13, // no server answered the login or the registration
                          // (not reached, or nothing within the wait)
  kUaUntrusted = 14,      // https: the server's identity could not be verified
                          // (or no CA store was found); nothing was sent to it
  kUaTlsFailed = 15,      // https: no secure connection could be set up
  kUaDigestMismatch = 16, // the package is not the one the parameter block names
  kUaAnotherInstallation = 17,  // another installer runs (it holds the
                                // instance lock): nothing changed
  kUaProxyRefused = 18,   // the proxy could not be reached or refused a request
  kUaNoInitSystem = 19,   // no init system that starts services at boot
                          // (systemd, OpenRC, update-rc.d, chkconfig):
                          // nothing changed, nothing sent
  // --uninstall:
  kUaNothingInstalled = 20,   // nothing of DIRoverizo is installed
  kUaNoticeFailed = 21,       // removed, but the server could not be told
  kUaRemovalIncomplete = 22,  // parts of the installation are left
};

// The status's name for the install log ("ok", "bad options", ... "another
// installation"); "unknown status" for a value outside the enumeration. A
// static text, never null.
const char* UnattendedStatusName(int status);

// The status for a failed request whose transport result (DL_*) is `result`:
// the statuses of the secure connection and of the package digest, and
// `otherwise` for any other result.
UnattendedStatus TransportFailureStatus(int result, UnattendedStatus otherwise);

struct UnattendedOptions {
  bool unattended = false;
  bool help = false;
  bool version = false;
  bool acceptLicense = false;
  bool replace = false;
  bool uninstall = false;  // with unattended: the unattended removal; alone:
                           // the wizard's removal
  std::string user;
  std::string passwordFile;
  std::string computer;
  std::string computerPasswordFile;
  std::string proxy;  // --proxy URL: a proxy URL (net/proxy_setting.h), checked
};

// What the command line asks for.
enum OptionsKind {
  kOptionsNone,     // none of this mode's options: the wizard road, argv untouched
  kOptionsOk,       // the options are complete and valid
  kOptionsInvalid,  // *error says why (status kUaBadOptions)
};

// Reads the command line. Any of --unattended, --help, --version, or another
// argument starting with "--" that is one of this mode's options, selects
// this mode; the X toolkit's own options (one dash: -display, -geometry,
// -xrm ...) are never taken. In this mode every argument must be one of its
// options. Limits as in the wizard: user name 1..24 characters, computer
// name 1..1023. --uninstall takes no installation option; alone it asks for
// the wizard's removal (kOptionsOk with unattended false).
OptionsKind ParseUnattendedOptions(int argc, char** argv, UnattendedOptions* options,
                                   std::string* error);

// Reads a password from `path` ("-": from `standardInput`). False with
// *error when it cannot be read, is empty, is longer than 1023 characters or
// holds a NUL or line break inside. *warning is set (non-empty) when the
// file may be read by group or others.
bool ReadPassword(const std::string& path, FILE* standardInput, std::string* password,
                  std::string* error, std::string* warning);

// The usage text printed by --help.
const char* UnattendedUsage();

// Runs the whole mode for parsed options: --help and --version print and
// return 0; --uninstall the unattended removal (installer/uninstall_road.h);
// otherwise the installation road. `params` is the embedded
// parameter block; waitPeriodMs the transport's wait for data (0: 30 s), for
// the account requests and the download alike.
// `out` and `err` receive the steps and the errors.
int RunUnattended(const UnattendedOptions& options, int argc, char** argv, const char* params,
                  unsigned waitPeriodMs, FILE* in, FILE* out, FILE* err);
