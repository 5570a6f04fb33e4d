#include "road/account_steps.h"

#include <cstdlib>

#include "state/install_info.h"
#include "state/params.h"
#include "state/shared_state.h"
#include "util/strings.h"

namespace {

// A password copied over a shorter or longer earlier one leaves nothing of
// the earlier one behind the terminator. A null text copies as empty.
template <size_t N>
void CopyPassword(char (&to)[N], const char* password) {
  WipeText(to, N);
  xstrlcpy(to, password);
}

// The owner text lives in a buffer of kTextLarge bytes; one is made when the
// parameter block has not been read.
char* OwnerBuffer() {
  if (!accountOwnerId) accountOwnerId = static_cast<char*>(std::calloc(kTextLarge, 1));
  return accountOwnerId;
}

}  // namespace

void SetUserPassword(const char* password) { CopyPassword(szUsrPwd, password); }

void SetUserName(const char* user) { xstrlcpy(szLogin, user); }

void SetAccount(const char* user, const char* password) {
  SetUserName(user);
  SetUserPassword(password);
}

void SetPersonalData(const PersonalTexts& data) {
  uiCodeCountry = data.countryCode;
  xstrlcpy(szCountry, data.country);
  xstrlcpy(szName, data.name);
  xstrlcpy(szSurname, data.surname);
  xstrlcpy(szCompany, data.company);
  xstrlcpy(szMail, data.mail);
  xstrlcpy(szTelephone, data.telephone);
}

void SetComputerPassword(const char* ownPassword) {
  installInfo.bUseAccountPassword = ownPassword == nullptr;
  if (ownPassword == nullptr) {
    WipeText(szComputerPwd, sizeof szComputerPwd);
    WipeText(computerPasswordDigest, sizeof computerPasswordDigest);
    return;
  }
  CopyPassword(szComputerPwd, ownPassword);
}

void SetComputerToRegister(const char* computer) {
  if (szComputerPwd[0] != '\0')
    xstrlcpy(computerPasswordDigest, DigestComputerPassword(szComputerPwd).c_str());
  xstrlcpy(szComputer, computer);
}

RequestSite CurrentRequestSite(unsigned waitPeriodMs) {
  RequestSite site;
  site.server = StampedServer();
  site.node = szNode ? szNode : "";
  site.waitPeriodMs = waitPeriodMs;
  return site;
}

AccountForm TakeAccountForm() {
  AccountForm form;
  form.login = szLogin;
  form.password = szUsrPwd;
  WipeText(szUsrPwd, sizeof szUsrPwd);  // only the digest travels
  form.person.name = szName;
  form.person.surname = szSurname;
  form.person.company = szCompany;
  form.person.mail = szMail;
  form.person.telephone = szTelephone;
  form.person.country = szCountry;
  form.person.countryCode = uiCodeCountry;
  form.owner = OwnerBuffer() ? accountOwnerId : "";
  return form;
}

ComputerForm TakeComputerForm() {
  ComputerForm form;
  form.userId = accountUserId;
  form.name = szComputer;
  form.password = szComputerPwd;
  // Its digest was made before (SetComputerToRegister); only the checksum
  // travels.
  WipeText(szComputerPwd, sizeof szComputerPwd);
  return form;
}

void KeepLogin(const AccountAnswer& answer) {
  xstrlcpy(accountUserId, answer.userId.c_str());
  if (char* owner = OwnerBuffer()) xstrlcpy(owner, answer.owner.c_str(), kTextLarge);
}

void KeepNewUser(const AccountAnswer& answer) { xstrlcpy(accountUserId, answer.userId.c_str()); }

void KeepComputer(const AccountAnswer& answer) {
  xstrlcpy(accountComputerId, answer.computerId.c_str());
  xstrlcpy(computerPasswordDigest, answer.cryptComputerPassword.c_str());
  accountSequence = answer.sequence;
}

namespace {

// One account request on the form made from what the step set: the form's
// password copy is wiped once the request has been sent.
AccountAnswer SendAccountForm(AccountAnswer (*request)(const RequestSite&, const AccountForm&),
                              unsigned waitPeriodMs) {
  AccountForm form = TakeAccountForm();
  const AccountAnswer answer = request(CurrentRequestSite(waitPeriodMs), form);
  WipeForm(&form);
  return answer;
}

}  // namespace

AccountAnswer LoginUser(const char* user, const char* password, unsigned waitPeriodMs) {
  SetAccount(user, password);
  const AccountAnswer answer = SendAccountForm(RequestLoginUser, waitPeriodMs);
  if (answer.Accepted()) KeepLogin(answer);
  return answer;
}

AccountAnswer CheckPersonalData(const PersonalTexts& data, unsigned waitPeriodMs) {
  SetPersonalData(data);
  return SendAccountForm(RequestCheckMailData, waitPeriodMs);
}

AccountAnswer CreateUser(const char* user, const char* password, unsigned waitPeriodMs) {
  SetAccount(user, password);
  const AccountAnswer answer = SendAccountForm(RequestNewUserAccount, waitPeriodMs);
  if (answer.Accepted()) KeepNewUser(answer);
  return answer;
}

AccountAnswer RegisterComputer(const char* computer, const char* ownPassword,
                               unsigned waitPeriodMs) {
  SetComputerPassword(ownPassword);
  SetComputerToRegister(computer);
  ComputerForm form = TakeComputerForm();
  const AccountAnswer answer = RequestMachineData(CurrentRequestSite(waitPeriodMs), form);
  WipeForm(&form);
  if (answer.Accepted()) KeepComputer(answer);
  return answer;
}

void WipeString(std::string* text) {
  volatile char* p = text->empty() ? nullptr : &(*text)[0];
  for (std::size_t i = 0; p && i < text->size(); ++i) p[i] = '\0';
  text->clear();
}

void WipeForm(AccountForm* form) { WipeString(&form->password); }

void WipeForm(ComputerForm* form) { WipeString(&form->password); }
