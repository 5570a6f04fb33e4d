// Register: the login of an existing user (code 4) and the two pages that
// create a new account (codes 17 and 18).
#include <cstring>
#include <string>

#include "gui/account_request.h"
#include "gui/countries.h"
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

// Kept between visits; process-wide because the toolkit's callbacks that
// reach it take no user data for it.
NewAccountWin* newAccountPage = nullptr;

namespace {

// Storage of the texts that installInfo points at (see pages_fields.h);
// process-wide because the toolkit's callbacks that fill them take no user
// data for them.
std::string gLoginUser, gLoginPassword;
std::string gAccName, gAccSurname, gAccCompany, gAccMail, gAccTelephone;
std::string gAccUser;

// Activate handler of the login page's "New Account" button: leaves the
// page with code 17 without checking its fields.
void PressNewAccount(Widget, XtPointer, XtPointer) {
  if (!currentWin) return;
  currentWin->m_result = kCodeNewAccount;
  currentWin->ExitWin();
}

}  // namespace

int LoginPage() {
  class LoginWin : public InstWin {
   public:
    Widget m_user = nullptr;
    Widget m_password = nullptr;

    bool NextFunc() override {
      ReadField(m_user, gLoginUser, installInfo.szLoginUser);
      ReadField(m_password, gLoginPassword, installInfo.szLoginPassword);
      // The field shows asterisks only; the password is in its buffer.
      std::string password = userPasswd ? userPasswd : "";
      const FieldCheck check = CheckLoginFields(installInfo.szLoginUser, password);
      WipeString(&password);
      if (!FieldsAccepted(check)) return false;
      SetAccount(wizardAccount, installInfo.szLoginUser, userPasswd);
      AccountAnswer answer;
      const RequestVerdict verdict =
          RunAccountRequest(this, WithAccountForm(RequestLoginUser), &answer);
      if (!ServerAccepts(verdict, answer.result, kMsgLoginRefused)) return false;
      KeepLogin(wizardAccount, answer);
      return true;
    }
  };

  LoginWin win;
  win.Init(N_("Register"), N_("Step 3 of 5"));
  win.AddNullLine(1);
  win.AddLabel(N_("You must own a user account to use DIRoverizo."), 0);
  win.AddLabel(N_("If you are not an existing user, create a new account here."), 0);
  win.AddNullLine(1);
  win.AddCentralButton(N_("New Account"), PressNewAccount);
  win.AddNullLine(1);
  win.AddLabel(N_("If you are a registered user, please enter your username and password here:"), 0);
  win.AddNullLine(1);
  win.m_user = win.AddEditBoxC(N_("Username:"), installInfo.szLoginUser, false, kMaskUser, kMaxLoginChars);
  // As many asterisks as the buffer holds, so field and buffer agree even
  // when the user typed more after the last check.
  std::string mask = MaskOf(userPasswd);
  win.m_password = win.AddEditBoxC(N_("Password:"), mask.c_str(), true, kMaskUser, kMaxLargeChars);
  win.AddNullLine(2);
  win.AddButtons(kCodeLicense, kCodeSettings, true);
  return win.Show();
}

bool NewAccountWin::NextFunc() {
  struct {
    Widget w;
    std::string* store;
    const char** field;
  } const fields[] = {
      {m_name, &gAccName, &installInfo.szAccName},
      {m_surname, &gAccSurname, &installInfo.szAccSurname},
      {m_company, &gAccCompany, &installInfo.szAccCompany},
      {m_mail, &gAccMail, &installInfo.szAccMail},
      {m_telephone, &gAccTelephone, &installInfo.szAccTelephone},
  };
  // Read in order up to the first empty field, which the check refuses.
  for (const auto& f : fields)
    if (ReadField(f.w, *f.store, *f.field) == 0) break;
  PersonalData person;
  person.name = installInfo.szAccName;
  person.surname = installInfo.szAccSurname;
  person.company = installInfo.szAccCompany;
  person.mail = installInfo.szAccMail;
  person.telephone = installInfo.szAccTelephone;
  if (!FieldsAccepted(CheckPersonalFields(person))) return false;

  PersonalTexts data;
  data.countryCode = static_cast<uint32_t>(GetComboBoxItemCode());
  char country[kComboTextSize];
  GetComboBoxItemText(country);
  data.country = country;
  data.name = installInfo.szAccName;
  data.surname = installInfo.szAccSurname;
  data.company = installInfo.szAccCompany;
  data.mail = installInfo.szAccMail;
  data.telephone = installInfo.szAccTelephone;
  SetPersonalData(wizardAccount, data);

  AccountAnswer answer;
  const RequestVerdict verdict =
      RunAccountRequest(this, WithAccountForm(RequestCheckMailData), &answer);
  return ServerAccepts(verdict, answer.result, kMsgMailRefused);
}

void DiscardNewAccountPage() {
  if (!newAccountPage) return;
  // A page object of an earlier wizard run: take its widgets away too.
  newAccountPage->m_keep = false;
  delete newAccountPage;
  newAccountPage = nullptr;
}

void BuildNewAccountPage() {
  DiscardNewAccountPage();
  newAccountPage = new NewAccountWin;
  NewAccountWin& win = *newAccountPage;
  win.Init(N_("Register"), N_("Step 3 of 5"));
  win.m_keep = true;
  // The two spaces in "enter  all" are the page's text: the tests compare it.
  win.AddLabel(N_("You are about to create a new DIRoverizo user. Please enter  all the necessary"), 0);
  win.AddLabel(N_("information to complete the registration process."), 0);
  win.m_name = win.AddEditBoxC("       " N_("Name:") " ", installInfo.szAccName, false, 0, kMaxPersonChars);
  win.m_surname = win.AddEditBoxC("    " N_("Surname:") " ", installInfo.szAccSurname, false, 0, kMaxPersonChars);
  win.m_company = win.AddEditBoxC("    " N_("Company:") " ", installInfo.szAccCompany, false, 0, kMaxPersonChars);
  win.m_mail = win.AddEditBoxC("     " N_("E-mail:") " ", installInfo.szAccMail, false, 0, kMaxMailChars);
  win.m_telephone =
      win.AddEditBoxC("  " N_("Telephone:") " ", installInfo.szAccTelephone, false, 0, kMaxPersonChars);
  win.m_country = win.AddComboBox("                      " N_("Country:") " ", cCountries, kCountryCount, 20);
}

int NewAccountPage() {
  if (!newAccountPage) BuildNewAccountPage();
  newAccountPage->AddButtons(kCodeLogin, kCodeNewUser, true);
  int code = newAccountPage->Show();
  newAccountPage->DeleteButtons();
  return code;
}

int NewUserPage() {
  class NewUserWin : public InstWin {
   public:
    Widget m_user = nullptr;
    Widget m_password = nullptr;
    Widget m_confirm = nullptr;

    bool NextFunc() override {
      if (!newPasswd || !renewPasswd) return Refuse(kMsgIncomplete);
      // The password is in the account draft before the checks, which
      // compare it there (cut to the draft's width) with the confirmation.
      SetUserPassword(wizardAccount, newPasswd);
      ReadField(m_user, gAccUser, installInfo.szAccUser);
      std::string password = wizardAccount.userPassword, confirm = renewPasswd;
      const FieldCheck check = CheckNewUserFields(installInfo.szAccUser, password, confirm);
      WipeString(&password);
      WipeString(&confirm);
      if (!FieldsAccepted(check)) return false;
      SetUserName(wizardAccount, installInfo.szAccUser);
      AccountAnswer answer;
      const RequestVerdict verdict =
          RunAccountRequest(this, WithAccountForm(RequestNewUserAccount), &answer);
      if (!ServerAccepts(verdict, answer.result)) return false;
      KeepNewUser(wizardAccount, answer);
      return true;
    }
  };

  NewUserWin win;
  win.Init(N_("Register"), N_("Step 3 of 5"));
  win.AddNullLine(1);
  win.AddLabel(N_("Please enter a username and password. For security reasons, they must contain a"), 0);
  // The label names kMinPasswordChars, which the road's checks ask of the
  // new password as of every password (road/field_checks.h).
  win.AddLabel(N_("minimum of 6 characters each."), 2);
  win.m_user = win.AddEditBoxC("        " N_("Username:") " ", installInfo.szAccUser, false, 0, kMaxLoginChars);
  // The buffers keep what was typed on an earlier visit; the fields show it.
  std::string mask = MaskOf(newPasswd);
  std::string maskConfirm = MaskOf(renewPasswd);
  win.m_password = win.AddEditBoxC("        " N_("Password:") " ", mask.c_str(), true, kMaskNew, kMaxLargeChars);
  win.m_confirm =
      win.AddEditBoxC(N_("Confirm Password:") " ", maskConfirm.c_str(), true, kMaskNewConfirm, kMaxLargeChars);
  win.AddNullLine(2);
  win.AddButtons(kCodeNewAccount, kCodeSettings, true);
  return win.Show();
}
