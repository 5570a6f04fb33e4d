// Process entry of the installer: the program (installer/program.h) with the
// wizard's installation road (installer/install_service.h) and its front end
// (installer/wizard_front_end.h).
#include "installer/install_service.h"
#include "installer/program.h"
#include "installer/wizard_front_end.h"

namespace {

int InstallWithTheWizard(int argc, char** argv, const char* params, const ProxySetting& proxy) {
  WizardFrontEnd frontEnd(argc, argv);
  return InstallService(argc, argv, params, 0, frontEnd, proxy);
}

}  // namespace

int main(int argc, char** argv) { return RunInstallerProgram(argc, argv, InstallWithTheWizard); }
