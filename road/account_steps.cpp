/*
 * Copies the typed values into an AccountDraft, builds each request's form from it, runs the
 * request and keeps an accepted answer's ids back in the draft. Each combined step runs in that
 * order: Set, Take, request, wipe of the form, then Keep only on acceptance. Passwords move from
 * the draft into a form, which wipes the draft's copy, and the form's copy is wiped once the
 * request returns, whatever it answered. The computer's digest must be made from the draft before
 * TakeComputerForm wipes the password it is made from.
 */
#include "road/account_steps.h"

#include "state/account_texts.h"

namespace {

// `text` cut to the width of a buffer of `width` bytes (width - 1
// characters), as the fixed buffers of the settings file's values held it.
std::string Cut(const char* text, std::size_t width) {
  // A null text becomes empty; with a width of 8, at most 7 characters stay.
  std::string out(text ? text : "");
  if (out.size() > width - 1) out.resize(width - 1);
  return out;
}

// A password replaces the whole earlier one: nothing of it stays behind.
void CopyPassword(std::string* to, const char* password) {
  // The old characters are overwritten before the assignment, so a shorter new password leaves
  // none of the old one in the buffer.
  WipeString(to);
  *to = Cut(password, kTextLarge);
}

}  // namespace

AccountDraft NewAccountDraft(const StampedServer& server) {
  AccountDraft draft;
  draft.account.ownerId = server.ownerId;
  return draft;
}

void SetUserPassword(AccountDraft& draft, const char* password) {
  CopyPassword(&draft.userPassword, password);
}

void SetUserName(AccountDraft& draft, const char* user) {
  draft.account.login = Cut(user, kTextLogin);
}

void SetAccount(AccountDraft& draft, const char* user, const char* password) {
  SetUserName(draft, user);
  SetUserPassword(draft, password);
}

void SetPersonalData(AccountDraft& draft, const PersonalTexts& data) {
  RegisteredAccount& a = draft.account;
  a.countryCode = data.countryCode;
  a.country = Cut(data.country, kTextLarge);
  a.name = Cut(data.name, kTextPerson);
  a.surname = Cut(data.surname, kTextPerson);
  a.company = Cut(data.company, kTextPerson);
  a.mail = Cut(data.mail, kTextMail);
  a.telephone = Cut(data.telephone, kTextPerson);
}

void SetComputerPassword(AccountDraft& draft, const char* ownPassword) {
  // Null means the computer shares the account password, so a password and digest from an earlier
  // call are wiped and neither is sent nor kept.
  draft.useAccountPassword = ownPassword == nullptr;
  if (ownPassword == nullptr) {
    WipeString(&draft.computerPassword);
    WipeString(&draft.account.computerPasswordDigest);
    return;
  }
  CopyPassword(&draft.computerPassword, ownPassword);
}

void SetComputerToRegister(AccountDraft& draft, const char* computer) {
  // Only a password of its own gets a digest; SetComputerPassword must run before this, and
  // TakeComputerForm only after, since it wipes the password read here.
  if (!draft.computerPassword.empty())
    draft.account.computerPasswordDigest =
        Cut(DigestComputerPassword(draft.computerPassword).c_str(), kTextLarge);
  draft.account.computer = Cut(computer, kTextLarge);
}

RequestSite SiteOf(const StampedServer& server, unsigned waitPeriodMs) {
  RequestSite site;
  site.server = server.targets;
  site.node = server.nodeHost;
  site.waitPeriodMs = waitPeriodMs;
  return site;
}

AccountForm TakeAccountForm(AccountDraft& draft) {
  const RegisteredAccount& a = draft.account;
  AccountForm form;
  form.login = a.login;
  form.password = draft.userPassword;
  WipeString(&draft.userPassword);  // only the digest travels
  form.person.name = a.name;
  form.person.surname = a.surname;
  form.person.company = a.company;
  form.person.mail = a.mail;
  form.person.telephone = a.telephone;
  form.person.country = a.country;
  form.person.countryCode = a.countryCode;
  // The owner is the one NewAccountDraft took from the server, or the one a later accepted login
  // replaced it with in KeepLogin.
  form.owner = a.ownerId;
  return form;
}

ComputerForm TakeComputerForm(AccountDraft& draft) {
  ComputerForm form;
  form.userId = draft.account.userId;
  form.name = draft.account.computer;
  form.password = draft.computerPassword;
  // Its digest was made before (SetComputerToRegister); only the checksum
  // travels.
  WipeString(&draft.computerPassword);
  return form;
}

void KeepLogin(AccountDraft& draft, const AccountAnswer& answer) {
  // A login answer may name another owner than the stamped server's; it replaces the one
  // NewAccountDraft set.
  draft.account.userId = Cut(answer.userId.c_str(), kTextLarge);
  draft.account.ownerId = Cut(answer.owner.c_str(), kTextLarge);
}

void KeepNewUser(AccountDraft& draft, const AccountAnswer& answer) {
  draft.account.userId = Cut(answer.userId.c_str(), kTextLarge);
}

void KeepComputer(AccountDraft& draft, const AccountAnswer& answer) {
  draft.account.computerId = Cut(answer.computerId.c_str(), kTextLarge);
  draft.account.computerPasswordDigest = Cut(answer.cryptComputerPassword.c_str(), kTextLarge);
  draft.account.sequence = answer.sequence;
}

namespace {

// One account request on the form made from what the step set: the form's
// password copy is wiped once the request has been sent.
AccountAnswer SendAccountForm(AccountDraft& draft, const StampedServer& server,
                              AccountAnswer (*request)(const RequestSite&, const AccountForm&),
                              unsigned waitPeriodMs) {
  AccountForm form = TakeAccountForm(draft);
  const AccountAnswer answer = request(SiteOf(server, waitPeriodMs), form);
  // Wiped on every answer, accepted or not, so the local form does not hold the password until it
  // is destroyed.
  WipeForm(&form);
  return answer;
}

}  // namespace

AccountAnswer LoginUser(AccountDraft& draft, const StampedServer& server, const char* user,
                        const char* password, unsigned waitPeriodMs) {
  SetAccount(draft, user, password);
  const AccountAnswer answer = SendAccountForm(draft, server, RequestLoginUser, waitPeriodMs);
  // Only an accepted answer writes into the draft; a refused one leaves the earlier ids as they
  // were.
  if (answer.Accepted()) KeepLogin(draft, answer);
  return answer;
}

AccountAnswer CheckPersonalData(AccountDraft& draft, const StampedServer& server,
                                const PersonalTexts& data, unsigned waitPeriodMs) {
  SetPersonalData(draft, data);
  return SendAccountForm(draft, server, RequestCheckMailData, waitPeriodMs);
}

AccountAnswer CreateUser(AccountDraft& draft, const StampedServer& server, const char* user,
                         const char* password, unsigned waitPeriodMs) {
  SetAccount(draft, user, password);
  const AccountAnswer answer = SendAccountForm(draft, server, RequestNewUserAccount, waitPeriodMs);
  if (answer.Accepted()) KeepNewUser(draft, answer);
  return answer;
}

AccountAnswer RegisterComputer(AccountDraft& draft, const StampedServer& server,
                               const char* computer, const char* ownPassword,
                               unsigned waitPeriodMs) {
  // The order matters: the password choice before the digest, and the digest before the form wipes
  // the password.
  SetComputerPassword(draft, ownPassword);
  SetComputerToRegister(draft, computer);
  ComputerForm form = TakeComputerForm(draft);
  const AccountAnswer answer = RequestMachineData(SiteOf(server, waitPeriodMs), form);
  WipeForm(&form);
  if (answer.Accepted()) KeepComputer(draft, answer);
  return answer;
}

void WipeString(std::string* text) {
  // Writes go through a volatile pointer so the compiler keeps the overwrite of a string that is
  // cleared next; an empty string has no characters and skips the loop.
  volatile char* p = text->empty() ? nullptr : &(*text)[0];
  for (std::size_t i = 0; p && i < text->size(); ++i) p[i] = '\0';
  text->clear();
}

void WipeForm(AccountForm* form) { WipeString(&form->password); }

void WipeForm(ComputerForm* form) { WipeString(&form->password); }
