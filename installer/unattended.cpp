// The unattended mode: its front end of the installation road and its run.
#include "installer/unattended.h"

#include <string>

#include "deployment/init_system.h"
#include "deployment/service_manager.h"
#include "installer/download_line.h"
#include "installer/instance_lock.h"
#include "installer/said.h"
#include "installer/startup.h"
#include "installer/unattended_uninstall.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "protocol/request.h"
#include "road/account_steps.h"
#include "road/field_checks.h"
#include "road/install_road.h"
#include "state/installation_record.h"
#include "state/params.h"
#include "state/account_texts.h"
#include "util/installation_layout.h"
#include "util/log.h"

namespace {

// What the options give the login and the computer's pages. The passwords
// are RunUnattended's, wiped by the pages once copied.
struct UnattendedCredentials {
  std::string user;
  std::string* password = nullptr;
  std::string computer;
  std::string* computerPassword = nullptr;  // null: the account password is used
};

void Step(FILE* out, const std::string& text) {
  std::fputs(text.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

int Fail(FILE* err, int status, const Said& text) {
  std::fprintf(err, "diroverizo-setup: %s\n", text.shown.c_str());
  std::fflush(err);
  Log("Unattended installation failed (status %d, %s): %s", status, UnattendedStatusName(status),
      text.english.c_str());
  return status;
}

// The proxy of the server's requests, "host:port" (never its credentials),
// empty when they go straight to the server.
std::string ProxyUsed(const StampedServer& server) {
  const ProxyEndpoint& e = server.targets.node.proxy;
  return e.Set() ? e.Describe() : std::string();
}

// What standard error says for a login or registration that failed with
// `status` (the table of AccountFailureText, installer/unattended_status.h).
Said AccountFailureText(AccountRequestKind request, UnattendedStatus status, long result,
                        const std::string& serverMessage, const StampedServer& server,
                        Language language) {
  if ((status == kUaLoginRefused || status == kUaRegistrationRefused) && result <= 0)
    Log("Unattended %s refused", request == AccountRequestKind::kLogin ? "login" : "registration");
  AccountFailure failure;
  failure.request = request;
  failure.status = status;
  failure.requestResult = result;
  failure.serverMessage = serverMessage;
  failure.node = server.nodeHost;
  failure.centralNode = server.centralNodeHost;
  failure.proxy = ProxyUsed(server);
  return {AccountFailureText(failure), AccountFailureText(failure, language)};
}

// The texts of the installation's places and of SELinux.
const char kReadOnlyPlaceFormat[] =
    N_("%s is read-only on this computer (or cannot take new files): DIRoverizo cannot be "
       "installed here. Nothing was changed and nothing was sent");
const char kLabelFailedText[] =
    N_("SELinux enforces on this computer and the service program could not be labelled so "
       "that the init system may start it (semanage, restorecon or chcon failed; see the "
       "install log): the service was not started");

// The init systems of the table (deployment/service_manager.h), in its
// order, as a list in `language`: "systemd, OpenRC, update-rc.d or
// chkconfig".
std::string InitSystemList(Language language) {
  std::string list;
  const ServiceManagerTable rows = ServiceManagers();
  for (std::size_t i = 0; i < rows.count; ++i) {
    const char* name = rows.rows[i]->shownName;
    if (i == 0)
      list = name;
    else if (i + 1 < rows.count)
      list = FormatText(language, "%s, %s", list.c_str(), name);
    else
      list = FormatText(language, "%s or %s", list.c_str(), name);
  }
  return list;
}

Said NoInitSystemText(Language language) {
  const char* format =
      N_("no init system that starts services at boot was found (%s): nothing installed");
  return {FormatText(Language::kEnglish, format, InitSystemList(Language::kEnglish).c_str()),
          FormatText(language, format, InitSystemList(language).c_str())};
}

// What standard error says for a failed outcome with `status`.
// `server`: the stamped server the road prepared (empty before it did).
Said FailureText(const InstallOutcome& outcome, UnattendedStatus status,
                 const StampedServer& server, Language language) {
  switch (outcome.end) {
    case InstallEnd::kNoServer:
      return Say(language, "the connection node is unknown (no server address in this installer)");
    case InstallEnd::kNoInitSystem:
      return NoInitSystemText(language);
    case InstallEnd::kReadOnlyPlace:
      return Say(language, kReadOnlyPlaceFormat, outcome.readOnlyPlace.c_str());
    case InstallEnd::kEarlierKept:
      return Say(language, "a previous version of DIRoverizo is installed; --replace removes it");
    case InstallEnd::kLeftUnregistered:
    case InstallEnd::kLoginFailed:
      return AccountFailureText(AccountRequestKind::kLogin, status, outcome.requestResult,
                                outcome.serverMessage, server, language);
    case InstallEnd::kRegistrationFailed:
      return AccountFailureText(AccountRequestKind::kRegistration, status, outcome.requestResult,
                                outcome.serverMessage, server, language);
    case InstallEnd::kDeploymentRan:
      break;
  }
  switch (outcome.deployed) {
    case kDeployOk:
    case kDeployDownloadFailed:
      if (outcome.packageResult != DL_OK)
        return Say(language, "the service could not be downloaded: %s",
                   TransportResultText(outcome.packageResult));
      return Say(language, "the service could not be downloaded or unpacked");
    case kDeploySettingsFailed:
      return Say(language, "the settings file %s could not be written",
                 kStandardLayout.settingsPath);
    case kDeployLabelFailed:
      return Say(language, kLabelFailedText);
    case kDeployStartFailed:
      break;
  }
  return Say(language, "the service could not be registered with the init system or did not start");
}

// The road's front end: the options' answers, the steps printed on `out`,
// the failure on `err`, and the outcome's status.
class UnattendedFrontEnd : public InstallFrontEnd {
 public:
  UnattendedFrontEnd(bool replace, const UnattendedCredentials& credentials, FILE* out, FILE* err,
                     Language language)
      : m_replace(replace), m_credentials(credentials), m_out(out), m_err(err),
        m_language(language) {}

  int status() const { return m_status; }

  void Prepared(const StampedServer& server) override {
    m_server = server;
    Step(m_out, FormatText(m_language, "Server: %s", server.nodeHost.c_str()));
    if (!ProxyUsed(server).empty())
      Step(m_out, FormatText(m_language, "Proxy: %s", ProxyUsed(server).c_str()));
  }
  EarlierChoice ChooseForEarlierInstallation() override {
    return m_replace ? EarlierChoice::kReplaceOnceRegistered : EarlierChoice::kKeepAndStop;
  }
  // Registered: the road goes on to the deployment (no page to pass).
  StepAnswer AskFinish() override {
    Log("The unattended road registered the computer: installing into %s",
        kSettingsFolder);
    return StepAnswer::kNext;
  }
  // The options answer the login page once (the account password is wiped
  // here once copied); a page asked again, after a refusal of the field
  // checks, is left. No new account.
  CredentialsAnswer AskCredentials() override {
    CredentialsAnswer page;
    if (m_loginAsked) return page;
    m_loginAsked = true;
    page.answer = StepAnswer::kNext;
    page.user = m_credentials.user;
    page.password = *m_credentials.password;
    WipeString(m_credentials.password);
    return page;
  }
  // The computer's name and its own password (the account's without
  // --computer-password-file), confirmed by itself.
  ComputerAnswer AskComputer() override {
    ComputerAnswer page;
    if (m_computerAsked) return page;
    m_computerAsked = true;
    page.answer = StepAnswer::kNext;
    page.name = m_credentials.computer;
    std::string* own = m_credentials.computerPassword;
    page.ownPassword = own != nullptr;
    if (own) {
      page.password = *own;
      page.confirm = *own;
      WipeString(own);
    }
    return page;
  }
  void ShowFieldProblem(RegistrationStep step, FieldCheck check) override {
    Log("Unattended %s refused by the field checks (%s)",
        step == RegistrationStep::kComputer ? "registration" : "login", FieldCheckName(check));
  }
  void LoggingIn(const std::string& user) override {
    Step(m_out, FormatText(m_language, "Logging in as %s", user.c_str()));
  }
  void RegisteringComputer(const std::string& computer) override {
    Step(m_out, FormatText(m_language, "Registering this computer as %s", computer.c_str()));
  }
  void RemovingEarlierInstallation() override {
    Step(m_out, Translate(m_language, "Removing the previous installation"));
  }
  DeployReport Deploy(BackgroundDeployment::Job job, unsigned waitPeriodMs) override {
    Step(m_out, Translate(m_language, "Downloading and unpacking the service"));
    // Keeps the package request's result for the exit status, and shows
    // the download on a terminal.
    DownloadLine package(m_out, m_language);
    DeployReport report;
    report.result = job(waitPeriodMs, &package);
    report.packageResult = package.result();
    Log("The unattended road's deployment ends: %s", DeployResultName(report.result));
    return report;
  }
  void Finished(const InstallOutcome& outcome) override {
    const UnattendedStatus status = UnattendedStatusOf(outcome);
    if (status != kUaOk) {
      m_status = Fail(m_err, status, FailureText(outcome, status, m_server, m_language));
      return;
    }
    Step(m_out, FormatText(m_language, "Settings written, service registered with %s and started",
                           InitSystemName(outcome.initSystem)));
    Step(m_out, Translate(m_language, "Installation finished"));
    m_status = kUaOk;
  }

 private:
  bool m_replace;
  UnattendedCredentials m_credentials;
  bool m_loginAsked = false;
  bool m_computerAsked = false;
  FILE* m_out;
  FILE* m_err;
  Language m_language;
  StampedServer m_server;  // as the road prepared it (Prepared)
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
int ReadCheckedPassword(const std::string& path, bool computer, FILE* in, FILE* err,
                        std::string* password, Language language) {
  std::string error, warning;
  if (!ReadPassword(path, in, password, &error, &warning))
    return Fail(err, kUaBadOptions, {error, error});
  if (!warning.empty())
    std::fprintf(err, "diroverizo-setup: %s\n",
                 FormatText(language, "warning: %s", warning.c_str()).c_str());
  // The minimum of the road's field checks, as the wizard's pages ask it.
  if (CheckField(computer ? FormField::kComputerPassword : FormField::kAccountPassword, *password) ==
      FieldCheck::kPasswordShort) {
    WipeString(password);
    return Fail(err, kUaBadOptions,
                computer ? Say(language, "the computer password is shorter than 6 characters")
                         : Say(language, "the account password is shorter than 6 characters"));
  }
  return kUaOk;
}

// The passwords, before anything is changed or sent; on a failure both are
// wiped.
int ReadPasswords(const UnattendedOptions& o, FILE* in, FILE* err, std::string* password,
                  std::string* computerPassword, Language language) {
  int status = ReadCheckedPassword(o.passwordFile, false, in, err, password, language);
  if (status == kUaOk && !o.computerPasswordFile.empty())
    status = ReadCheckedPassword(o.computerPasswordFile, true, in, err, computerPassword, language);
  if (status != kUaOk) {
    WipeString(password);
    WipeString(computerPassword);
  }
  std::fflush(err);
  return status;
}

}  // namespace

int RunUnattended(const UnattendedOptions& o, int argc, char** argv, const char* params,
                  unsigned waitPeriodMs, FILE* in, FILE* out, FILE* err, Language language,
                  const ProxySetting& proxy) {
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
  if (o.uninstall)
    return RunUnattendedUninstall(argc, argv, params, waitPeriodMs, out, err, language, proxy);
  Log("Unattended installation started");
  if (!o.acceptLicense)
    return Fail(err, kUaLicense, Say(language, "the license is not accepted (--accept-license)"));
  if (!IsRoot()) return Fail(err, kUaNotRoot, Say(language, "the installation must run as root"));
  InstanceLockHold lock;  // held until the run ends
  if (TakeInstanceLock(&lock) == kLockBusy)
    return Fail(err, kUaAnotherInstallation,
                Say(language, "another installation of DIRoverizo is running: nothing changed"));

  std::string password, computerPassword;
  PasswordsWipedAtEnd wipedAtEnd(&password, &computerPassword);
  const int read = ReadPasswords(o, in, err, &password, &computerPassword, language);
  if (read != kUaOk) return read;

  UnattendedCredentials credentials;
  credentials.user = o.user;
  credentials.password = &password;
  credentials.computer = o.computer;
  credentials.computerPassword = o.computerPasswordFile.empty() ? nullptr : &computerPassword;
  UnattendedFrontEnd frontEnd(o.replace, credentials, out, err, language);
  RunInstallRoad({argc, argv, params, waitPeriodMs, proxy}, frontEnd);
  return frontEnd.status();
}
