#include "gui/wizard.h"

#include <X11/Intrinsic.h>

#include <cstdlib>
#include <string>

#include "gui/base_win.h"
#include "gui/pages_install.h"
#include "gui/wizard_state.h"
#include "deployment/init_system.h"
#include "state/install_info.h"
#include "util/log.h"
#include "util/system.h"

namespace {

// The computer name offered on Settings; process-wide because the record's
// field points at it while the toolkit's callbacks (which take no user data
// for it) show the pages.
char gHostName[kHostNameSize];

}  // namespace

const char* InstallationFolder() { return kSettingsFolder; }

PageFunction PageOfCode(int code) {
  static const struct {
    int code;
    PageFunction page;
  } kPages[] = {
      {kCodeWelcome, WelcomePage},     {kCodeLicense, LicensePage},    {kCodeLogin, LoginPage},
      {kCodeSettings, SettingsPage},    {kCodeFinish, FinishPage},     {kCodeNewAccount, NewAccountPage},
      {kCodeNewUser, NewUserPage},    {kCodePreviousVersion, PreviousVersionPage},
  };
  for (const auto& p : kPages)
    if (p.code == code) return p.page;
  return nullptr;
}

int PrepareWizard() {
  installInfo.SetServiceNames(InstallationFolder());
  int first = ExistPreviousVersion() ? kCodePreviousVersion : kCodeWelcome;

  // The names above served the test only; the pages start from a clear
  // record, and the installation road sets the names again afterwards.
  installInfo.Clear();
  for (char& c : gHostName) c = '\0';
  GetHostName(gHostName, sizeof gHostName);
  installInfo.szMachineName = gHostName;
  Log("Wizard starts with page %d (%s)", first, PageCodeName(first));
  return first;
}

int RunWizard(int firstCode) { return RunWizard(firstCode, nullptr); }

int RunWizard(int firstCode, bool* earlierRemovalChosen) {
  // The new-account page is built on its first visit (NewAccountPage).
  DiscardNewAccountPage();
  int code = firstCode;
  while (code != kCodeCancel && code != kCodeFinished) {
    if (code == kCodeRemove && earlierRemovalChosen) {
      // Only the choice: the road removes the earlier installation once the
      // new computer is registered.
      *earlierRemovalChosen = true;
      Log("The previous installation will be removed once this computer is registered");
      code = kCodeWelcome;
      continue;
    }
    PageFunction page = PageOfCode(code);
    if (!page) {
      Log("Wizard: no page for code %d, cancelled", code);
      code = kCodeCancel;
      break;
    }
    code = page();
  }
  Log("Wizard ends with code %d (%s)", code, PageCodeName(code));
  return code;
}

int StartWizardWindow(int argc, char** argv) {
  XtSetLanguageProc(nullptr, nullptr, nullptr);
  const int first = PrepareWizard();
  BaseWin::InitGUI(argc, argv, true);
  return first;
}

int StartWizard(int argc, char** argv, bool* earlierRemovalChosen) {
  if (earlierRemovalChosen) *earlierRemovalChosen = false;
  const int first = StartWizardWindow(argc, argv);
  return RunWizard(first, earlierRemovalChosen);
}
