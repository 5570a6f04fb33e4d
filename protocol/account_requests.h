// The account and machine requests of the installation, as functions of
// values.
//
// Each request takes what it sends as values (an AccountForm or a
// ComputerForm, and the RequestSite: where requests go and what every request
// names), sends it through the request exchange of protocol/request.h, and
// returns an AccountAnswer: how it ended (RequestResult: status, the
// transport's result, the server's message) and the values the answer
// carries. Nothing here reads or writes process-wide state: a request may run
// on any thread, and one abandoned by its caller changes nothing that the
// caller reads afterwards. Values from an answer are cut to kAnswerValueChars
// characters (protocol/request.h), the widths the settings file has always
// held.
//
// Road of an existing user: RequestLoginUser, then RequestMachineData. Road
// of a new user: RequestCheckMailData, RequestNewUserAccount, then
// RequestMachineData. Each blocks its caller for the duration of its POSTs;
// the wizard's front end runs them on a thread of its own
// (installer/wizard_front_end.h: RunRequest).
// IsNoAnswerCode (protocol/request.h) on RequestResult::Code tells a failure
// without an answer from a refusal.
//
// Passwords: the forms are the caller's; only the password digests and the
// checksum of the computer's password travel. The caller wipes its copies.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/request.h"
#include "state/params.h"  // ServerTargets

class ByteBuffer;

// Script paths below the node host.
extern const char kLoginScript[];      // "main/interfaces/login.asp"
extern const char kCheckMailScript[];  // "main/interfaces/CheckMail.asp"
extern const char kNewAccountScript[]; // "main/interfaces/alta.asp"
extern const char kMachineScript[];    // "main/interfaces/machine.asp"

// Where the requests go and what every request names: the stamped server
// (StampedServer, state/params.h), the node as the parameter block writes it
// (the "node" field), the language and the pad. `waitPeriodMs` is each
// POST's wait for data (0: the transport's default of 30 seconds).
struct RequestSite {
  ServerTargets server;
  std::string node;
  std::string language = "EN";
  std::string pad = "0";
  unsigned waitPeriodMs = 0;
};

// A new user's personal data as the new-account page collects it.
struct PersonalData {
  std::string name;
  std::string surname;
  std::string company;
  std::string mail;
  std::string telephone;
  std::string country;      // the country's name as the list shows it
  uint32_t countryCode = 0; // the code the server knows it by
};

// An account for the login, the personal data check and the new account:
// the user name and password, the new user's personal data and the owner
// (the parameter block's, for the new account).
struct AccountForm {
  std::string login;
  std::string password;
  PersonalData person;
  std::string owner;
};

// This computer's registration: the account's user id, the computer's name
// and its own remote-access password (empty: the account password is used,
// and no checksum travels).
struct ComputerForm {
  std::string userId;
  std::string name;
  std::string password;
};

// A request's end and the values its answer carried (those an answer did not
// carry stay empty).
struct AccountAnswer {
  RequestResult result;
  std::string userId;                 // USRID: login, new account
  std::string owner;                  // OWNID: login
  std::string card;                   // CODE: login (extendedAuth set)
  bool extendedAuth = false;
  std::string computerId;             // SRVID: machine
  // machine: RndPass when the answer has one, otherwise the digest of the
  // form's own password (empty without one).
  std::string cryptComputerPassword;
  uint32_t sequence = 0;              // machine: the number drawn and sent
  bool Accepted() const { return result.Accepted(); }
};

// Login of an existing user: login, password digest, lang, node. The answer
// gives the user id, the owner and, when it has CODE, the card.
AccountAnswer RequestLoginUser(const RequestSite& site, const AccountForm& form);
// Acceptance of a new user's personal data (the country as text).
AccountAnswer RequestCheckMailData(const RequestSite& site, const AccountForm& form);
// Creation of the new account (the country as its code); gives the user id.
// Writes trace lines on standard output.
AccountAnswer RequestNewUserAccount(const RequestSite& site, const AccountForm& form);
// Registration of this computer under form.userId; draws the sequence number
// and gives the computer id and the crypted computer password.
AccountAnswer RequestMachineData(const RequestSite& site, const ComputerForm& form);

// The password digest of a computer's password (48 hex digits).
std::string DigestComputerPassword(const std::string& password);

// The answer parsers, run on the answer body of their request.
bool GetResponseLoginUser(const ByteBuffer* response, AccountAnswer* answer);
bool GetResponseCheckMailData(const ByteBuffer* response, AccountAnswer* answer);
bool GetResponseNewUserAccount(const ByteBuffer* response, AccountAnswer* answer);
bool GetResponseMachineData(const ByteBuffer* response, AccountAnswer* answer);
