// The unattended mode's command line: its options (UnattendedOptions) as
// ParseUnattendedOptions reads them, the password files (ReadPassword) and
// the usage text of --help. No side effects beyond the values handed in;
// any thread.
//
//   diroverizo-setup --unattended --accept-license --user NAME
//                    --password-file FILE --computer NAME
//                    [--computer-password-file FILE] [--replace]
//                    [--proxy URL | --proxy-file FILE]
//   diroverizo-setup --unattended --uninstall
//   diroverizo-setup --uninstall          (the wizard's removal)
//   diroverizo-setup --help | --version
//
// Passwords are read only from files ("-": standard input), never from the
// command line. One trailing line break ("\n" or "\r\n") is taken off. A
// password file that group or others may read is used, with a warning.
// Proxy credentials are never taken from the command line either: --proxy
// with "user:password@" is refused; they come from https_proxy/http_proxy or
// from a --proxy-file (ReadProxyFile).
#pragma once

#include <cstdio>
#include <string>

extern const char kInstallerVersion[];

// The error of --proxy with credentials (status kUaBadOptions).
extern const char kProxyCredentialsRefused[];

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
  std::string proxy;  // --proxy URL: a proxy URL (net/proxy_setting.h) without
                      // credentials, checked
  std::string proxyFile;  // --proxy-file FILE: a file holding the proxy URL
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
// the wizard's removal (kOptionsOk with unattended false). --proxy with
// credentials, or --proxy together with --proxy-file, is invalid.
OptionsKind ParseUnattendedOptions(int argc, char** argv, UnattendedOptions* options,
                                   std::string* error);

// Reads the proxy URL of --proxy-file from `path`: opened without following
// a link, it must be a regular file owned by the caller (the real or
// effective user) or by root, with no permission bits for group or others
// (chmod 600), and hold one proxy URL (ParseProxyUrl; credentials allowed),
// one trailing line break taken off, at most 2048 characters. False with
// *error (naming the file, never its content) otherwise.
bool ReadProxyFile(const std::string& path, std::string* url, std::string* error);

// Reads a password from `path` ("-": from `standardInput`). False with
// *error when it cannot be read, is empty, is longer than 1023 characters or
// holds a NUL or line break inside. *warning is set (non-empty) when the
// file may be read by group or others.
bool ReadPassword(const std::string& path, FILE* standardInput, std::string* password,
                  std::string* error, std::string* warning);

// The usage text printed by --help.
const char* UnattendedUsage();
