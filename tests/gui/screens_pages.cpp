// The wizard pages for screenshots, each as a user first sees it (the
// Settings page offering a computer name, as the driver does with the host
// name).
#include "gui/pages_install.h"
#include "state/install_info.h"
#include "tests/gui/screens.h"

DV_SCREEN(page_01_welcome) { Vane1_7(); }
DV_SCREEN(page_02_license) { Vane2_7(); }
DV_SCREEN(page_04_login) { Vane4_7(); }
DV_SCREEN(page_17_new_account) {
  CreatingVane41_7();
  Vane41_7();
}
DV_SCREEN(page_18_new_user) { Vane42_7(); }
DV_SCREEN(page_05_settings) {
  installInfo.szMachineName = "office-pc";
  Vane5_7();
}
DV_SCREEN(page_07_finish) { Vane7_7(); }
DV_SCREEN(page_30_previous_version) { Remove1_1(); }
