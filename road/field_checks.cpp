// The one table of field checks and the checks of the registration steps.
#include "road/field_checks.h"

#include "state/account_texts.h"  // the widths: kMaxLoginChars, kMinPasswordChars...

namespace {

// One row per FormField; a minChars of 0 adds no bound beyond CheckField's refusal of an empty
// value, so only the two password rows have a minimum.
const FieldRule kFieldRules[] = {
    {FormField::kUser, "user name", kMaxLoginChars, 0},
    {FormField::kAccountPassword, "account password", kMaxLargeChars, kMinPasswordChars},
    {FormField::kName, "name", kMaxPersonChars, 0},
    {FormField::kSurname, "surname", kMaxPersonChars, 0},
    {FormField::kCompany, "company", kMaxPersonChars, 0},
    {FormField::kMail, "mail", kMaxMailChars, 0},
    {FormField::kTelephone, "telephone", kMaxPersonChars, 0},
    {FormField::kComputer, "computer name", kMaxLargeChars, 0},
    {FormField::kComputerPassword, "computer password", kMaxLargeChars, kMinPasswordChars},
};

}  // namespace

const FieldRule& RuleOf(FormField field) {
  // A linear search of the nine rows; a field without a row would get the user name's bounds.
  for (const FieldRule& rule : kFieldRules)
    if (rule.field == field) return rule;
  return kFieldRules[0];  // every field has its row
}

FieldCheck CheckField(FormField field, const std::string& value) {
  const FieldRule& rule = RuleOf(field);
  // The order decides what is reported: an empty password is kIncomplete, not kPasswordShort,
  // because emptiness is tested first.
  if (value.empty()) return FieldCheck::kIncomplete;
  if (value.size() > rule.maxChars) return FieldCheck::kTooLong;
  // Sizes are unsigned, so with a minChars of 0 this never refuses.
  if (value.size() < rule.minChars) return FieldCheck::kPasswordShort;
  return FieldCheck::kAccepted;
}

FieldCheck CheckConfirmed(FormField field, const std::string& password, const std::string& confirm) {
  const FieldCheck own = CheckField(field, password);
  // The password's own problem comes first: an empty password with a different confirmation
  // reports kIncomplete, not kPasswordDiffers.
  if (own != FieldCheck::kAccepted) return own;
  if (confirm.empty()) return FieldCheck::kIncomplete;
  if (confirm != password) return FieldCheck::kPasswordDiffers;
  return FieldCheck::kAccepted;
}

namespace {

// The first refusal of checks run in order.
template <typename... Checks>
FieldCheck FirstRefusal(Checks... checks) {
  // Every check has already run as an argument; this only picks the first refusal in argument
  // order, so an empty user and a short password give kIncomplete.
  for (FieldCheck check : {checks...})
    if (check != FieldCheck::kAccepted) return check;
  return FieldCheck::kAccepted;
}

}  // namespace

FieldCheck CheckLoginFields(const std::string& user, const std::string& password) {
  return FirstRefusal(CheckField(FormField::kUser, user),
                      CheckField(FormField::kAccountPassword, password));
}

FieldCheck CheckPersonalFields(const PersonalData& person) {
  return FirstRefusal(CheckField(FormField::kName, person.name),
                      CheckField(FormField::kSurname, person.surname),
                      CheckField(FormField::kCompany, person.company),
                      CheckField(FormField::kMail, person.mail),
                      CheckField(FormField::kTelephone, person.telephone));
}

FieldCheck CheckNewUserFields(const std::string& user, const std::string& password,
                              const std::string& confirm) {
  return FirstRefusal(CheckField(FormField::kUser, user),
                      CheckConfirmed(FormField::kAccountPassword, password, confirm));
}

FieldCheck CheckComputerFields(const std::string& name, const std::string* ownPassword,
                               const std::string* confirm) {
  const FieldCheck named = CheckField(FormField::kComputer, name);
  // Without a password of its own only the name is checked; a null confirm is read as empty, so it
  // gives kIncomplete once the password itself passes.
  if (named != FieldCheck::kAccepted || !ownPassword) return named;
  return CheckConfirmed(FormField::kComputerPassword, *ownPassword, confirm ? *confirm : "");
}

const char* FieldCheckName(FieldCheck check) {
  switch (check) {
    case FieldCheck::kAccepted:
      return "accepted";
    case FieldCheck::kIncomplete:
      return "incomplete";
    case FieldCheck::kTooLong:
      return "too long";
    case FieldCheck::kPasswordShort:
      return "password too short";
    case FieldCheck::kPasswordDiffers:
      return "password and confirmation differ";
  }
  // Reached only for a value outside the named enumerators, such as one cast from an integer.
  return "unknown";
}
