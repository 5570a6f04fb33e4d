// The account steps of the registration road (road/registration_road.h),
// for every front end:
// what each copies into the caller's AccountDraft before its account
// request, the values each request (protocol/account_requests.h) is sent
// with, and what an accepted answer keeps in the draft's RegisteredAccount
// (state/registered_account.h) for the settings file.
//
// A request is a function of values: the Take... steps build its form from
// what the Set... steps copied, on the thread that owns the draft (the
// road's: the user-interface thread, the unattended mode's only thread),
// together with its RequestSite (SiteOf the stamped server). The request
// then runs (there, or on the wizard's request thread,
// installer/wizard_front_end.h: RunRequest) and returns an AccountAnswer by value, which the
// caller keeps with the Keep... steps on its own thread. So a request
// abandoned by Cancel changes nothing: its answer is never kept.
//
// The Set... and Keep... steps only copy (cut to the widths of
// state/account_texts.h); they never talk to the network. A combined step
// (LoginUser, CheckPersonalData, CreateUser, RegisterComputer) is its
// Set... steps, its form, its request and, when accepted, its Keep... step.
//
// Passwords: the caller keeps its own copy and wipes it (WipeString). What
// is copied into the draft replaces the whole earlier password; the Take...
// steps move them into the form and wipe the draft's, and the combined
// steps wipe the forms once sent. Checks of the typed values (empty fields,
// kMinPasswordChars, confirmations) are the callers', with their own
// messages. waitPeriodMs is each POST's wait for data (0: the transport's
// default).
#pragma once

#include <cstdint>
#include <string>

#include "protocol/account_requests.h"
#include "state/params.h"
#include "state/registered_account.h"

// What the steps collect for the next request and what the accepted
// answers keep. The passwords stay only until their form (and the
// computer's digest) is made.
struct AccountDraft {
  RegisteredAccount account;
  std::string userPassword;      // the account password (the login's or the new user's)
  std::string computerPassword;  // the computer's own remote-access password
  // The computer uses the account password (no password of its own).
  bool useAccountPassword = true;
};

// A draft for the registration with `server`: the account's owner is the
// parameter block's until a login answer names another.
AccountDraft NewAccountDraft(const StampedServer& server);

// The new user's personal data as the new-account page collects it. The
// texts are the caller's and must be valid for the call.
struct PersonalTexts {
  const char* name;
  const char* surname;
  const char* company;
  const char* mail;
  const char* telephone;
  const char* country;     // the country's name as the list shows it
  uint32_t countryCode;    // the code the server knows it by
};

// The account password (the login's or the new user's).
void SetUserPassword(AccountDraft& draft, const char* password);
// The account's user name.
void SetUserName(AccountDraft& draft, const char* user);
// Both of the above: the account the next login or new-account request names.
void SetAccount(AccountDraft& draft, const char* user, const char* password);
// The personal data from `data`.
void SetPersonalData(AccountDraft& draft, const PersonalTexts& data);
// The computer's remote-access password. Null: the account password is used
// (useAccountPassword set), so the computer's password and its digest are
// cleared and no digest of a password typed earlier is sent or written.
// Otherwise useAccountPassword is cleared and the password kept (its digest
// is made by SetComputerToRegister).
void SetComputerPassword(AccountDraft& draft, const char* ownPassword);
// The computer's name, and the digest of its own password (when it has
// one) into the account's computerPasswordDigest.
void SetComputerToRegister(AccountDraft& draft, const char* computer);

// Where the requests go: the stamped server and its node text (the
// language "EN" and the pad "0").
RequestSite SiteOf(const StampedServer& server, unsigned waitPeriodMs);
// The form of the login and the new account: the user name, the password
// (wiped from the draft here), the personal data and the owner.
AccountForm TakeAccountForm(AccountDraft& draft);
// The form of the computer's registration: the user id, the computer's
// name and its password (wiped from the draft here).
ComputerForm TakeComputerForm(AccountDraft& draft);

// Accepted answers kept for the settings file: the login's user id and
// owner (KeepLogin; the card it may carry is not written anywhere); the new
// account's user id (KeepNewUser); the computer's id, crypted password and
// sequence number (KeepComputer).
void KeepLogin(AccountDraft& draft, const AccountAnswer& answer);
void KeepNewUser(AccountDraft& draft, const AccountAnswer& answer);
void KeepComputer(AccountDraft& draft, const AccountAnswer& answer);

// The combined steps (see above). The answer says how the request ended.
AccountAnswer LoginUser(AccountDraft& draft, const StampedServer& server, const char* user,
                        const char* password, unsigned waitPeriodMs);
AccountAnswer CheckPersonalData(AccountDraft& draft, const StampedServer& server,
                                const PersonalTexts& data, unsigned waitPeriodMs);
// The personal data set before.
AccountAnswer CreateUser(AccountDraft& draft, const StampedServer& server, const char* user,
                         const char* password, unsigned waitPeriodMs);
AccountAnswer RegisterComputer(AccountDraft& draft, const StampedServer& server,
                               const char* computer, const char* ownPassword,
                               unsigned waitPeriodMs);

// Overwrites every character of a caller's password copy, then empties it.
void WipeString(std::string* text);
// The password of a form, wiped the same way.
void WipeForm(AccountForm* form);
void WipeForm(ComputerForm* form);
