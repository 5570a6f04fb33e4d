// The wizard's removal pages as the removal's front end.
#include "installer/wizard_uninstall_front_end.h"

#include "gui/page_codes.h"
#include "gui/uninstall_pages.h"
#include "util/log.h"

WizardUninstallFrontEnd::WizardUninstallFrontEnd(int argc, char** argv) {
  // The toolkit and the wizard's frame start here, before any page is shown.
  StartUninstallWindow(argc, argv);
}

bool WizardUninstallFrontEnd::ConfirmRemoval() {
  // Only the remove code confirms; any other way of leaving the page counts as a cancel.
  if (UninstallQuestionPage() == kCodeRemove) return true;
  Log("Removal cancelled: nothing changed");
  return false;
}

RemovalOutcome WizardUninstallFrontEnd::Remove(const RemovalJob& removal) {
  return RunRemovalShowingProgress(removal);
}

void WizardUninstallFrontEnd::Finished(const RemovalOutcome& outcome) {
  switch (outcome.end) {
    case RemovalEnd::kNothingInstalled:
      Log("Removal: DIRoverizo is not installed");
      UninstallNotInstalledPage();
      return;
    case RemovalEnd::kCancelled:
      // A cancelled removal gets no closing page.
      return;
    case RemovalEnd::kRemoved:
    case RemovalEnd::kRemovedServerNotTold:
    case RemovalEnd::kIncomplete:
      // These three ends share one page, which is given the end itself and where the removal's log
      // is.
      UninstallDonePage(outcome.end, kUninstallLogPath);
      return;
  }
}
