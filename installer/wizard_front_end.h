// The installer's window front end of the installation road
// (road/install_front_end.h): the wizard (gui/wizard.h), whose pages log in,
// register the computer and record the removal of an earlier installation
// (deployment/removal.h), the outcome page over the deployment
// (gui/outcome_page.h) and the no-init-system alert. Runs on the
// user-interface thread; argv must outlive the object.
#pragma once

#include "gui/wizard.h"
#include "road/install_front_end.h"

// The wizard's removal: ChooseEarlierInstallationRemoval and
// ForgetEarlierInstallationRemoval (deployment/removal.h).
const WizardRemoval& InstallerWizardRemoval();

class WizardFrontEnd : public InstallFrontEnd {
 public:
  WizardFrontEnd(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

  // The previous-version page asks, inside the wizard.
  EarlierChoice ChooseForEarlierInstallation() override;
  // The wizard until Finish (registered) or Cancel (left).
  RegistrationEnd Register(unsigned waitPeriodMs, RequestResult* failed) override;
  // The outcome page over the deployment's thread.
  DeployReport Deploy(BackgroundDeployment::Job job, unsigned waitPeriodMs) override;
  // The alerts of a road that ended before the wizard (no server address,
  // no init system, a read-only place); the road's end in the log.
  void Finished(const InstallOutcome& outcome) override;

 private:
  int m_argc;
  char** m_argv;
};
