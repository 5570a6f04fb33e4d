// The account steps that the wizard's pages and the unattended mode share:
// what each puts into the shared globals before its account request
// (protocol/account_requests.h), and the step with its request.
//
// The Set... functions only copy (bounded, cut to the global's width) into
// the shared globals (state/shared_state.h) and the installation
// record; they never talk to the network. The wizard calls them on the
// user-interface thread and hands the request to RunAccountRequest
// (gui/account_request.h), which runs it on a thread of its own; the
// unattended mode calls the combined functions (LoginUser,
// RegisterComputer...) on its one thread. A combined function is its Set...
// steps followed by its request, with the request's result: true when the
// server accepted, otherwise lLastErrorCode and szMsgError say why.
//
// Passwords: the caller keeps its own copy and wipes it. What is copied into
// szUsrPwd and szComputerPwd overwrites the whole earlier contents; the
// requests wipe those globals once their digests are made. Checks of the
// typed values (empty fields, kMinPasswordChars, confirmations) are the
// callers', with their own messages. waitPeriodMs is each POST's wait for
// data (0: the transport's default).
#pragma once

#include <cstdint>
#include <string>

// The new user's personal data as the new-account page collects it. The
// texts are the caller's and must be valid for the call.
struct PersonalData {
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

// Login of an existing user: SetAccount, then RequestLoginUser.
bool LoginUser(const char* user, const char* password, unsigned waitPeriodMs);

// uiCodeCountry, szCountry, szName, szSurname, szCompany, szMail and
// szTelephone from `data`.
void SetPersonalData(const PersonalData& data);
// The new user's personal data: SetPersonalData, then RequestCheckMailData.
bool CheckPersonalData(const PersonalData& data, unsigned waitPeriodMs);
// The new account: SetAccount, then RequestNewUserAccount (the personal
// data set before).
bool CreateUser(const char* user, const char* password, unsigned waitPeriodMs);

// The computer's remote-access password. Null: the account password is used
// (installInfo.bUseAccountPassword set), so szComputerPwd and
// szCryptComputerPwd are cleared and no digest of a password typed earlier
// is sent or written. Otherwise bUseAccountPassword is cleared and the
// password goes into szComputerPwd (its digest is made by
// SetComputerToRegister).
void SetComputerPassword(const char* ownPassword);
// szComputer, and the digest of szComputerPwd into szCryptComputerPwd
// (DigestComputerPassword) when the computer has a password of its own.
void SetComputerToRegister(const char* computer);
// Registration of this computer: SetComputerPassword,
// SetComputerToRegister, then RequestMachineData.
bool RegisterComputer(const char* computer, const char* ownPassword, unsigned waitPeriodMs);

// Overwrites every character of a caller's password copy, then empties it.
void WipeString(std::string* text);
