// The unattended mode's command line and password files.
#include "installer/unattended_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net/proxy_setting.h"
#include "road/account_steps.h"
#include "road/field_checks.h"
#include "state/account_texts.h"
#include "util/fixed_text.h"
#include "util/installation_layout.h"

const char kInstallerVersion[] = "1.0";
const char kProxyCredentialsRefused[] =
    "--proxy must not hold credentials (user:password@): every user of the machine can read "
    "the command line. Name the proxy with its credentials in https_proxy/http_proxy, or in a "
    "file that only you can read (chmod 600) given with --proxy-file FILE";

namespace {

bool StartsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// "--name" or "--name=value".
bool IsOption(const char* arg, const char* name, const char** inlineValue) {
  size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0) return false;
  if (arg[n] == '\0') {
    *inlineValue = nullptr;
    return true;
  }
  if (arg[n] == '=') {
    *inlineValue = arg + n + 1;
    return true;
  }
  return false;
}

// Whether any argument is one of this mode's options.
bool NamesAnOption(int argc, char** argv) {
  static const char* const kNames[] = {"--unattended", "--accept-license", "--user",
                                       "--password-file", "--computer",
                                       "--computer-password-file", "--replace", "--help",
                                       "--version", "--proxy", "--proxy-file",
                                       "--uninstall"};
  bool ours = false;
  for (int i = 1; i < argc && argv[i]; ++i) {
    for (const char* name : kNames) {
      const char* v;
      if (IsOption(argv[i], name, &v)) ours = true;
    }
  }
  return ours;
}

// The options with a value, in this order, and whether each was given.
enum ValuedOption {
  kUser,
  kPasswordFile,
  kComputer,
  kComputerPasswordFile,
  kProxy,
  kProxyFile,
  kValuedCount
};
struct Valued {
  const char* name;
  std::string* value;
};
struct Flag {
  const char* name;
  bool* value;
};
using Seen = bool[kValuedCount];

// What one argument was.
enum class Taken { kNotThis, kTaken, kInvalid };

Taken TakeFlag(const char* arg, const Flag& f, std::string* error) {
  const char* v;
  if (std::strcmp(arg, f.name) != 0 && !(IsOption(arg, f.name, &v) && v)) return Taken::kNotThis;
  if (std::strcmp(arg, f.name) != 0) {
    *error = std::string(f.name) + " takes no value";
    return Taken::kInvalid;
  }
  if (*f.value) {
    *error = std::string(f.name) + " is given twice";
    return Taken::kInvalid;
  }
  *f.value = true;
  return Taken::kTaken;
}

// The value inline ("--name=value") or in the next argument (*i moves on).
Taken TakeValued(int argc, char** argv, int* i, const Valued& option, bool* seen,
                 std::string* error) {
  const char* v = nullptr;
  if (!IsOption(argv[*i], option.name, &v)) return Taken::kNotThis;
  if (*seen) {
    *error = std::string(option.name) + " is given twice";
    return Taken::kInvalid;
  }
  if (!v) {
    if (*i + 1 >= argc || !argv[*i + 1]) {
      *error = std::string(option.name) + " needs a value";
      return Taken::kInvalid;
    }
    v = argv[++*i];
  }
  *option.value = v;
  *seen = true;
  return Taken::kTaken;
}

std::string UnknownArgument(const char* arg) {
  if (StartsWith(arg, "--password") || StartsWith(arg, "--computer-password"))
    return "passwords are read from files only: " + std::string(arg) + " is not an option";
  return "unknown argument " + std::string(arg);
}

// Reads every argument into *o; false with *error at the first that is not
// one of this mode's options or is given wrongly.
bool TakeArguments(int argc, char** argv, UnattendedOptions* o, Seen seen, std::string* error) {
  const Valued valued[kValuedCount] = {{"--user", &o->user},
                                       {"--password-file", &o->passwordFile},
                                       {"--computer", &o->computer},
                                       {"--computer-password-file", &o->computerPasswordFile},
                                       {"--proxy", &o->proxy},
                                       {"--proxy-file", &o->proxyFile}};
  const Flag flags[] = {{"--unattended", &o->unattended}, {"--accept-license", &o->acceptLicense},
                        {"--replace", &o->replace},       {"--help", &o->help},
                        {"--version", &o->version},       {"--uninstall", &o->uninstall}};
  for (int i = 1; i < argc && argv[i]; ++i) {
    Taken taken = Taken::kNotThis;
    for (const Flag& f : flags) {
      taken = TakeFlag(argv[i], f, error);
      if (taken != Taken::kNotThis) break;
    }
    for (int k = 0; taken == Taken::kNotThis && k < kValuedCount; ++k)
      taken = TakeValued(argc, argv, &i, valued[k], &seen[k], error);
    if (taken == Taken::kInvalid) return false;
    if (taken == Taken::kNotThis) {
      *error = UnknownArgument(argv[i]);
      return false;
    }
  }
  return true;
}

// The installation's options are complete and within their limits.
bool CheckInstallation(const UnattendedOptions& o, const Seen seen, std::string* error) {
  if (!o.unattended) {
    *error = "these options need --unattended";
  } else if (o.user.empty()) {
    *error = "--user is missing or empty";
  } else if (CheckField(FormField::kUser, o.user) == FieldCheck::kTooLong) {
    *error = "the user name is longer than 24 characters";
  } else if (o.passwordFile.empty()) {
    *error = "--password-file is missing or empty";
  } else if (o.computer.empty()) {
    *error = "--computer is missing or empty";
  } else if (CheckField(FormField::kComputer, o.computer) == FieldCheck::kTooLong) {
    *error = "the computer name is longer than 1023 characters";
  } else if (seen[kComputerPasswordFile] && o.computerPasswordFile.empty()) {
    *error = "--computer-password-file is empty";
  } else if (o.passwordFile == "-" && o.computerPasswordFile == "-") {
    *error = "only one password can come from standard input";
  } else {
    return true;
  }
  return false;
}

}  // namespace

namespace {

// The usage text, naming the removal's log from the installation layout.
constexpr auto kUsageText = Join(Text(
         "Usage: diroverizo-setup [X toolkit options]\n"
         "       diroverizo-setup --unattended --accept-license --user NAME\n"
         "                        --password-file FILE --computer NAME\n"
         "                        [--computer-password-file FILE] [--replace]\n"
         "                        [--proxy URL | --proxy-file FILE]\n"
         "       diroverizo-setup --unattended --uninstall\n"
         "       diroverizo-setup --uninstall\n"
         "       diroverizo-setup --help | --version\n"
         "\n"
         "Without options the installation wizard opens. The unattended mode installs\n"
         "without a window (run it as root):\n"
         "  --unattended                  install without a window\n"
         "  --accept-license              accept the license agreement (required)\n"
         "  --user NAME                   existing account's user name (at most 24 characters)\n"
         "  --password-file FILE          file holding the account password; - for standard input\n"
         "  --computer NAME               the name that identifies this computer\n"
         "  --computer-password-file FILE this computer's own remote-access password (at least\n"
         "                                6 characters); without it the account password is used\n"
         "  --replace                     remove an earlier installation (once this computer\n"
         "                                is registered, right before the download)\n"
         "  --proxy URL                   the HTTP proxy http://host[:port] when\n"
         "                                https_proxy/http_proxy do not name one; never with\n"
         "                                credentials (every user can read the command line)\n"
         "  --proxy-file FILE             a file holding the proxy URL, credentials allowed\n"
         "                                (http://user:password@host:port), readable by its\n"
         "                                owner only (chmod 600), owned by you or root\n"
         "  --uninstall                   remove DIRoverizo from this computer and tell the\n"
         "                                server (with --unattended: without a window)\n"
         "  --language CODE               the messages' language (de, fr, es, it, pt_BR, pl, ru,\n"
         "                                zh_CN, ja; default: the locale's; also for the wizard)\n"
         "Passwords are never taken from the command line; one trailing line break is\n"
         "removed. Exit statuses: 0 installed, 2 bad options, 3 not root, 4 no server\n"
         "address, 5 license not accepted, 6 earlier installation without --replace,\n"
         "7 login refused, 8 registration refused, 9 download failed, 10 settings not\n"
         "written, 12 service not registered or not started,\n"
         "13 the server did not answer, 14 the server's identity could not be verified,\n"
         "15 no secure connection to the server, 16 package digest mismatch, 17 another\n"
         "installation is running (nothing changed), 18 the proxy could not be reached or\n"
         "refused the request, 19 no init system that starts services at boot (nothing\n"
         "changed), 23 a place the installation writes is read-only (nothing changed),\n"
         "24 SELinux enforces and the service could not be labelled (not started).\n"
         "With --uninstall: 0 removed, 3 not root, 17 another installation is\n"
         "running, 20 nothing installed, 21 removed but the server could not be told,\n"
         "22 parts could not be removed; its log is "),
    installation_names::kUninstallLogPath, Text(".\n"));

}  // namespace

const char* UnattendedUsage() { return kUsageText.c_str(); }

namespace {

// The proxy options: --proxy a URL without credentials, or --proxy-file.
bool CheckProxy(const UnattendedOptions& o, const Seen seen, std::string* error) {
  ProxyEndpoint proxy;
  if (seen[kProxy] && seen[kProxyFile]) {
    *error = "give --proxy or --proxy-file, not both";
  } else if (seen[kProxy] && !ParseProxyUrl(o.proxy, &proxy)) {
    // (The value itself may carry a password: it is not repeated.)
    *error = "--proxy takes a proxy URL: http://host[:port]";
  } else if (seen[kProxy] && (!proxy.credentials.empty() ||
                              o.proxy.find('@') != std::string::npos)) {
    WipeString(&proxy.credentials);
    *error = kProxyCredentialsRefused;
  } else if (seen[kProxyFile] && o.proxyFile.empty()) {
    *error = "--proxy-file is empty";
  } else {
    return true;
  }
  return false;
}

}  // namespace

OptionsKind ParseUnattendedOptions(int argc, char** argv, UnattendedOptions* o,
                                   std::string* error) {
  if (!NamesAnOption(argc, argv)) return kOptionsNone;
  *o = UnattendedOptions();
  Seen seen = {};
  if (!TakeArguments(argc, argv, o, seen, error)) return kOptionsInvalid;
  if (o->help || o->version) return kOptionsOk;
  if (!CheckProxy(*o, seen, error)) return kOptionsInvalid;
  if (o->uninstall) {
    if (o->acceptLicense || o->replace || seen[kUser] || seen[kPasswordFile] || seen[kComputer] ||
        seen[kComputerPasswordFile]) {
      *error = "--uninstall takes no installation options";
      return kOptionsInvalid;
    }
    return kOptionsOk;
  }
  return CheckInstallation(*o, seen, error) ? kOptionsOk : kOptionsInvalid;
}

bool ReadPassword(const std::string& path, FILE* standardInput, std::string* password,
                  std::string* error, std::string* warning) {
  password->clear();
  warning->clear();
  FILE* f = standardInput;
  bool own = false;
  if (path != "-") {
    f = std::fopen(path.c_str(), "rb");
    if (!f) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    own = true;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)))
      *warning = path + " may be read by other users; keep password files private (chmod 600)";
  }
  if (!f) {
    *error = "no standard input";
    return false;
  }
  char chunk[256];
  size_t n;
  bool tooLong = false;
  // Room for everything read below, so the text never moves while it grows:
  // a move would leave a copy of the password in freed memory, where Wipe
  // cannot reach it.
  password->reserve(kMaxLargeChars + 2 + sizeof chunk);
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    password->append(chunk, n);
    // One character more than the longest password and its line break.
    if (password->size() > kMaxLargeChars + 2) {
      tooLong = true;
      break;
    }
  }
  const bool readError = std::ferror(f) != 0;
  if (own) std::fclose(f);
  for (char& c : chunk) c = '\0';
  const std::string where = path == "-" ? "standard input" : path;
  if (readError) {
    WipeString(password);
    *error = "cannot read " + where;
    return false;
  }
  if (!password->empty() && password->back() == '\n') {
    password->pop_back();
    if (!password->empty() && password->back() == '\r') password->pop_back();
  }
  if (tooLong || password->size() > kMaxLargeChars) {
    WipeString(password);
    *error = "the password in " + where + " is longer than 1023 characters";
    return false;
  }
  if (password->empty()) {
    *error = "the password in " + where + " is empty";
    return false;
  }
  if (password->find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
    WipeString(password);
    *error = "the password in " + where + " holds a line break or NUL inside";
    return false;
  }
  return true;
}

bool ReadProxyFile(const std::string& path, std::string* url, std::string* error) {
  url->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = errno == ELOOP ? "--proxy-file " + path + " is a link; name the file itself"
                            : "cannot read the proxy file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "the proxy file " + path + " is not a regular file";
  } else if (st.st_uid != 0 && st.st_uid != getuid() && st.st_uid != geteuid()) {
    *error = "the proxy file " + path + " is owned by another user; it must be yours or root's";
  } else if ((st.st_mode & 077) != 0) {
    *error = "the proxy file " + path +
             " may be read or changed by other users; keep it private (chmod 600)";
  } else {
    ok = true;
  }
  if (ok) {
    constexpr size_t kMost = 2048;
    url->reserve(kMost + 2 + 512);
    char block[512];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = "cannot read the proxy file " + path + ": " + std::strerror(errno);
        ok = false;
        break;
      }
      url->append(block, static_cast<size_t>(n));
      if (url->size() > kMost + 2) break;
    }
    explicit_bzero(block, sizeof block);
    if (ok && !url->empty() && url->back() == '\n') {
      url->pop_back();
      if (!url->empty() && url->back() == '\r') url->pop_back();
    }
    ProxyEndpoint proxy;
    if (ok && (url->size() > kMost || !ParseProxyUrl(*url, &proxy))) {
      *error = "the proxy file " + path +
               " holds no proxy URL (one line: http://[user[:password]@]host[:port])";
      ok = false;
    }
    WipeString(&proxy.credentials);
  }
  close(fd);
  if (!ok) WipeString(url);
  return ok;
}
