// Welcome, License Agreement and Finish: the pages without server requests,
// and ShowTextPage, which builds the pages of text alone.
#include <Xm/ToggleBG.h>

#include "gui/license_text.h"
#include "gui/page_codes.h"
#include "gui/pages_install.h"
#include "state/install_info.h"
#include "gui/ui_text.h"
#include "gui/wizard_state.h"
#include "util/catalog.h"

namespace {

// License Agreement (code 2).
class LicenseWin : public InstWin {
 public:
  Widget m_accept = nullptr;  // "I accept the terms in the license agreement."
  Widget m_refuse = nullptr;
  // Stores the accept button's state in installInfo.bLicenseAccepted and
  // allows the move only when it is on (no message otherwise).
  bool NextFunc() override {
    GetBoolWidget(m_accept, installInfo.bLicenseAccepted);
    return installInfo.bLicenseAccepted;
  }
};

}  // namespace

int ShowTextPage(const char* title, const char* step, int blankBefore,
                 std::initializer_list<PageLine> lines, int blankAfter, int backCode,
                 int nextCode, bool withCancel) {
  InstWin win;
  win.Init(title, step);
  win.AddNullLine(blankBefore);
  for (const PageLine& line : lines) win.AddLabel(line.text, line.blankLines);
  win.AddNullLine(blankAfter);
  win.AddButtons(backCode, nextCode, withCancel);
  return win.Show();
}

int WelcomePage() {
  return ShowTextPage(N_("Welcome"), N_("Step 1 of 5"), 1,
                      {{N_("This wizard will install DIRoverizo on your computer."), 1},
                       {N_("To continue, click Next."), 1},
                       {"", 0}},
                      8, kCodeNone, kCodeLicense, true);
}

int LicensePage() {
  LicenseWin* win = new LicenseWin;
  win->Init(N_("License Agreement"), N_("Step 2 of 5"));
  // The agreement itself is English in every language; a translated page
  // says so above it, where the English page has a blank line.
  if (UiLanguage() == Language::kEnglish)
    win->AddNullLine(1);
  else
    win->AddLabel(N_("The license agreement below is in English."), 0);
  win->AddTextBox(13, 76, kLicenseText);
  win->AddRadioBEGIN();
  win->m_accept = win->AddRadio(N_("I accept the terms in the license agreement."), false);
  win->m_refuse = win->AddRadio(N_("I do not accept the terms in the license agreement."), false);
  // The page remembers the last choice that its check stored.
  XmToggleButtonGadgetSetState(installInfo.bLicenseAccepted ? win->m_accept : win->m_refuse,
                               True, False);
  win->AddRadioEND();
  win->AddButtons(kCodeWelcome, kCodeLogin, true);
  int code = win->Show();
  delete win;
  return code;
}

int FinishPage() {
  // The Finish page has no check of its own; its row holds only Finish.
  return ShowTextPage(
      N_("Finish"), N_("Step 5 of 5"), 2,
      {{N_("DIRoverizo Setup Completed"), 1},
       {N_("DIRoverizo Setup has successfully installed DIRoverizo. Click Finish to"), 0},
       {N_("exit the wizard."), 0}},
      0, kCodeNone, kCodeFinished, false);
}
