// The installer's window front end of the installation road
// (road/install_front_end.h): the previous-version page, whose choice goes
// back to the road as a value; the wizard (gui/wizard.h), whose pages log
// in and register the computer; the outcome page over the deployment
// (gui/outcome_page.h) and the no-init-system alert. Runs on the
// user-interface thread; argv must outlive the object.
#pragma once

#include "gui/wizard.h"
#include "road/install_front_end.h"

class WizardFrontEnd : public InstallFrontEnd {
 public:
  WizardFrontEnd(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

  // The previous-version page: Next replaces the earlier installation once
  // registered, Cancel keeps it (the road ends).
  EarlierChoice ChooseForEarlierInstallation() override;
  // The wizard from the Welcome page until Finish (registered) or Cancel
  // (left).
  RegistrationEnd Register(const StampedServer& server, unsigned waitPeriodMs,
                           RegisteredAccount* account, RequestResult* failed) override;
  // The outcome page over the deployment's thread.
  DeployReport Deploy(BackgroundDeployment::Job job, unsigned waitPeriodMs) override;
  // The alerts of a road that ended before the wizard (no server address,
  // no init system, a read-only place); the road's end in the log.
  void Finished(const InstallOutcome& outcome) override;

 private:
  // The toolkit and the record's start (StartWizardWindow), once, before
  // the first page.
  void StartWindow();

  int m_argc;
  char** m_argv;
  bool m_started = false;
};
