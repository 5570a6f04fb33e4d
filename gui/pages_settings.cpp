// Settings (code 5): the name of this computer and its remote-access
// password, registered with the server when the page is left.
#include <Xm/Text.h>
#include <Xm/ToggleBG.h>

#include <cstring>
#include <string>

#include "gui/account_request.h"
#include "gui/page_codes.h"
#include "gui/pages_fields.h"
#include "gui/pages_install.h"
#include "gui/password_fields.h"
#include "gui/wizard_state.h"
#include "road/account_steps.h"
#include "state/install_info.h"
#include "state/shared_state.h"
#include "protocol/account_requests.h"
#include "util/catalog.h"
#include "util/strings.h"

namespace {

// Settings: the computer's name and remote-access password (code 5).
class SettingsWin : public InstWin {
 public:
  Widget m_name = nullptr;
  Widget m_check = nullptr;    // "Use my user account password by default"
  Widget m_password = nullptr;
  Widget m_confirm = nullptr;
  bool NextFunc() override;
};

// The Settings page while it is built or shown, null otherwise;
// process-wide because the toolkit's callbacks take no user data for it.
SettingsWin* shownSettingsPage = nullptr;

// The text installInfo.szMachineName points at; process-wide because the
// toolkit's callbacks that fill it take no user data for it.
std::string gMachineName;

// The password fields take a password only when the account password is not
// used for the computer.
void SetPasswordFieldsEditable(bool editable) {
  if (!shownSettingsPage) return;
  if (shownSettingsPage->m_password) XmTextSetEditable(shownSettingsPage->m_password, editable);
  if (shownSettingsPage->m_confirm) XmTextSetEditable(shownSettingsPage->m_confirm, editable);
}

// Value-changed handler of the check box: the password fields are editable
// exactly when the box is clear.
void ToggleUseAccountPassword(Widget w, XtPointer, XtPointer) {
  if (!shownSettingsPage) return;
  bool state = false;
  BaseWin::GetBoolWidget(w, state);  // w is the check box
  SetPasswordFieldsEditable(!state);
}

}  // namespace

bool SettingsWin::NextFunc() {
  GetBoolWidget(m_check, installInfo.bUseAccountPassword);
  ReadField(m_name, gMachineName, installInfo.szMachineName);
  // The name first, whichever password the computer has.
  const FieldCheck named = CheckComputerFields(installInfo.szMachineName, nullptr, nullptr);
  if (named != FieldCheck::kAccepted) return FieldsAccepted(named);

  if (installInfo.bUseAccountPassword) {
    // No password of its own: neither the password nor a digest of one
    // typed earlier on this page goes to the server or the settings file.
    SetComputerPassword(wizardAccount, nullptr);
  } else {
    if (!macPasswd || !remacPasswd) return Refuse(kMsgIncomplete);
    // The password is in the account draft before the checks, which read
    // it there (cut to the draft's width).
    SetComputerPassword(wizardAccount, macPasswd);
    std::string password = wizardAccount.computerPassword, confirm = remacPasswd;
    const FieldCheck check = CheckComputerFields(installInfo.szMachineName, &password, &confirm);
    WipeString(&password);
    WipeString(&confirm);
    if (!FieldsAccepted(check)) return false;
  }

  SetComputerToRegister(wizardAccount, installInfo.szMachineName);
  AccountAnswer answer;
  const RequestVerdict verdict = RunAccountRequest(this, WithComputerForm(), &answer);
  if (!ServerAccepts(verdict, answer.result)) return false;
  KeepComputer(wizardAccount, answer);
  return true;
}

int SettingsPage() {
  SettingsWin win;
  shownSettingsPage = &win;
  win.Init(N_("Settings"), N_("Step 4 of 5"));
  win.AddNullLine(1);
  win.AddLabel(N_("Enter the name which will identify this PC and a password to allow you access it"), 0);
  // "KVO connect" is the name of the remote-access client users connect
  // with; the label stays as the page tests and screenshots show it.
  win.AddLabel(N_("remotely using KVO connect."), 0);
  win.m_name = win.AddEditBoxC("            " N_("Name:") " ", installInfo.szMachineName, false, 0, kMaxLargeChars);
  win.AddNullLine(1);
  win.m_check = win.AddCheck(N_("Use my user account password by default"), installInfo.bUseAccountPassword);
  XtAddCallback(win.m_check, XmNvalueChangedCallback, ToggleUseAccountPassword, nullptr);
  // Lower-case "your" as the page has always shown it (kMinPasswordChars).
  win.AddLabel(N_("your password must be at least 6 characters long."), 0);
  // The buffers keep what was typed on an earlier visit; the fields show it.
  std::string mask = MaskOf(macPasswd);
  std::string maskConfirm = MaskOf(remacPasswd);
  win.m_password = win.AddEditBoxC("        " N_("Password:") " ", mask.c_str(), true, kMaskMachine, kMaxLargeChars);
  win.m_confirm =
      win.AddEditBoxC(N_("Confirm password:") " ", maskConfirm.c_str(), true, kMaskMachineConfirm, kMaxLargeChars);
  // The fields follow the check box as it is shown.
  SetPasswordFieldsEditable(!installInfo.bUseAccountPassword);
  win.AddNullLine(2);
  win.AddButtons(kCodeLogin, kCodeFinish, true);
  int code = win.Show();
  shownSettingsPage = nullptr;
  return code;
}
