// RegisteredAccount: what the registration leaves for the settings file and
// the deployment: the account's names (the login's, or the new user's and
// personal data), the identifiers the server's accepted answers gave, and
// the computer's registration (its id, its password's digest, the sequence
// number). The registration road (road/registration_road.h) builds it from
// the accepted answers through the account steps (road/account_steps.h) and
// returns it to the installation road, which hands it to the deployment
// (the settings file, the removal of an earlier installation).
//
// A plain value without passwords: the typed passwords never enter it, only
// the computer password's digest. The texts are cut to the widths of
// state/account_texts.h when they are kept. One thread at a time: the one
// that owns the road, or the deployment's thread while the road waits.
#pragma once

#include <cstdint>
#include <string>

struct RegisteredAccount {
  // The account's user name (at most kMaxLoginChars characters).
  std::string login;
  // The new user's personal data (empty after a login).
  std::string name;
  std::string surname;
  std::string company;
  std::string telephone;
  std::string mail;
  std::string country;       // the country's name as the list shows it
  uint32_t countryCode = 0;  // the code the server knows it by
  // The owner: the parameter block's (StampedServer::ownerId) until a login
  // answer names the account's own.
  std::string ownerId;
  // The account's user id (the login's or the new account's answer).
  std::string userId;
  // This computer's name, and what its registration's answer gave: its id,
  // the crypted password (or the digest of its own password) and the
  // sequence number drawn for the request.
  std::string computer;
  std::string computerId;
  std::string computerPasswordDigest;
  uint32_t sequence = 0;
};
