#include "road/account_steps.h"

#include "state/install_info.h"
#include "state/shared_state.h"
#include "protocol/account_requests.h"
#include "util/strings.h"

namespace {

// A password copied over a shorter or longer earlier one leaves nothing of
// the earlier one behind the terminator. A null text copies as empty.
template <size_t N>
void CopyPassword(char (&to)[N], const char* password) {
  WipeText(to, N);
  xstrlcpy(to, password);
}

}  // namespace

void SetUserPassword(const char* password) { CopyPassword(szUsrPwd, password); }

void SetUserName(const char* user) { xstrlcpy(szLogin, user); }

void SetAccount(const char* user, const char* password) {
  SetUserName(user);
  SetUserPassword(password);
}

bool LoginUser(const char* user, const char* password, unsigned waitPeriodMs) {
  SetAccount(user, password);
  return RequestLoginUser(waitPeriodMs);
}

void SetPersonalData(const PersonalData& data) {
  uiCodeCountry = data.countryCode;
  xstrlcpy(szCountry, data.country);
  xstrlcpy(szName, data.name);
  xstrlcpy(szSurname, data.surname);
  xstrlcpy(szCompany, data.company);
  xstrlcpy(szMail, data.mail);
  xstrlcpy(szTelephone, data.telephone);
}

bool CheckPersonalData(const PersonalData& data, unsigned waitPeriodMs) {
  SetPersonalData(data);
  return RequestCheckMailData(waitPeriodMs);
}

bool CreateUser(const char* user, const char* password, unsigned waitPeriodMs) {
  SetAccount(user, password);
  return RequestNewUserAccount(waitPeriodMs);
}

void SetComputerPassword(const char* ownPassword) {
  installInfo.bUseAccountPassword = ownPassword == nullptr;
  if (ownPassword == nullptr) {
    WipeText(szComputerPwd, sizeof szComputerPwd);
    WipeText(szCryptComputerPwd, sizeof szCryptComputerPwd);
    return;
  }
  CopyPassword(szComputerPwd, ownPassword);
}

void SetComputerToRegister(const char* computer) {
  if (szComputerPwd[0] != '\0') DigestComputerPassword();
  xstrlcpy(szComputer, computer);
}

bool RegisterComputer(const char* computer, const char* ownPassword, unsigned waitPeriodMs) {
  SetComputerPassword(ownPassword);
  SetComputerToRegister(computer);
  return RequestMachineData(waitPeriodMs);
}

void WipeString(std::string* text) {
  for (char& c : *text) c = '\0';
  text->clear();
}
