// The checks of what a front end collected before the road sends it: one
// table of every field's bounds (kFieldRules: the longest text the settings
// file and the server take, the shortest password) and the checks of each
// registration step built on it, in the order in which they refuse. The
// registration road asks these of every front end's pages (and the
// unattended mode of its password files), so the two front ends accept and
// refuse the same values; each front end turns a refusal into its own words
// (ShowFieldProblem: the wizard's alerts, the unattended mode's log line).
// The wizard's edit fields take their widths from the table.
//
// Pure functions of their arguments: no state, any thread.
#pragma once

#include <cstddef>
#include <string>

#include "protocol/account_requests.h"  // PersonalData

// What a check says of a value.
enum class FieldCheck {
  kAccepted,
  kIncomplete,       // a required field is empty, or a confirmation missing
  kTooLong,          // longer than the field takes
  kPasswordShort,    // a password shorter than kMinPasswordChars
  kPasswordDiffers,  // a password and its confirmation differ
};

// The fields the front ends collect.
enum class FormField {
  kUser,             // the account's user name
  kAccountPassword,  // the account's password (login or new user)
  kName,
  kSurname,
  kCompany,
  kMail,
  kTelephone,
  kComputer,          // this computer's name
  kComputerPassword,  // the computer's own remote-access password
};

// One row of the table: the field, its name in the logs, the most
// characters it takes and the fewest (0: any, but not empty).
struct FieldRule {
  FormField field;
  const char* name;
  std::size_t maxChars;
  std::size_t minChars;
};

// The row of `field`.
const FieldRule& RuleOf(FormField field);
// Empty: kIncomplete; longer than its maxChars: kTooLong; shorter than its
// minChars: kPasswordShort.
FieldCheck CheckField(FormField field, const std::string& value);
// A password field and its confirmation: the field's check, then an empty
// confirmation (kIncomplete), then a different one (kPasswordDiffers).
FieldCheck CheckConfirmed(FormField field, const std::string& password, const std::string& confirm);

// The registration steps' checks, the first refusal in the order shown.
// Login: user, password.
FieldCheck CheckLoginFields(const std::string& user, const std::string& password);
// New account: name, surname, company, mail, telephone.
FieldCheck CheckPersonalFields(const PersonalData& person);
// New user: user, then the password and its confirmation.
FieldCheck CheckNewUserFields(const std::string& user, const std::string& password,
                              const std::string& confirm);
// The computer: its name, then, when it has a password of its own
// (ownPassword not null), that password and its confirmation.
FieldCheck CheckComputerFields(const std::string& name, const std::string* ownPassword,
                               const std::string* confirm);

// The name of a result for the logs ("accepted", "incomplete", ...).
const char* FieldCheckName(FieldCheck check);
