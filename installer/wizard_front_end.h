// The installer's own front end for the installation road
// (installer/install_service.h): the wizard (gui/wizard.h), given the
// removal of an earlier installation from deployment/removal.h, and
// the outcome page (gui/outcome_page.h). Both run on the user-interface
// thread; the front end is a constant of the program.
#pragma once

#include "gui/wizard.h"
#include "installer/install_service.h"

// The wizard's removal: ChooseEarlierInstallationRemoval and
// ForgetEarlierInstallationRemoval (deployment/removal.h).
const WizardRemoval& InstallerWizardRemoval();

// LaunchAPI with InstallerWizardRemoval(), and ShowDeploymentOutcome.
const InstallFrontEnd& WizardFrontEnd();
