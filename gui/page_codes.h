// Page codes: the number every wizard page returns to name how it was left
// (the page its button leads to), and the buttons of a page's row stand for
// (BaseWin::AddButtons).
//
//   1 Welcome, 2 License Agreement, 4 Register (login), 5 Settings,
//   7 Finish, 17 Register (new account, personal data), 18 Register (new
//   user name and password), 30 previous version; and the outcomes
//   0 cancelled, 31 remove the previous installation, 999 finished.
//
// The values are fixed: the wizard's log lines show them as numbers beside
// their names (PageCodeName), and its front end (installer/
// wizard_front_end.h) turns them into the road's answers (Back, Next,
// Cancel). The gaps (no 3, 6, 8..16, 19..29) are codes no page has. Plain
// constants, no state; usable from any thread.
#pragma once

enum : int {
  kCodeCancel = 0,
  kCodeWelcome = 1,
  kCodeLicense = 2,
  kCodeLogin = 4,
  kCodeSettings = 5,
  kCodeFinish = 7,
  kCodeNewAccount = 17,
  kCodeNewUser = 18,
  kCodePreviousVersion = 30,
  kCodeRemove = 31,
  kCodeFinished = 999,
};

// In a button row, a Back code of kCodeNone means the row has no Back
// button (the value is that of kCodeCancel).
inline constexpr int kCodeNone = 0;

// The name of a page code for log lines: "Welcome", "Register (login)",
// "cancelled", "finished", ...; "no page" for a code no page has.
constexpr const char* PageCodeName(int code) {
  switch (code) {
    case kCodeCancel: return "cancelled";
    case kCodeWelcome: return "Welcome";
    case kCodeLicense: return "License Agreement";
    case kCodeLogin: return "Register (login)";
    case kCodeSettings: return "Settings";
    case kCodeFinish: return "Finish";
    case kCodeNewAccount: return "Register (new account)";
    case kCodeNewUser: return "Register (new user)";
    case kCodePreviousVersion: return "previous version";
    case kCodeRemove: return "remove the previous installation";
    case kCodeFinished: return "finished";
    default: return "no page";
  }
}
