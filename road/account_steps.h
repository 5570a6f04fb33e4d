// The account steps that the wizard's pages and the unattended mode share:
// what each puts into the shared globals before its account request, the
// values each request (protocol/account_requests.h) is sent with, and what an
// accepted answer leaves for the settings file.
//
// A request is a function of values: the Take... steps build its form from
// what the Set... steps copied, on the thread that owns the shared globals
// (the user-interface thread, the unattended mode's only thread), together
// with its RequestSite (CurrentRequestSite). The request then runs (there,
// or on the wizard's request thread, gui/account_request.h) and returns an
// AccountAnswer by value, which the caller stores with the Keep... steps on
// its own thread. So a request abandoned by Cancel changes nothing: its
// answer is never stored.
//
// The Set... and Keep... steps only copy (bounded, cut to the global's
// width) into the shared globals (state/shared_state.h) and the installation
// record; they never talk to the network. A combined step (LoginUser,
// CheckPersonalData, CreateUser, RegisterComputer) is its Set... steps, its
// form, its request and, when accepted, its Keep... step.
//
// Passwords: the caller keeps its own copy and wipes it (WipeString). What
// is copied into szUsrPwd and szComputerPwd overwrites the whole earlier
// contents; the Take... steps move them into the form and wipe the globals,
// and the combined steps wipe the forms once sent. Checks of the typed values
// (empty fields, kMinPasswordChars, confirmations) are the callers', with
// their own messages. waitPeriodMs is each POST's wait for data (0: the
// transport's default).
#pragma once

#include <cstdint>
#include <string>

#include "protocol/account_requests.h"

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

// szUsrPwd: the account password (the login's or the new user's).
void SetUserPassword(const char* password);
// szLogin: the account's user name.
void SetUserName(const char* user);
// Both of the above: the account the next login or new-account request names.
void SetAccount(const char* user, const char* password);
// uiCodeCountry, szCountry, szName, szSurname, szCompany, szMail and
// szTelephone from `data`.
void SetPersonalData(const PersonalTexts& data);
// The computer's remote-access password. Null: the account password is used
// (installInfo.bUseAccountPassword set), so szComputerPwd and
// computerPasswordDigest are cleared and no digest of a password typed earlier
// is sent or written. Otherwise bUseAccountPassword is cleared and the
// password goes into szComputerPwd (its digest is made by
// SetComputerToRegister).
void SetComputerPassword(const char* ownPassword);
// szComputer, and the digest of szComputerPwd into computerPasswordDigest
// when the computer has a password of its own.
void SetComputerToRegister(const char* computer);

// Where the requests go: the stamped server and the node text as the
// parameter block set them (the language "EN" and the pad "0").
RequestSite CurrentRequestSite(unsigned waitPeriodMs);
// The form of the login and the new account: szLogin, szUsrPwd (wiped
// here), the personal data and the owner.
AccountForm TakeAccountForm();
// The form of the computer's registration: accountUserId, szComputer and
// szComputerPwd (wiped here).
ComputerForm TakeComputerForm();

// Accepted answers kept for the settings file: the login's user id and
// owner (KeepLogin; the card it may carry is not written anywhere); the new account's user id (KeepNewUser); the
// computer's id, crypted password and sequence number (KeepComputer).
void KeepLogin(const AccountAnswer& answer);
void KeepNewUser(const AccountAnswer& answer);
void KeepComputer(const AccountAnswer& answer);

// The combined steps (see above). The answer says how the request ended.
AccountAnswer LoginUser(const char* user, const char* password, unsigned waitPeriodMs);
AccountAnswer CheckPersonalData(const PersonalTexts& data, unsigned waitPeriodMs);
// The personal data set before.
AccountAnswer CreateUser(const char* user, const char* password, unsigned waitPeriodMs);
AccountAnswer RegisterComputer(const char* computer, const char* ownPassword,
                               unsigned waitPeriodMs);

// Overwrites every character of a caller's password copy, then empties it.
void WipeString(std::string* text);
// The password of a form, wiped the same way.
void WipeForm(AccountForm* form);
void WipeForm(ComputerForm* form);
