// The unattended installation road.
#include "installer/unattended.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "deployment/deployment.h"
#include "deployment/removal.h"
#include "installer/instance_lock.h"
#include "road/account_steps.h"
#include "road/install_road.h"
#include "installer/startup.h"
#include "installer/uninstall_road.h"
#include "state/install_info.h"
#include "state/params.h"
#include "state/shared_state.h"
#include "net/download.h"
#include "net/proxy_setting.h"
#include "net/transport_result.h"
#include "protocol/request.h"
#include "util/log.h"
#include "util/strings.h"

const char kInstallerVersion[] = "1.0";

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

void Step(FILE* out, const char* fmt, const char* arg = "") {
  std::fprintf(out, fmt, arg);
  std::fputc('\n', out);
  std::fflush(out);
}

int Fail(FILE* err, int status, const std::string& text) {
  std::fprintf(err, "diroverizo-setup: %s\n", text.c_str());
  std::fflush(err);
  Log("Unattended installation failed (status %d, %s): %s", status, UnattendedStatusName(status),
      text.c_str());
  return status;
}

// The server's message, when the last request left one.
// Why a request failed: the transport's message when the server was not
// heard at all, else the server's own message.
std::string ServerMessage() {
  if (lLastErrorCode > 0) return TransportResultText(lLastErrorCode);
  return szMsgError[0] ? std::string(szMsgError) : std::string("(no message from the server)");
}

// The proxy of the server's requests, "host:port" (never its credentials).
std::string ProxyText() {
  const ProxyEndpoint& e = StampedServer().node.proxy;
  return e.Set() ? e.Describe() : std::string("(none)");
}

// A request that no server answered: neither the node nor the central node
// could be reached, or none answered within the wait. Nothing was refused.
int FailNoAnswer(FILE* err, const char* request) {
  std::string text = std::string("the DIRoverizo server did not answer the ") + request +
                     " (node " + (szNode ? szNode : "") + ", central node " +
                     (szCentralNode ? szCentralNode : "") + ")";
  // A server that is busy or failing is named as such.
  if (lLastErrorCode == DL_SERVER_BUSY) text += std::string(": ") + TransportResultText(lLastErrorCode);
  return Fail(err, kUaServerNoAnswer, text);
}

// The login or the registration (`request`) failed: with the status of the
// transport's failure when it has one of its own, else as unanswered when no
// server answered, else as refused (`refused`) with the server's message.
int FailAccountRequest(FILE* err, const char* request, UnattendedStatus refused) {
  const UnattendedStatus status = TransportFailureStatus(lLastErrorCode, refused);
  if (status == refused && IsNoAnswerCode(lLastErrorCode)) return FailNoAnswer(err, request);
  if (status == kUaProxyRefused)
    return Fail(err, status, std::string("the ") + request + " did not get through the proxy " +
                                 ProxyText() + ": " + ServerMessage());
  Log("Unattended %s refused", request);
  return Fail(err, status, std::string(request) + " refused: " + ServerMessage());
}

// Keeps the package request's result for the exit status.
class DownloadResult : public DeployObserver {
 public:
  void StepStarted(DeployStep) override {}
  void BytesReceived(long) override {}
  void DownloadFinished(int result) override { m_result = result; }
  int result() const { return m_result; }

 private:
  int m_result = 0;
};

void Wipe(std::string* s) {
  for (char& c : *s) c = '\0';
  s->clear();
}

// Wipes the passwords of the run on every way out of RunUnattended, also
// where the road stops before a password was used.
class PasswordsWipedAtEnd {
 public:
  PasswordsWipedAtEnd(std::string* account, std::string* computer)
      : m_account(account), m_computer(computer) {}
  ~PasswordsWipedAtEnd() {
    Wipe(m_account);
    Wipe(m_computer);
  }
  PasswordsWipedAtEnd(const PasswordsWipedAtEnd&) = delete;
  PasswordsWipedAtEnd& operator=(const PasswordsWipedAtEnd&) = delete;

 private:
  std::string* m_account;
  std::string* m_computer;
};

}  // namespace

const char* UnattendedUsage() {
  return "Usage: diroverizo-setup [X toolkit options]\n"
         "       diroverizo-setup --unattended --accept-license --user NAME\n"
         "                        --password-file FILE --computer NAME\n"
         "                        [--computer-password-file FILE] [--replace]\n"
         "                        [--proxy URL]\n"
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
         "  --proxy URL                   the HTTP proxy http://[user[:password]@]host[:port]\n"
         "                                when https_proxy/http_proxy do not name one\n"
         "  --uninstall                   remove DIRoverizo from this computer and tell the\n"
         "                                server (with --unattended: without a window)\n"
         "Passwords are never taken from the command line; one trailing line break is\n"
         "removed. Exit statuses: 0 installed, 2 bad options, 3 not root, 4 no server\n"
         "address, 5 license not accepted, 6 earlier installation without --replace,\n"
         "7 login refused, 8 registration refused, 9 download failed, 10 settings not\n"
         "written, 12 service not registered or not started,\n"
         "13 the server did not answer, 14 the server's identity could not be verified,\n"
         "15 no secure connection to the server, 16 package digest mismatch, 17 another\n"
         "installation is running (nothing changed), 18 the proxy could not be reached or\n"
         "refused the request, 19 no init system that starts services at boot (nothing\n"
         "changed). With --uninstall: 0 removed, 3 not root, 17 another installation is\n"
         "running, 20 nothing installed, 21 removed but the server could not be told,\n"
         "22 parts could not be removed; its log is /var/log/diroverizo_uninstall.log.\n";
}

const char* UnattendedStatusName(int status) {
  static const struct {
    int status;
    const char* name;
  } kNames[] = {
      {kUaOk, "ok"},
      {kUaBadOptions, "bad options"},
      {kUaNotRoot, "not root"},
      {kUaNoServer, "no server address"},
      {kUaLicense, "license not accepted"},
      {kUaPrevious, "earlier installation without --replace"},
      {kUaLoginRefused, "login refused"},
      {kUaRegistrationRefused, "registration refused"},
      {kUaDownloadFailed, "download failed"},
      {kUaSettingsFailed, "settings not written"},
      {kUaBadHome, "home folder not absolute"},
      {kUaStartFailed, "service not started"},
      {kUaServerNoAnswer, "no answer from the server"},
      {kUaUntrusted, "server identity not verified"},
      {kUaTlsFailed, "no secure connection"},
      {kUaDigestMismatch, "package digest mismatch"},
      {kUaAnotherInstallation, "another installation running"},
      {kUaProxyRefused, "proxy refused"},
      {kUaNoInitSystem, "no init system"},
      {kUaNothingInstalled, "nothing installed"},
      {kUaNoticeFailed, "server not told"},
      {kUaRemovalIncomplete, "removal incomplete"},
  };
  for (const auto& entry : kNames)
    if (entry.status == status) return entry.name;
  return "unknown status";
}

UnattendedStatus TransportFailureStatus(int result, UnattendedStatus otherwise) {
  switch (result) {
    case DL_UNTRUSTED:
    case DL_NO_CA_STORE:
      return kUaUntrusted;
    case DL_TLS_FAILED:
      return kUaTlsFailed;
    case DL_DIGEST_MISMATCH:
      return kUaDigestMismatch;
    case DL_PROXY_REFUSED:
      return kUaProxyRefused;
    default:
      return otherwise;
  }
}

OptionsKind ParseUnattendedOptions(int argc, char** argv, UnattendedOptions* o,
                                   std::string* error) {
  static const char* const kNames[] = {"--unattended", "--accept-license", "--user",
                                       "--password-file", "--computer",
                                       "--computer-password-file", "--replace", "--help",
                                       "--version", "--proxy", "--uninstall"};
  bool ours = false;
  for (int i = 1; i < argc && argv[i]; ++i) {
    for (const char* name : kNames) {
      const char* v;
      if (IsOption(argv[i], name, &v)) ours = true;
    }
  }
  if (!ours) return kOptionsNone;

  *o = UnattendedOptions();
  struct Valued {
    const char* name;
    std::string* value;
  } const valued[] = {{"--user", &o->user},
                      {"--password-file", &o->passwordFile},
                      {"--computer", &o->computer},
                      {"--computer-password-file", &o->computerPasswordFile},
                      {"--proxy", &o->proxy}};
  struct Flag {
    const char* name;
    bool* value;
  } const flags[] = {{"--unattended", &o->unattended}, {"--accept-license", &o->acceptLicense},
                     {"--replace", &o->replace},       {"--help", &o->help},
                     {"--version", &o->version},       {"--uninstall", &o->uninstall}};
  bool seen[sizeof valued / sizeof valued[0]] = {};

  for (int i = 1; i < argc && argv[i]; ++i) {
    const char* arg = argv[i];
    bool taken = false;
    for (const Flag& f : flags) {
      const char* v;
      if (std::strcmp(arg, f.name) != 0 && !(IsOption(arg, f.name, &v) && v)) continue;
      if (std::strcmp(arg, f.name) != 0) {
        *error = std::string(f.name) + " takes no value";
        return kOptionsInvalid;
      }
      if (*f.value) {
        *error = std::string(f.name) + " is given twice";
        return kOptionsInvalid;
      }
      *f.value = true;
      taken = true;
      break;
    }
    for (size_t k = 0; !taken && k < sizeof valued / sizeof valued[0]; ++k) {
      const char* v = nullptr;
      if (!IsOption(arg, valued[k].name, &v)) continue;
      if (seen[k]) {
        *error = std::string(valued[k].name) + " is given twice";
        return kOptionsInvalid;
      }
      if (!v) {
        if (i + 1 >= argc || !argv[i + 1]) {
          *error = std::string(valued[k].name) + " needs a value";
          return kOptionsInvalid;
        }
        v = argv[++i];
      }
      *valued[k].value = v;
      seen[k] = true;
      taken = true;
    }
    if (!taken) {
      if (StartsWith(arg, "--password") || StartsWith(arg, "--computer-password")) {
        *error = "passwords are read from files only: " + std::string(arg) + " is not an option";
      } else {
        *error = "unknown argument " + std::string(arg);
      }
      return kOptionsInvalid;
    }
  }

  if (o->help || o->version) return kOptionsOk;
  if (o->uninstall) {
    if (o->acceptLicense || o->replace || seen[0] || seen[1] || seen[2] || seen[3]) {
      *error = "--uninstall takes no installation options";
      return kOptionsInvalid;
    }
    return kOptionsOk;
  }
  if (!o->unattended) {
    *error = "these options need --unattended";
    return kOptionsInvalid;
  }
  if (o->user.empty()) {
    *error = "--user is missing or empty";
    return kOptionsInvalid;
  }
  if (o->user.size() > kMaxLoginChars) {
    *error = "the user name is longer than 24 characters";
    return kOptionsInvalid;
  }
  if (o->passwordFile.empty()) {
    *error = "--password-file is missing or empty";
    return kOptionsInvalid;
  }
  if (o->computer.empty()) {
    *error = "--computer is missing or empty";
    return kOptionsInvalid;
  }
  if (o->computer.size() > kMaxLargeChars) {
    *error = "the computer name is longer than 1023 characters";
    return kOptionsInvalid;
  }
  ProxyEndpoint proxy;
  if (seen[4] && !ParseProxyUrl(o->proxy, &proxy)) {
    // (The value itself may carry a password: it is not repeated.)
    *error = "--proxy takes a proxy URL: http://[user[:password]@]host[:port]";
    return kOptionsInvalid;
  }
  if (seen[3] && o->computerPasswordFile.empty()) {
    *error = "--computer-password-file is empty";
    return kOptionsInvalid;
  }
  if (o->passwordFile == "-" && o->computerPasswordFile == "-") {
    *error = "only one password can come from standard input";
    return kOptionsInvalid;
  }
  return kOptionsOk;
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
    Wipe(password);
    *error = "cannot read " + where;
    return false;
  }
  if (!password->empty() && password->back() == '\n') {
    password->pop_back();
    if (!password->empty() && password->back() == '\r') password->pop_back();
  }
  if (tooLong || password->size() > kMaxLargeChars) {
    Wipe(password);
    *error = "the password in " + where + " is longer than 1023 characters";
    return false;
  }
  if (password->empty()) {
    *error = "the password in " + where + " is empty";
    return false;
  }
  if (password->find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
    Wipe(password);
    *error = "the password in " + where + " holds a line break or NUL inside";
    return false;
  }
  return true;
}

int RunUnattended(const UnattendedOptions& o, int argc, char** argv, const char* params,
                  unsigned waitPeriodMs, FILE* in, FILE* out, FILE* err) {
  if (o.help) {
    std::fputs(UnattendedUsage(), out);
    std::fflush(out);
    return kUaOk;
  }
  if (o.version) {
    std::fprintf(out, "diroverizo-setup %s\n", kInstallerVersion);
    std::fflush(out);
    return kUaOk;
  }
  if (o.uninstall) return RunUnattendedUninstall(argc, argv, params, waitPeriodMs, out, err);
  Log("Unattended installation started");
  if (!o.acceptLicense) return Fail(err, kUaLicense, "the license is not accepted (--accept-license)");
  if (!IsRoot()) return Fail(err, kUaNotRoot, "the installation must run as root");
  if (TakeInstanceLock() == kLockBusy)
    return Fail(err, kUaAnotherInstallation,
                "another installation of DIRoverizo is running: nothing changed");

  // The passwords, before anything is changed or sent.
  std::string password, computerPassword, error, warning;
  PasswordsWipedAtEnd wipedAtEnd(&password, &computerPassword);
  if (!ReadPassword(o.passwordFile, in, &password, &error, &warning))
    return Fail(err, kUaBadOptions, error);
  if (!warning.empty()) std::fprintf(err, "diroverizo-setup: warning: %s\n", warning.c_str());
  if (password.size() < kMinPasswordChars) {
    Wipe(&password);
    return Fail(err, kUaBadOptions, "the account password is shorter than 6 characters");
  }
  const bool ownComputerPassword = !o.computerPasswordFile.empty();
  if (ownComputerPassword) {
    if (!ReadPassword(o.computerPasswordFile, in, &computerPassword, &error, &warning)) {
      Wipe(&password);
      return Fail(err, kUaBadOptions, error);
    }
    if (!warning.empty()) std::fprintf(err, "diroverizo-setup: warning: %s\n", warning.c_str());
    if (computerPassword.size() < kMinPasswordChars) {
      Wipe(&password);
      Wipe(&computerPassword);
      return Fail(err, kUaBadOptions, "the computer password is shorter than 6 characters");
    }
  }
  std::fflush(err);

  switch (PrepareInstallation(argc, argv, params)) {
    case kPrepareOk:
      break;
    case kPrepareNoInitSystem:
      return Fail(err, kUaNoInitSystem,
                  "no init system that starts services at boot was found (systemd, OpenRC, "
                  "update-rc.d or chkconfig): nothing installed");
    case kPrepareNoServer:
      return Fail(err, kUaNoServer, "the connection node is unknown (no server address in this installer)");
  }
  Step(out, "Server: %s", szNode ? szNode : "");
  if (ProxyText() != "(none)") Step(out, "Proxy: %s", ProxyText().c_str());

  // An earlier installation is refused before anything is sent; with
  // --replace it is removed only once the new computer is registered, so a
  // wrong password or a refused registration leaves it working.
  const bool earlier = ExistPreviousVersion();
  if (earlier && !o.replace)
    return Fail(err, kUaPrevious,
                "a previous version of DIRoverizo is installed; --replace removes it");

  // The login.
  Step(out, "Logging in as %s", o.user.c_str());
  const bool loggedIn = LoginUser(o.user.c_str(), password.c_str(), waitPeriodMs);
  Wipe(&password);
  if (!loggedIn) return FailAccountRequest(err, "login", kUaLoginRefused);

  // The computer's registration.
  Step(out, "Registering this computer as %s", o.computer.c_str());
  const bool registered = RegisterComputer(
      o.computer.c_str(), ownComputerPassword ? computerPassword.c_str() : nullptr, waitPeriodMs);
  Wipe(&computerPassword);
  if (!registered) return FailAccountRequest(err, "registration", kUaRegistrationRefused);
  Log("The unattended road registered the computer: installing into %s",
      PreparedInstallationFolder().c_str());

  // The deployment, as after the wizard's Finish: the earlier installation
  // goes only now that the new computer is registered.
  RestoreFixedFields();
  if (earlier) {
    Step(out, "Removing the previous installation");
    ChooseEarlierInstallationRemoval(PreparedInstallationFolder().c_str());
  }
  Step(out, "Downloading and unpacking the service");
  DownloadResult download;
  const DeployResult deployed = ReplaceAndDeploy(waitPeriodMs, &download);
  Log("The unattended road's deployment ends: %s", DeployResultName(deployed));
  switch (deployed) {
    case kDeployOk:
      break;
    case kDeployDownloadFailed:
      if (download.result() != DL_OK)
        return Fail(err, TransportFailureStatus(download.result(), kUaDownloadFailed),
                    std::string("the service could not be downloaded: ") +
                        TransportResultText(download.result()));
      return Fail(err, kUaDownloadFailed, "the service could not be downloaded or unpacked");
    case kDeploySettingsFailed:
      return Fail(err, kUaSettingsFailed, "the settings file /root/KVO/com.kvo.connect.service could not be written");
    case kDeployStartFailed:
      return Fail(err, kUaStartFailed,
                  "the service could not be registered with the init system or did not start");
  }
  Step(out, "Settings written, service registered with %s and started",
       InitSystemName(installInfo.initSystem));
  Step(out, "Installation finished");
  return kUaOk;
}
