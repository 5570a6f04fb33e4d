// The wizard and the outcome page as the installation road's front end.
#include "installer/wizard_front_end.h"

#include "gui/alerts.h"
#include "gui/outcome_page.h"
#include "deployment/removal.h"

namespace {

int RunTheWizard(int argc, char** argv, const char*, const char*) {
  return LaunchAPI(argc, argv, InstallerWizardRemoval());
}

}  // namespace

const WizardRemoval& InstallerWizardRemoval() {
  static const WizardRemoval kRemoval = {ChooseEarlierInstallationRemoval,
                                         ForgetEarlierInstallationRemoval};
  return kRemoval;
}

const InstallFrontEnd& WizardFrontEnd() {
  static const InstallFrontEnd kFrontEnd = {RunTheWizard, ShowDeploymentOutcome,
                                            ShowNoInitSystemMessage};
  return kFrontEnd;
}
