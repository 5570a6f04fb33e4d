#include "gui/wizard.h"

#include <X11/Intrinsic.h>

#include "gui/base_win.h"
#include "deployment/init_system.h"
#include "util/installation_layout.h"
#include "util/log.h"

const char* InstallationFolder() { return kStandardLayout.installationFolder; }

int PrepareWizard() {
  const int first = ExistPreviousVersion() ? kCodePreviousVersion : kCodeWelcome;
  Log("Wizard starts with page %d (%s)", first, PageCodeName(first));
  return first;
}

int StartWizardWindow(int argc, char** argv) {
  XtSetLanguageProc(nullptr, nullptr, nullptr);
  const int first = PrepareWizard();
  BaseWin::InitGUI(argc, argv, true);
  return first;
}
