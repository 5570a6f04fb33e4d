// The wizard and the outcome page as the installation road's front end.
#include "installer/wizard_front_end.h"

#include "gui/alerts.h"
#include "gui/outcome_page.h"
#include "gui/page_codes.h"
#include "gui/pages_install.h"
#include "gui/wizard_state.h"
#include "road/install_road.h"
#include "state/install_info.h"
#include "util/log.h"

void WizardFrontEnd::StartWindow() {
  if (m_started) return;
  m_started = true;
  StartWizardWindow(m_argc, m_argv);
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

RegistrationEnd WizardFrontEnd::Register(const StampedServer& server, unsigned,
                                         RegisteredAccount* account, RequestResult*) {
  // (The account pages run their requests with the transport's default wait.)
  StartWindow();
  // The pages' requests go to the road's server; what they keep comes back.
  wizardServer = server;
  wizardAccount = NewAccountDraft(server);
  const int code = RunWizard(kCodeWelcome);
  if (account) *account = wizardAccount.account;
  if (code == kCodeCancel) {
    Log("The wizard was left without finishing: nothing installed");
    return RegistrationEnd::kLeft;
  }
  Log("The wizard finished (code %d, %s): installing into %s", code, PageCodeName(code),
      kSettingsFolder);
  return RegistrationEnd::kRegistered;
}

DeployReport WizardFrontEnd::Deploy(BackgroundDeployment::Job job, unsigned waitPeriodMs) {
  DeployReport report;
  report.result = ShowDeploymentOutcome(job, waitPeriodMs);
  return report;
}

void WizardFrontEnd::Finished(const InstallOutcome& outcome) {
  if (outcome.end == InstallEnd::kNoServer)
    ShowAlertMessage(m_argc, m_argv, "The connection node is unknown.");
  if (outcome.end == InstallEnd::kNoInitSystem) ShowNoInitSystemMessage(m_argc, m_argv);
  if (outcome.end == InstallEnd::kReadOnlyPlace)
    ShowReadOnlyPlaceMessage(m_argc, m_argv, outcome.readOnlyPlace);
  if (outcome.end == InstallEnd::kDeploymentRan)
    Log("The installation road ends: deployment %s", DeployResultName(outcome.deployed));
}
