// The registration's pages: the login (code 4), the new account's personal
// data (17) and the new user (18), and Settings (5), built, run and held
// for their front end.
#include "gui/registration_pages.h"

#include <Xm/Text.h>

#include "gui/countries.h"
#include "gui/inst_win.h"
#include "gui/page_codes.h"
#include "gui/pages_fields.h"
#include "gui/password_fields.h"
#include "road/field_checks.h"  // the fields' widths (RuleOf)
#include "util/catalog.h"

namespace {

// The most characters a field takes, from the road's table of field checks.
int Width(FormField field) { return static_cast<int>(RuleOf(field).maxChars); }

class LoginWin : public InstWin {
 public:
  Widget m_user = nullptr;
  Widget m_password = nullptr;
};

class NewAccountWin : public InstWin {
 public:
  Widget m_name = nullptr;
  Widget m_surname = nullptr;
  Widget m_company = nullptr;
  Widget m_mail = nullptr;
  Widget m_telephone = nullptr;
  Widget m_country = nullptr;
};

class NewUserWin : public InstWin {
 public:
  Widget m_user = nullptr;
  Widget m_password = nullptr;
  Widget m_confirm = nullptr;
};

class SettingsWin : public InstWin {
 public:
  Widget m_name = nullptr;
  Widget m_check = nullptr;  // "Use my user account password by default"
  Widget m_password = nullptr;
  Widget m_confirm = nullptr;
};

// Activate handler of the login page's "New Account" button: leaves the
// page with code 17.
void PressNewAccount(Widget, XtPointer, XtPointer) {
  if (!currentWin) return;
  currentWin->m_result = kCodeNewAccount;
  currentWin->ExitWin();
}

// The Settings page's password fields take a password only when the
// account password is not used for the computer.
void SetPasswordFieldsEditable(SettingsWin* page, bool editable) {
  if (page->m_password) XmTextSetEditable(page->m_password, editable);
  if (page->m_confirm) XmTextSetEditable(page->m_confirm, editable);
}

// Value-changed handler of the Settings page's check box (clientData: the
// page): the password fields are editable exactly when the box is clear.
void ToggleUseAccountPassword(Widget w, XtPointer clientData, XtPointer) {
  bool state = false;
  BaseWin::GetBoolWidget(w, state);  // w is the check box
  SetPasswordFieldsEditable(static_cast<SettingsWin*>(clientData), !state);
}

void BuildLoginPage(LoginWin& win, const LoginFields& fields) {
  win.Init(N_("Register"), N_("Step 3 of 5"));
  win.AddNullLine(1);
  win.AddLabel(N_("You must own a user account to use DIRoverizo."), 0);
  win.AddLabel(N_("If you are not an existing user, create a new account here."), 0);
  win.AddNullLine(1);
  win.AddCentralButton(N_("New Account"), PressNewAccount);
  win.AddNullLine(1);
  win.AddLabel(N_("If you are a registered user, please enter your username and password here:"), 0);
  win.AddNullLine(1);
  win.m_user = win.AddEditBoxC(N_("Username:"), fields.user.c_str(), false, kMaskAccount,
                               Width(FormField::kUser));
  // As many asterisks as the buffer holds, so field and buffer agree.
  const std::string mask = MaskOf(accountPasswordBuffer);
  win.m_password = win.AddEditBoxC(N_("Password:"), mask.c_str(), true, kMaskAccount,
                                   Width(FormField::kAccountPassword));
  win.AddNullLine(2);
  win.AddButtons(kCodeLicense, kCodeSettings, true);
}

void BuildNewUserPage(NewUserWin& win, const NewUserFields& fields) {
  win.Init(N_("Register"), N_("Step 3 of 5"));
  win.AddNullLine(1);
  win.AddLabel(N_("Please enter a username and password. For security reasons, they must contain a"), 0);
  // The label names kMinPasswordChars, which the road's checks ask of the
  // new password as of every password (road/field_checks.h).
  win.AddLabel(N_("minimum of 6 characters each."), 2);
  win.m_user = win.AddEditBoxC("        " N_("Username:") " ", fields.user.c_str(), false, 0,
                               Width(FormField::kUser));
  // The buffers keep what was typed on an earlier visit; the fields show it.
  const std::string mask = MaskOf(newUserPasswordBuffer);
  const std::string maskConfirm = MaskOf(newUserPasswordConfirmBuffer);
  win.m_password = win.AddEditBoxC("        " N_("Password:") " ", mask.c_str(), true, kMaskNewUser,
                                   Width(FormField::kAccountPassword));
  win.m_confirm = win.AddEditBoxC(N_("Confirm Password:") " ", maskConfirm.c_str(), true,
                                  kMaskNewUserConfirm, Width(FormField::kAccountPassword));
  win.AddNullLine(2);
  win.AddButtons(kCodeNewAccount, kCodeSettings, true);
}

void BuildSettingsPage(SettingsWin& win, const ComputerFields& fields) {
  win.Init(N_("Settings"), N_("Step 4 of 5"));
  win.AddNullLine(1);
  win.AddLabel(N_("Enter the name which will identify this PC and a password to allow you access it"), 0);
  // "KVO connect" is the name of the remote-access client users connect
  // with; the label stays as the page tests and screenshots show it.
  win.AddLabel(N_("remotely using KVO connect."), 0);
  // TRANSLATORS: the name of this computer, not of a person (the
  // new-account page's "Name:" is a person's first name).
  win.m_name = win.AddEditBoxC("            " NC_("computer", "Name:") " ", fields.name.c_str(),
                               false, 0, Width(FormField::kComputer));
  win.AddNullLine(1);
  win.m_check = win.AddCheck(N_("Use my user account password by default"), fields.useAccountPassword);
  XtAddCallback(win.m_check, XmNvalueChangedCallback, ToggleUseAccountPassword, &win);
  // Lower-case "your" as the page has always shown it (kMinPasswordChars).
  win.AddLabel(N_("your password must be at least 6 characters long."), 0);
  // The buffers keep what was typed on an earlier visit; the fields show it.
  const std::string mask = MaskOf(computerPasswordBuffer);
  const std::string maskConfirm = MaskOf(computerPasswordConfirmBuffer);
  win.m_password = win.AddEditBoxC("        " N_("Password:") " ", mask.c_str(), true, kMaskComputer,
                                   Width(FormField::kComputerPassword));
  win.m_confirm = win.AddEditBoxC(N_("Confirm password:") " ", maskConfirm.c_str(), true,
                                  kMaskComputerConfirm, Width(FormField::kComputerPassword));
  // The fields follow the check box as it is shown.
  SetPasswordFieldsEditable(&win, !fields.useAccountPassword);
  win.AddNullLine(2);
  win.AddButtons(kCodeLogin, kCodeFinish, true);
}

}  // namespace

RegistrationPages::RegistrationPages() = default;

RegistrationPages::~RegistrationPages() {
  Release();
  // The kept page goes with its widgets.
  if (m_newAccount) m_newAccount->m_keep = false;
}

void RegistrationPages::Release() {
  if (m_held == nullptr) return;
  if (m_held == m_newAccount.get()) {
    // The kept page is hidden, with its button row of this visit gone.
    m_held->Delete();
    m_held->DeleteButtons();
  }
  m_heldOwned.reset();  // a page of its own is destroyed with its widgets
  m_held = nullptr;
  m_heldCode = kCodeCancel;
}

BaseWin* RegistrationPages::Resumable(int code) {
  if (m_held != nullptr && m_heldCode == code) return m_held;
  Release();
  return nullptr;
}

void RegistrationPages::Hold(std::unique_ptr<BaseWin> owned, BaseWin* page, int code) {
  m_heldOwned = std::move(owned);
  m_held = page;
  m_heldCode = code;
}

int RegistrationPages::Left(BaseWin* page, int code) {
  if (code != page->m_nextCode) Release();
  return code;
}

int RegistrationPages::Login(LoginFields* fields) {
  auto* win = static_cast<LoginWin*>(Resumable(kCodeLogin));
  const bool resumed = win != nullptr;
  if (!resumed) {
    auto page = std::make_unique<LoginWin>();
    win = page.get();
    BuildLoginPage(*win, *fields);
    Hold(std::move(page), win, kCodeLogin);
  }
  const int code = win->Run(resumed);
  if (code == win->m_nextCode) {
    fields->user = FieldText(win->m_user);
    fields->password = TakePassword(win->m_password, kMaskAccount);
  }
  return Left(win, code);
}

void RegistrationPages::BuildNewAccountPage() {
  auto page = std::make_unique<NewAccountWin>();
  NewAccountWin& win = *page;
  win.Init(N_("Register"), N_("Step 3 of 5"));
  win.m_keep = true;
  // The two spaces in "enter  all" are the page's text: the tests compare it.
  win.AddLabel(N_("You are about to create a new DIRoverizo user. Please enter  all the necessary"), 0);
  win.AddLabel(N_("information to complete the registration process."), 0);
  const int person = Width(FormField::kName);
  win.m_name = win.AddEditBoxC("       " N_("Name:") " ", "", false, 0, person);
  win.m_surname = win.AddEditBoxC("    " N_("Surname:") " ", "", false, 0, Width(FormField::kSurname));
  win.m_company = win.AddEditBoxC("    " N_("Company:") " ", "", false, 0, Width(FormField::kCompany));
  win.m_mail = win.AddEditBoxC("     " N_("E-mail:") " ", "", false, 0, Width(FormField::kMail));
  win.m_telephone =
      win.AddEditBoxC("  " N_("Telephone:") " ", "", false, 0, Width(FormField::kTelephone));
  win.m_country = win.AddComboBox("                      " N_("Country:") " ", kCountries, kCountryCount, 20);
  m_newAccount = std::move(page);
}

int RegistrationPages::NewAccount(PersonalFields* fields) {
  const bool resumed = Resumable(kCodeNewAccount) != nullptr;
  if (!m_newAccount) BuildNewAccountPage();
  auto* win = static_cast<NewAccountWin*>(m_newAccount.get());
  if (!resumed) {
    // A fresh button row on each visit; the fields keep their contents.
    win->AddButtons(kCodeLogin, kCodeNewUser, true);
    Hold(nullptr, win, kCodeNewAccount);
  }
  const int code = win->Run(resumed);
  if (code == win->m_nextCode) {
    fields->name = FieldText(win->m_name);
    fields->surname = FieldText(win->m_surname);
    fields->company = FieldText(win->m_company);
    fields->mail = FieldText(win->m_mail);
    fields->telephone = FieldText(win->m_telephone);
    // The list's last choice (none: code 0 and the empty text).
    char country[kComboTextSize];
    BaseWin::GetComboBoxItemText(country);
    fields->country = country;
    fields->countryCode = static_cast<uint32_t>(BaseWin::GetComboBoxItemCode());
  }
  return Left(win, code);
}

int RegistrationPages::NewUser(NewUserFields* fields) {
  auto* win = static_cast<NewUserWin*>(Resumable(kCodeNewUser));
  const bool resumed = win != nullptr;
  if (!resumed) {
    auto page = std::make_unique<NewUserWin>();
    win = page.get();
    BuildNewUserPage(*win, *fields);
    Hold(std::move(page), win, kCodeNewUser);
  }
  const int code = win->Run(resumed);
  if (code == win->m_nextCode) {
    fields->user = FieldText(win->m_user);
    fields->password = TakePassword(win->m_password, kMaskNewUser);
    fields->confirm = TakePassword(win->m_confirm, kMaskNewUserConfirm);
  }
  return Left(win, code);
}

int RegistrationPages::Settings(ComputerFields* fields) {
  auto* win = static_cast<SettingsWin*>(Resumable(kCodeSettings));
  const bool resumed = win != nullptr;
  if (!resumed) {
    auto page = std::make_unique<SettingsWin>();
    win = page.get();
    BuildSettingsPage(*win, *fields);
    Hold(std::move(page), win, kCodeSettings);
  }
  const int code = win->Run(resumed);
  if (code == win->m_nextCode) {
    fields->name = FieldText(win->m_name);
    BaseWin::GetBoolWidget(win->m_check, fields->useAccountPassword);
    // With the box set the password fields are read-only and not read:
    // nothing typed there earlier goes anywhere.
    if (!fields->useAccountPassword) {
      fields->password = TakePassword(win->m_password, kMaskComputer);
      fields->confirm = TakePassword(win->m_confirm, kMaskComputerConfirm);
    }
  }
  return Left(win, code);
}
