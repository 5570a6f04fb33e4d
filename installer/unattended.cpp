// The unattended mode: its front end of the installation road and its run.
#include "installer/unattended.h"

#include <string>

#include "deployment/init_system.h"
#include "installer/instance_lock.h"
#include "installer/startup.h"
#include "installer/unattended_uninstall.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "protocol/request.h"
#include "road/account_steps.h"
#include "road/install_road.h"
#include "state/install_info.h"
#include "state/params.h"
#include "state/shared_state.h"
#include "util/log.h"

namespace {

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

// Why a request failed: the transport's message when the server was not
// heard at all, else the server's own message.
std::string ServerMessage(long result) {
  if (result > 0) return TransportResultText(static_cast<int>(result));
  return szMsgError[0] ? std::string(szMsgError) : std::string("(no message from the server)");
}

// The proxy of the server's requests, "host:port" (never its credentials).
std::string ProxyText() {
  const ProxyEndpoint& e = StampedServer().node.proxy;
  return e.Set() ? e.Describe() : std::string("(none)");
}

// What standard error says for a login or registration (`request`) that
// failed with `status`: a request that no server answered (neither the node
// nor the central node reached, or none answered within the wait; a busy or
// failing server named as such), one the proxy did not let through, or a
// refusal with the server's message.
std::string AccountFailureText(const char* request, UnattendedStatus status, long result) {
  if (status == kUaServerNoAnswer) {
    std::string text = std::string("the DIRoverizo server did not answer the ") + request +
                       " (node " + (szNode ? szNode : "") + ", central node " +
                       (szCentralNode ? szCentralNode : "") + ")";
    if (result == DL_SERVER_BUSY) text += std::string(": ") + TransportResultText(DL_SERVER_BUSY);
    return text;
  }
  if (status == kUaProxyRefused)
    return std::string("the ") + request + " did not get through the proxy " + ProxyText() + ": " +
           ServerMessage(result);
  Log("Unattended %s refused", request);
  return std::string(request) + " refused: " + ServerMessage(result);
}

// The texts of the installation's places and of SELinux.
std::string ReadOnlyPlaceText(const std::string& place) {
  return place + " is read-only on this computer (or cannot take new files): DIRoverizo "
         "cannot be installed here. Nothing was changed and nothing was sent";
}
const char kLabelFailedText[] =
    "SELinux enforces on this computer and the service program could not be labelled so that "
    "the init system may start it (semanage, restorecon or chcon failed; see the install log): "
    "the service was not started";

// What standard error says for a failed outcome with `status`.
std::string FailureText(const InstallOutcome& outcome, UnattendedStatus status) {
  switch (outcome.end) {
    case InstallEnd::kNoServer:
      return "the connection node is unknown (no server address in this installer)";
    case InstallEnd::kNoInitSystem:
      return "no init system that starts services at boot was found (systemd, OpenRC, "
             "update-rc.d or chkconfig): nothing installed";
    case InstallEnd::kReadOnlyPlace:
      return ReadOnlyPlaceText(outcome.readOnlyPlace);
    case InstallEnd::kEarlierKept:
      return "a previous version of DIRoverizo is installed; --replace removes it";
    case InstallEnd::kLeftUnregistered:
    case InstallEnd::kLoginFailed:
      return AccountFailureText("login", status, outcome.requestResult);
    case InstallEnd::kRegistrationFailed:
      return AccountFailureText("registration", status, outcome.requestResult);
    case InstallEnd::kDeploymentRan:
      break;
  }
  switch (outcome.deployed) {
    case kDeployOk:
    case kDeployDownloadFailed:
      if (outcome.packageResult != DL_OK)
        return std::string("the service could not be downloaded: ") +
               TransportResultText(outcome.packageResult);
      return "the service could not be downloaded or unpacked";
    case kDeploySettingsFailed:
      return "the settings file /root/KVO/com.kvo.connect.service could not be written";
    case kDeployLabelFailed:
      return kLabelFailedText;
    case kDeployStartFailed:
      break;
  }
  return "the service could not be registered with the init system or did not start";
}

// Keeps the package request's result for the exit status.
class PackageResult : public DeployObserver {
 public:
  void StepStarted(DeployStep) override {}
  void BytesReceived(long) override {}
  void DownloadFinished(int result) override { m_result = result; }
  int result() const { return m_result; }

 private:
  int m_result = DL_OK;
};

// The road's front end: the options' answers, the steps printed on `out`,
// the failure on `err`, and the outcome's status.
class UnattendedFrontEnd : public InstallFrontEnd {
 public:
  UnattendedFrontEnd(bool replace, const AccountCredentials& credentials, FILE* out, FILE* err)
      : m_replace(replace), m_credentials(credentials), m_out(out), m_err(err) {}

  int status() const { return m_status; }

  void Prepared() override {
    Step(m_out, "Server: %s", szNode ? szNode : "");
    if (ProxyText() != "(none)") Step(m_out, "Proxy: %s", ProxyText().c_str());
  }
  EarlierChoice ChooseForEarlierInstallation() override {
    return m_replace ? EarlierChoice::kReplaceOnceRegistered : EarlierChoice::kKeepAndStop;
  }
  RegistrationEnd Register(unsigned waitPeriodMs) override {
    const RegistrationEnd end = LoginAndRegister(m_credentials, waitPeriodMs, *this);
    if (end == RegistrationEnd::kRegistered)
      Log("The unattended road registered the computer: installing into %s",
          PreparedInstallationFolder().c_str());
    return end;
  }
  void LoggingIn(const std::string& user) override { Step(m_out, "Logging in as %s", user.c_str()); }
  void RegisteringComputer(const std::string& computer) override {
    Step(m_out, "Registering this computer as %s", computer.c_str());
  }
  void RemovingEarlierInstallation() override {
    Step(m_out, "Removing the previous installation");
  }
  DeployReport Deploy(BackgroundDeployment::Job job, unsigned waitPeriodMs) override {
    Step(m_out, "Downloading and unpacking the service");
    PackageResult package;
    DeployReport report;
    report.result = job(waitPeriodMs, &package);
    report.packageResult = package.result();
    Log("The unattended road's deployment ends: %s", DeployResultName(report.result));
    return report;
  }
  void Finished(const InstallOutcome& outcome) override {
    const UnattendedStatus status = UnattendedStatusOf(outcome);
    if (status != kUaOk) {
      m_status = Fail(m_err, status, FailureText(outcome, status));
      return;
    }
    Step(m_out, "Settings written, service registered with %s and started",
         InitSystemName(installInfo.initSystem));
    Step(m_out, "Installation finished");
    m_status = kUaOk;
  }

 private:
  bool m_replace;
  AccountCredentials m_credentials;
  FILE* m_out;
  FILE* m_err;
  int m_status = kUaOk;
};

// Wipes the passwords of the run on every way out of RunUnattended, also
// where the road stops before a password was used.
class PasswordsWipedAtEnd {
 public:
  PasswordsWipedAtEnd(std::string* account, std::string* computer)
      : m_account(account), m_computer(computer) {}
  ~PasswordsWipedAtEnd() {
    WipeString(m_account);
    WipeString(m_computer);
  }
  PasswordsWipedAtEnd(const PasswordsWipedAtEnd&) = delete;
  PasswordsWipedAtEnd& operator=(const PasswordsWipedAtEnd&) = delete;

 private:
  std::string* m_account;
  std::string* m_computer;
};

// Reads one password file and checks its length; `what` names it ("account",
// "computer"). A status other than kUaOk has been reported on `err`.
int ReadCheckedPassword(const std::string& path, const char* what, FILE* in, FILE* err,
                        std::string* password) {
  std::string error, warning;
  if (!ReadPassword(path, in, password, &error, &warning)) return Fail(err, kUaBadOptions, error);
  if (!warning.empty()) std::fprintf(err, "diroverizo-setup: warning: %s\n", warning.c_str());
  if (password->size() < kMinPasswordChars) {
    WipeString(password);
    return Fail(err, kUaBadOptions,
                std::string("the ") + what + " password is shorter than 6 characters");
  }
  return kUaOk;
}

// The passwords, before anything is changed or sent; on a failure both are
// wiped.
int ReadPasswords(const UnattendedOptions& o, FILE* in, FILE* err, std::string* password,
                  std::string* computerPassword) {
  int status = ReadCheckedPassword(o.passwordFile, "account", in, err, password);
  if (status == kUaOk && !o.computerPasswordFile.empty())
    status = ReadCheckedPassword(o.computerPasswordFile, "computer", in, err, computerPassword);
  if (status != kUaOk) {
    WipeString(password);
    WipeString(computerPassword);
  }
  std::fflush(err);
  return status;
}

}  // namespace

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

  std::string password, computerPassword;
  PasswordsWipedAtEnd wipedAtEnd(&password, &computerPassword);
  const int read = ReadPasswords(o, in, err, &password, &computerPassword);
  if (read != kUaOk) return read;

  AccountCredentials credentials;
  credentials.user = o.user;
  credentials.password = &password;
  credentials.computer = o.computer;
  credentials.computerPassword = o.computerPasswordFile.empty() ? nullptr : &computerPassword;
  UnattendedFrontEnd frontEnd(o.replace, credentials, out, err);
  RunInstallRoad({argc, argv, params, waitPeriodMs}, frontEnd);
  return frontEnd.status();
}
