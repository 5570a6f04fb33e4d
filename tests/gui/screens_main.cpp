// gui_screens: shows one window of the installer for a screenshot (see
// screens.h). Holds the alerts and a page that uses every builder of the
// toolkit.
#include <cstdio>
#include <cstring>
#include <string>

#include "gui/base_win.h"
#include "gui/countries.h"
#include "gui/inst_win.h"
#include "gui/alerts.h"
#include "gui/ui_text.h"
#include "util/language.h"
#include "tests/gui/screens.h"

namespace screens {

std::map<std::string, Builder>& Registry() {
  static std::map<std::string, Builder> registry;
  return registry;
}

}  // namespace screens

namespace {
void Nothing(Widget, XtPointer, XtPointer) {}
}  // namespace

DV_SCREEN(alert_noadmin) { ShowNoAdminMessage(argc, argv, ""); }

DV_SCREEN(alert_node) { ShowAlertMessage(argc, argv, ""); }

DV_SCREEN(alert_read_only_place) { ShowReadOnlyPlaceMessage(argc, argv, "/etc/systemd/system"); }

// Every builder on one page, laid out as the wizard pages are.
DV_SCREEN(toolkit_demo) {
  InstWin page;
  page.Init("Toolkit", "Step 1 of 5");
  page.AddLabel("Every builder of the window toolkit, one per line:", 0);
  page.AddCentralButton("Central Button", Nothing);
  page.AddEditBoxC("       Name: ", "Ada", false, 0, 49);
  page.AddEditBoxC("        Password: ", "", true, kMaskNewUser);
  page.AddComboBox("                      Country: ", kCountries, kCountryCount, 20);
  page.AddCheck("Use my user account password by default", true);
  page.AddRadioBEGIN();
  page.AddRadio("I accept the terms in the license agreement.", true);
  page.AddRadio("I do not accept the terms in the license agreement.", false);
  page.AddRadioEND();
  page.AddButtons(1, 4, true);
  page.Show();
}

int main(int argc, char** argv) {
  // "--language CODE" shows the window in that language.
  std::string language;
  if (TakeLanguageOption(argc, argv, &language)) SetUiLanguage(LanguageFromCode(language.c_str()));
  auto& registry = screens::Registry();
  if (argc < 2 || strcmp(argv[1], "--list") == 0) {
    for (const auto& entry : registry) printf("%s\n", entry.first.c_str());
    return argc < 2 ? 2 : 0;
  }
  auto it = registry.find(argv[1]);
  if (it == registry.end()) {
    fprintf(stderr, "unknown window %s\n", argv[1]);
    return 2;
  }
  // The window name is not an option for the toolkit.
  argv[1] = argv[0];
  ++argv;
  --argc;
  if (it->first.compare(0, 6, "alert_") != 0) BaseWin::InitGUI(argc, argv, true);
  it->second(argc, argv);
  return 0;
}
