// The registration's pages of the wizard (the login, the new account's
// personal data, the new user, Settings) for a front end that decides what
// comes of them (installer/wizard_front_end.h): each page shows the values
// it is given, runs until the user leaves it and returns the page code of
// the button pressed (gui/page_codes.h), with what was typed when that was
// Next. No page checks its fields or asks the server.
//
// A page left by Next stays on the screen (held), so that the front end's
// alerts and the busy look of its request (gui/busy_page.h) show over it;
// asked again while it is held (after a refusal), it goes on where the user
// left it, its fields as they were but for the passwords, which it handed
// over and no longer has (their fields are empty). Showing another page, or
// Release, takes it down; a page left by Back, New Account or Cancel is
// taken down at once.
//
// What a page keeps between visits: the texts in the Fields value the
// front end hands it (the login's and the new user's user name, the
// computer's name and its check box), the password buffers of
// gui/password_fields.h (a password typed but not handed over shows again
// as asterisks), and the new-account page object itself, built on its first
// visit and kept, hidden, until the object is destroyed (its edit fields
// and country list are most of the wizard's widgets).
//
// Preconditions: BaseWin::InitGUI has run before the first page; the
// user-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/base_win.h"

// The login page (code 4): the user name it shows and what was typed.
struct LoginFields {
  std::string user;
  std::string password;  // handed over by Next only
};

// The new account's personal data (code 17), as typed when left by Next.
struct PersonalFields {
  std::string name;
  std::string surname;
  std::string company;
  std::string mail;
  std::string telephone;
  std::string country;       // the country's name as the list shows it
  uint32_t countryCode = 0;  // 0: none chosen
};

// The new user's page (code 18): the user name it shows and what was typed.
struct NewUserFields {
  std::string user;
  std::string password;  // handed over by Next only, with the confirmation
  std::string confirm;
};

// Settings (code 5): the computer's name and the check box "Use my user
// account password by default" it shows, and what was typed.
struct ComputerFields {
  std::string name;
  bool useAccountPassword = true;
  std::string password;  // handed over by Next with the box clear only
  std::string confirm;
};

class RegistrationPages {
 public:
  RegistrationPages();
  ~RegistrationPages();
  RegistrationPages(const RegistrationPages&) = delete;
  RegistrationPages& operator=(const RegistrationPages&) = delete;

  // Each returns the code the page was left with: its Back code, its Next
  // code (the page is then held, *fields holds what was typed), the login's
  // kCodeNewAccount, or kCodeCancel (Cancel, the window manager's close).
  int Login(LoginFields* fields);        // Back 2, Next 5, New Account 17
  int NewAccount(PersonalFields* fields);  // Back 4, Next 18
  int NewUser(NewUserFields* fields);    // Back 17, Next 5
  int Settings(ComputerFields* fields);  // Back 4, Next 7

  // The page held since its Next, or null.
  BaseWin* Held() const { return m_held; }
  // Takes the held page down (nothing when none is held).
  void Release();

 private:
  // The page held for `code`, to be resumed; null when none is (another
  // held page is released).
  BaseWin* Resumable(int code);
  // Holds `page` for `code` (owned: destroyed when released).
  void Hold(std::unique_ptr<BaseWin> owned, BaseWin* page, int code);
  // After a page's Run: a page left other than by Next is released.
  int Left(BaseWin* page, int code);
  void BuildNewAccountPage();

  std::unique_ptr<BaseWin> m_newAccount;  // built on the first visit, kept
  std::unique_ptr<BaseWin> m_heldOwned;   // the held page when it is not m_newAccount
  BaseWin* m_held = nullptr;
  int m_heldCode = 0;
};
