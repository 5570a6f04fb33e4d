// The wizard pages for screenshots, each as a user first sees it (the
// Settings page offering a computer name, as the front end does with the
// host name).
#include "gui/pages_install.h"
#include "gui/registration_pages.h"
#include "tests/gui/screens.h"

DV_SCREEN(page_01_welcome) { WelcomePage(); }
DV_SCREEN(page_02_license) {
  bool accepted = false;
  LicensePage(&accepted);
}
DV_SCREEN(page_04_login) {
  RegistrationPages pages;
  LoginFields fields;
  pages.Login(&fields);
}
DV_SCREEN(page_17_new_account) {
  RegistrationPages pages;
  PersonalFields fields;
  pages.NewAccount(&fields);
}
DV_SCREEN(page_18_new_user) {
  RegistrationPages pages;
  NewUserFields fields;
  pages.NewUser(&fields);
}
DV_SCREEN(page_05_settings) {
  RegistrationPages pages;
  ComputerFields fields;
  fields.name = "office-pc";
  pages.Settings(&fields);
}
DV_SCREEN(page_07_finish) { FinishPage(); }
DV_SCREEN(page_30_previous_version) { PreviousVersionPage(); }
