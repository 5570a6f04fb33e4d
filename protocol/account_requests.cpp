#include "protocol/account_requests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state/params.h"
#include "state/shared_state.h"
#include "protocol/request.h"
#include "protocol/request_random.h"
#include "protocol/web_params.h"
#include "util/simple_buffer.h"
#include "util/strings.h"
#include "util/system.h"

const char kLoginScript[] = "main/interfaces/login.asp";
const char kCheckMailScript[] = "main/interfaces/CheckMail.asp";
const char kNewAccountScript[] = "main/interfaces/alta.asp";
const char kMachineScript[] = "main/interfaces/machine.asp";

namespace {

// The password digest of a narrow text, widened byte by byte.
void DigestOf(const char* text, char* out) {
  char16_t* wide = nullptr;
  xA2W(text, &wide);
  static const char16_t kEmpty[] = {0};
  EncryptString(wide ? wide : kEmpty, out);
  xclrstrW(&wide);
}

const char* NodeText() { return szNode ? szNode : ""; }

// The owner text lives in a buffer of kTextLarge bytes; one is made when the
// parameter block has not been read.
char* OwnerBuffer() {
  if (!szOwnerId) szOwnerId = static_cast<char*>(std::calloc(kTextLarge, 1));
  return szOwnerId;
}

// The MSG check every parser makes first: true when there is no message.
bool NoServerMessage(const WebParams& params) {
  return ParseResponseParam(&params, "MSG", szMsgError, sizeof szMsgError, false, kErrServerMessage);
}

}  // namespace

bool RequestLoginUser() { return RequestLoginUser(0); }

bool RequestLoginUser(unsigned waitPeriodMs) {
  char digest[kDigestTextSize];
  DigestOf(szUsrPwd, digest);
  WipeText(szUsrPwd, sizeof szUsrPwd);  // only the digest travels
  const RequestField fields[] = {
      {"login", szLogin},
      {"password", digest},
      {"lang", szLang},
      {"node", NodeText()},
  };
  return RunRequestExchange(StampedServer(), kLoginScript, QueryOrder::kRanFirst, fields,
                            sizeof fields / sizeof fields[0], GetResponseLoginUser, false,
                            waitPeriodMs);
}

bool GetResponseLoginUser(CSimpleBuffer* response) {
  if (response && response->m_dwLength != 0) bExtendedAuth = false;
  WebParams params;
  if (!DecodeResponse(response, &params)) return false;
  if (!NoServerMessage(params)) return false;
  char* owner = OwnerBuffer();
  const bool ok =
      ParseResponseParam(&params, "USRID", szUsrId, sizeof szUsrId, true, kErrMissingKey) &&
      ParseResponseParam(&params, "OWNID", owner, owner ? std::size_t{kTextLarge} : 0, true, kErrMissingKey);
  char* code = params.GetStringValue("CODE");
  if (code) {
    xstrlcpy(szCard, code, sizeof szCard);
    bExtendedAuth = true;
    std::free(code);
  }
  return ok;
}

bool RequestCheckMailData() { return RequestCheckMailData(0); }

bool RequestCheckMailData(unsigned waitPeriodMs) {
  const RequestField fields[] = {
      {"name", szName},       {"surname", szSurname}, {"mail", szMail},
      {"country", szCountry}, {"lang", szLang},       {"node", NodeText()},
      {"company", szCompany}, {"telf", szTelephone},
  };
  return RunRequestExchange(StampedServer(), kCheckMailScript, QueryOrder::kPsumFirst, fields,
                            sizeof fields / sizeof fields[0], GetResponseCheckMailData, false,
                            waitPeriodMs);
}

bool GetResponseCheckMailData(CSimpleBuffer* response) {
  WebParams params;
  if (!DecodeResponse(response, &params)) return false;
  if (!NoServerMessage(params)) return false;
  // Only the presence of STATUS counts; its value is not kept.
  return ParseResponseParam(&params, "STATUS", nullptr, 0, true, kErrMissingKey);
}

bool RequestNewUserAccount() { return RequestNewUserAccount(0); }

bool RequestNewUserAccount(unsigned waitPeriodMs) {
  std::printf("RequestNewUserAccount BEGIN\n");
  std::fflush(stdout);
  char digest[kDigestTextSize];
  DigestOf(szUsrPwd, digest);
  WipeText(szUsrPwd, sizeof szUsrPwd);  // only the digest travels
  char country[16];
  std::snprintf(country, sizeof country, "%u", static_cast<unsigned>(uiCodeCountry));
  const RequestField fields[] = {
      {"name", szName},         {"surname", szSurname}, {"mail", szMail},
      {"country", country},     {"login", szLogin},     {"password", digest},
      {"lang", szLang},         {"node", NodeText()},   {"own", OwnerBuffer() ? szOwnerId : ""},
      {"company", szCompany},   {"telf", szTelephone},  {"pad", szPad},
  };
  const bool ok = RunRequestExchange(StampedServer(), kNewAccountScript, QueryOrder::kRanFirst, fields,
                                     sizeof fields / sizeof fields[0], GetResponseNewUserAccount,
                                     true, waitPeriodMs);
  std::printf("RequestNewUserAccount END = %s\n", ok ? "True" : "False");
  std::fflush(stdout);
  return ok;
}

bool GetResponseNewUserAccount(CSimpleBuffer* response) {
  WebParams params;
  if (!DecodeResponse(response, &params)) return false;
  if (!NoServerMessage(params)) return false;
  return ParseResponseParam(&params, "USRID", szUsrId, sizeof szUsrId, true, kErrMissingKey);
}

void DigestComputerPassword() { DigestOf(szComputerPwd, szCryptComputerPwd); }

bool RequestMachineData() { return RequestMachineData(0); }

bool RequestMachineData(unsigned waitPeriodMs) {
  const bool hasCrc = szComputerPwd[0] != '\0';
  const int crc = hasCrc ? GeneratePSUM(szComputerPwd) : 0;
  // Its digest was made before (DigestComputerPassword); only the checksum
  // travels.
  WipeText(szComputerPwd, sizeof szComputerPwd);
  char mac[kMacTextSize + 13] = {0};
  GetMacAddress(mac);
  dwSeq = static_cast<uint32_t>(RequestRandom() % 10000);

  char crcText[16], osText[16], seqText[16];
  std::snprintf(crcText, sizeof crcText, "%d", crc);
  std::snprintf(osText, sizeof osText, "%d", GetOSCode());
  std::snprintf(seqText, sizeof seqText, "%u", static_cast<unsigned>(dwSeq));

  RequestField fields[9];
  std::size_t n = 0;
  fields[n++] = {"usrid", szUsrId};
  fields[n++] = {"login", szComputer};
  if (hasCrc) fields[n++] = {"crc", crcText};
  fields[n++] = {"lang", szLang};
  fields[n++] = {"oscode", osText};
  fields[n++] = {"seq", seqText};
  fields[n++] = {"mac", mac};
  fields[n++] = {"pad", szPad};
  fields[n++] = {"node", NodeText()};
  return RunRequestExchange(StampedServer(), kMachineScript, QueryOrder::kPsumFirst, fields, n,
                            GetResponseMachineData, false, waitPeriodMs);
}

bool GetResponseMachineData(CSimpleBuffer* response) {
  WebParams params;
  if (!DecodeResponse(response, &params)) return false;
  if (!NoServerMessage(params)) return false;
  const bool ok =
      ParseResponseParam(&params, "SRVID", szComputerID, sizeof szComputerID, true, kErrMissingKey);
  char* rnd = params.GetStringValue("RndPass");
  if (rnd) {
    xstrlcpy(szCryptComputerPwd, rnd, sizeof szCryptComputerPwd);
    std::free(rnd);
  }
  return ok;
}
