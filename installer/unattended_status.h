// The unattended mode's exit statuses (UnattendedStatus), their names for
// the install log, and the mapping from the installation road's typed
// outcome (road/install_front_end.h) to a status. Pure functions of their
// arguments, on any thread; docs/UNATTENDED.md lists the statuses.
#pragma once

#include <string>

#include "road/install_front_end.h"
#include "util/language.h"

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
  // The installation's places and SELinux:
  kUaReadOnlyPlace = 23,  // a place the installation writes (the installation
                          // folder, /etc/systemd/system, /etc/init.d) cannot
                          // take new files: nothing changed, nothing sent
  kUaLabelFailed = 24,    // SELinux enforces and the program could not be
                          // labelled for init to execute: not started
};

// The status's name for the install log ("ok", "bad options", ... "another
// installation"); "unknown status" for a value outside the enumeration. A
// static text, never null.
const char* UnattendedStatusName(int status);

// The status for a failed request whose transport result (DL_*) is `result`:
// the statuses of the secure connection and of the package digest, and
// `otherwise` for any other result.
UnattendedStatus TransportFailureStatus(int result, UnattendedStatus otherwise);

// The status of the road's outcome: kUaOk for a deployment that ended well;
// a login or registration that failed takes its transport's status, else
// kUaServerNoAnswer when no server answered, else its refusal; a failed
// download takes its package request's status, else kUaDownloadFailed.
UnattendedStatus UnattendedStatusOf(const InstallOutcome& outcome);

// The account request that failed.
enum class AccountRequestKind { kLogin, kRegistration };

// What standard error names for a failed login or registration.
struct AccountFailure {
  AccountRequestKind request = AccountRequestKind::kLogin;
  UnattendedStatus status = kUaLoginRefused;  // UnattendedStatusOf the outcome
  long requestResult = 0;     // RequestResult::Code: a DL_* result (> 0) or an answer code
  std::string serverMessage;  // the server's MSG text; empty when it sent none
  std::string node, centralNode;  // the servers asked, as stamped
  std::string proxy;          // "host:port" of the requests' proxy; empty when none
};

// The sentence for `failure` (without the program's name): each status has
// its own, the proxy named where the requests went through one, and the
// transport's message or the server's after it. The texts are plain English
// sentences in one table of unattended_status.cpp, looked up in `language`'s
// catalog (util/catalog.h).
std::string AccountFailureText(const AccountFailure& failure,
                               Language language = Language::kEnglish);
