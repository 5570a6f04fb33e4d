// The wizard pages for screenshots, each as a user first sees it (the
// Settings page offering a computer name, as the driver does with the host
// name).
#include "gui/pages_install.h"
#include "gui/wizard_state.h"
#include "state/install_info.h"
#include "tests/gui/screens.h"

DV_SCREEN(page_01_welcome) { WelcomePage(); }
DV_SCREEN(page_02_license) { LicensePage(); }
DV_SCREEN(page_04_login) { LoginPage(); }
DV_SCREEN(page_17_new_account) {
  BuildNewAccountPage();
  NewAccountPage();
}
DV_SCREEN(page_18_new_user) { NewUserPage(); }
DV_SCREEN(page_05_settings) {
  installInfo.szMachineName = "office-pc";
  SettingsPage();
}
DV_SCREEN(page_07_finish) { FinishPage(); }
DV_SCREEN(page_30_previous_version) { PreviousVersionPage(); }
