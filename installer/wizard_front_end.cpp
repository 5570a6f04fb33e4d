// The wizard's pages and the outcome page as the installation road's front
// end.
#include "installer/wizard_front_end.h"

#include <utility>

#include "gui/alerts.h"
#include "gui/base_win.h"
#include "gui/busy_page.h"
#include "gui/outcome_page.h"
#include "gui/page_codes.h"
#include "gui/pages_fields.h"
#include "gui/pages_install.h"
#include "gui/wizard.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "protocol/request.h"
#include "protocol/request_code.h"
#include "road/account_steps.h"  // WipeString
#include "road/background_request.h"
#include "road/install_road.h"
#include "util/log.h"
#include "util/system.h"

namespace {

// The alert of a value the field checks refused (the edit fields take no
// more than their field, so a text too long cannot come from a page).
const char* FieldProblemText(FieldCheck check) {
  switch (check) {
    case FieldCheck::kPasswordShort:
      return kMsgPasswordShort;
    case FieldCheck::kPasswordDiffers:
      return kMsgPasswordDiffers;
    case FieldCheck::kAccepted:
    case FieldCheck::kIncomplete:
    case FieldCheck::kTooLong:
      break;
  }
  return kMsgIncomplete;
}

// The alert of a request that was not accepted. A server that answered with
// something other than a refusal (an error status, an answer too large, an
// identity that could not be verified) is named as it is, never as a
// refused login; a server busy or failing says so; silence gets the usual
// message. A refusal of the login or of the personal data has its own
// words; the others show the server's message.
const char* RefusalText(RegistrationStep step, const RequestResult& result) {
  const int32_t code = result.Code();
  if (IsNoAnswerCode(code))
    return code == DL_SERVER_BUSY ? TransportResultText(code) : kMsgNoAnswer;
  if (code >= DL_HTTP_STATUS) return TransportResultText(code);
  if (step == RegistrationStep::kLogin) return kMsgLoginRefused;
  if (step == RegistrationStep::kNewAccount) return kMsgMailRefused;
  return result.serverMessage.empty() ? kMsgNoAnswer : result.serverMessage.c_str();
}

const char* VerdictName(const RequestEnd& end) {
  if (end.ok) return "accepted";
  return IsNoAnswerCode(end.code) ? "no answer" : "refused";
}

// Moves a page's password into an answer, wiping the page's copy.
std::string Handed(std::string* password) {
  std::string out = *password;
  WipeString(password);
  return out;
}

}  // namespace

void WizardFrontEnd::StartWindow() {
  if (m_started) return;
  m_started = true;
  StartWizardWindow(m_argc, m_argv);
  // The computer's name offered on Settings.
  char host[kHostNameSize] = {};
  GetHostName(host, sizeof host);
  m_computer.name = host;
}

StepAnswer WizardFrontEnd::AnswerOf(int code, int backCode) {
  if (code == kCodeCancel) return StepAnswer::kCancel;
  return code == backCode ? StepAnswer::kBack : StepAnswer::kNext;
}

void WizardFrontEnd::Prepared(const StampedServer& server) {
  m_packageProxy = server.targets.node.proxy;
}

EarlierChoice WizardFrontEnd::ChooseForEarlierInstallation() {
  StartWindow();
  const int code = PreviousVersionPage();
  if (code != kCodeRemove) {
    Log("Wizard ends with code %d (%s)", code, PageCodeName(code));
    Log("The wizard was left without finishing: nothing installed");
    return EarlierChoice::kKeepAndStop;
  }
  return EarlierChoice::kReplaceOnceRegistered;
}

StepAnswer WizardFrontEnd::AskWelcome() {
  StartWindow();
  m_pages.Release();
  return AnswerOf(WelcomePage(), kCodeNone);
}

StepAnswer WizardFrontEnd::AskLicense() {
  StartWindow();
  m_pages.Release();
  return AnswerOf(LicensePage(&m_licenseAccepted), kCodeWelcome);
}

CredentialsAnswer WizardFrontEnd::AskCredentials() {
  StartWindow();
  CredentialsAnswer page;
  const int code = m_pages.Login(&m_login);
  page.answer = AnswerOf(code, kCodeLicense);
  page.newAccount = code == kCodeNewAccount;
  if (code == kCodeSettings) {
    page.user = m_login.user;
    page.password = Handed(&m_login.password);
  }
  return page;
}

PersonalAnswer WizardFrontEnd::AskPersonalData() {
  StartWindow();
  PersonalAnswer page;
  PersonalFields typed;
  page.answer = AnswerOf(m_pages.NewAccount(&typed), kCodeLogin);
  page.person.name = typed.name;
  page.person.surname = typed.surname;
  page.person.company = typed.company;
  page.person.mail = typed.mail;
  page.person.telephone = typed.telephone;
  page.person.country = typed.country;
  page.person.countryCode = typed.countryCode;
  return page;
}

NewUserAnswer WizardFrontEnd::AskNewUser() {
  StartWindow();
  NewUserAnswer page;
  const int code = m_pages.NewUser(&m_newUser);
  page.answer = AnswerOf(code, kCodeNewAccount);
  if (page.answer == StepAnswer::kNext) {
    page.user = m_newUser.user;
    page.password = Handed(&m_newUser.password);
    page.confirm = Handed(&m_newUser.confirm);
  }
  return page;
}

ComputerAnswer WizardFrontEnd::AskComputer() {
  StartWindow();
  ComputerAnswer page;
  const int code = m_pages.Settings(&m_computer);
  page.answer = AnswerOf(code, kCodeLogin);
  if (page.answer == StepAnswer::kNext) {
    page.name = m_computer.name;
    page.ownPassword = !m_computer.useAccountPassword;
    page.password = Handed(&m_computer.password);
    page.confirm = Handed(&m_computer.confirm);
  }
  return page;
}

void WizardFrontEnd::ShowFieldProblem(RegistrationStep, FieldCheck check) {
  BaseWin::MessageBox(FieldProblemText(check));
}

StepAnswer WizardFrontEnd::ShowRefusal(RegistrationStep step, const RequestResult& result) {
  BaseWin::MessageBox(RefusalText(step, result));
  return StepAnswer::kNext;  // the page stays, to be changed or sent again
}

RequestRun WizardFrontEnd::RunRequest(const AccountJob& job) {
  RequestRun run;
  // The job owns its site and form: an abandoned job uses nothing of the
  // page's or of this object's.
  BackgroundRequest::Job background = [job] { return RequestEnd(job()); };
  BackgroundRequest runner;
  BaseWin* page = m_pages.Held();
  RequestEnd end;
  if (page == nullptr || !WindowUp() || !runner.Start(background)) {
    Log("The account request runs on the window's thread");
    end = background();
  } else if (!WaitWhileBusy(page, runner.NotifyFd(), [&runner, &end] { return runner.Poll(&end); })) {
    runner.Abandon();
    Log("Account request: cancelled");
    run.cancelled = true;
    return run;
  }
  Log("Account request: %s (code %s)", VerdictName(end), RequestCodeName(end.code));
  run.answer = std::move(end.answer);
  return run;
}

StepAnswer WizardFrontEnd::AskFinish() {
  StartWindow();
  m_pages.Release();
  const int code = FinishPage();
  if (code != kCodeFinished) return StepAnswer::kCancel;  // the window was closed
  Log("Wizard ends with code %d (%s)", code, PageCodeName(code));
  Log("The wizard finished (code %d, %s): installing into %s", code, PageCodeName(code),
      kSettingsFolder);
  return StepAnswer::kNext;
}

DeployReport WizardFrontEnd::Deploy(BackgroundDeployment::Job job, unsigned waitPeriodMs) {
  m_pages.Release();
  DeployReport report;
  report.result = ShowDeploymentOutcome(job, waitPeriodMs, m_packageProxy);
  return report;
}

void WizardFrontEnd::Finished(const InstallOutcome& outcome) {
  m_pages.Release();
  if (outcome.end == InstallEnd::kNoServer)
    ShowAlertMessage(m_argc, m_argv, "The connection node is unknown.");
  if (outcome.end == InstallEnd::kNoInitSystem) ShowNoInitSystemMessage(m_argc, m_argv);
  if (outcome.end == InstallEnd::kReadOnlyPlace)
    ShowReadOnlyPlaceMessage(m_argc, m_argv, outcome.readOnlyPlace);
  if (outcome.end == InstallEnd::kLeftUnregistered || outcome.end == InstallEnd::kLoginFailed ||
      outcome.end == InstallEnd::kRegistrationFailed) {
    Log("Wizard ends with code %d (%s)", kCodeCancel, PageCodeName(kCodeCancel));
    Log("The wizard was left without finishing: nothing installed");
  }
  if (outcome.end == InstallEnd::kDeploymentRan)
    Log("The installation road ends: deployment %s", DeployResultName(outcome.deployed));
}
