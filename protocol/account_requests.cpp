/*
 * Builds the field list of each account and machine request from a RequestSite and a form, and
 * runs it through Exchange, which hands the matching GetResponse parser to RunRequestExchange and
 * returns the filled AccountAnswer. Every parser first decodes the body and stops at an answer
 * carrying MSG. Required keys then decide whether the parse succeeds, while optional keys are
 * taken only when present. Passwords leave only as DigestOf digests or as the checksum of the
 * computer's password. The request fields point into locals and the caller's forms, so those must
 * outlive the exchange.
 */
#include "protocol/account_requests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
std::string DigestOf(const std::string& text) {
  char16_t* wide = nullptr;
  // If the conversion leaves wide null, the empty wide text kEmpty is digested in its place; wide
  // is handed to xclrstrW before the digest is copied into the returned string.
  xA2W(text.c_str(), &wide);
  static const char16_t kEmpty[] = {0};
  char out[kDigestTextSize];
  EncryptString(wide ? wide : kEmpty, out);
  xclrstrW(&wide);
  return out;
}

// Overwrites a local copy of a secret before it goes.
void Wipe(std::string* text) {
  // p is taken only for a non-empty string, so an empty one is never indexed; the volatile stores
  // keep the zeroing from being dropped before clear.
  volatile char* p = text->empty() ? nullptr : &(*text)[0];
  for (std::size_t i = 0; p && i < text->size(); ++i) p[i] = '\0';
  text->clear();
}

// The exchange of one request whose parser fills `answer`.
template <typename Parse>
AccountAnswer Exchange(const RequestSite& site, const char* script, QueryOrder order,
                       const RequestField* fields, std::size_t count, Parse parse,
                       bool traceChecksum) {
  AccountAnswer answer;
  // The result RunRequestExchange returns replaces whatever the parser left in answer.result, so
  // the caller sees the exchange's own result.
  answer.result = RunRequestExchange(
      site.server, script, order, fields, count,
      [&answer, parse](const ByteBuffer* response, RequestResult* result) {
        const bool ok = parse(response, &answer);
        *result = answer.result;
        return ok;
      },
      traceChecksum, site.waitPeriodMs);
  return answer;
}

// What every parser does first: the answer decoded, and no MSG in it.
bool DecodedWithoutMessage(const ByteBuffer* response, WebParams* params,
                           AccountAnswer* answer) {
  // NoServerMessage runs only on a decoded answer; both record their outcome in answer->result.
  return DecodeResponse(response, params, &answer->result) &&
         NoServerMessage(*params, &answer->result);
}

}  // namespace

AccountAnswer RequestLoginUser(const RequestSite& site, const AccountForm& form) {
  std::string digest = DigestOf(form.password);  // only the digest travels
  const RequestField fields[] = {
      {"login", form.login.c_str()},
      {"password", digest.c_str()},
      {"lang", site.language.c_str()},
      {"node", site.node.c_str()},
  };
  // The fields point into digest and the form, so digest is wiped only after Exchange has
  // returned.
  AccountAnswer answer = Exchange(site, kLoginScript, QueryOrder::kRanFirst, fields,
                                  sizeof fields / sizeof fields[0], GetResponseLoginUser, false);
  Wipe(&digest);
  return answer;
}

bool GetResponseLoginUser(const ByteBuffer* response, AccountAnswer* answer) {
  WebParams params;
  if (!DecodedWithoutMessage(response, &params, answer)) return false;
  RequestResult& result = answer->result;
  // USRID and OWNID are required: each records a missing key in result, and OWNID is not looked
  // for when USRID is absent.
  const bool ok =
      ParseResponseValue(params, "USRID", &answer->userId, true, RequestStatus::kMissingKey,
                         &result) &&
      ParseResponseValue(params, "OWNID", &answer->owner, true, RequestStatus::kMissingKey,
                         &result);
  // CODE is optional: with a null result pointer its absence changes neither the status nor ok,
  // and only its presence sets extendedAuth.
  if (ParseResponseValue(params, "CODE", &answer->card, true, RequestStatus::kMissingKey,
                         nullptr))
    answer->extendedAuth = true;
  return ok;
}

AccountAnswer RequestCheckMailData(const RequestSite& site, const AccountForm& form) {
  const PersonalData& p = form.person;
  const RequestField fields[] = {
      {"name", p.name.c_str()},       {"surname", p.surname.c_str()},
      {"mail", p.mail.c_str()},       {"country", p.country.c_str()},
      {"lang", site.language.c_str()}, {"node", site.node.c_str()},
      {"company", p.company.c_str()}, {"telf", p.telephone.c_str()},
  };
  return Exchange(site, kCheckMailScript, QueryOrder::kPsumFirst, fields,
                  sizeof fields / sizeof fields[0], GetResponseCheckMailData, false);
}

bool GetResponseCheckMailData(const ByteBuffer* response, AccountAnswer* answer) {
  WebParams params;
  if (!DecodedWithoutMessage(response, &params, answer)) return false;
  // Only the presence of STATUS counts; its value is not kept.
  return ParseResponseValue(params, "STATUS", nullptr, true, RequestStatus::kMissingKey,
                            &answer->result);
}

AccountAnswer RequestNewUserAccount(const RequestSite& site, const AccountForm& form) {
  std::printf("RequestNewUserAccount BEGIN\n");
  std::fflush(stdout);
  std::string digest = DigestOf(form.password);  // only the digest travels
  const PersonalData& p = form.person;
  char country[16];
  // The numeric code goes as decimal text; 16 bytes hold any unsigned 32-bit value, which has at
  // most 10 digits.
  std::snprintf(country, sizeof country, "%u", static_cast<unsigned>(p.countryCode));
  const RequestField fields[] = {
      {"name", p.name.c_str()},          {"surname", p.surname.c_str()},
      {"mail", p.mail.c_str()},          {"country", country},
      {"login", form.login.c_str()},     {"password", digest.c_str()},
      {"lang", site.language.c_str()},   {"node", site.node.c_str()},
      {"own", form.owner.c_str()},       {"company", p.company.c_str()},
      {"telf", p.telephone.c_str()},     {"pad", site.pad.c_str()},
  };
  // This is the only request here that passes true for traceChecksum.
  AccountAnswer answer = Exchange(site, kNewAccountScript, QueryOrder::kRanFirst, fields,
                                  sizeof fields / sizeof fields[0], GetResponseNewUserAccount,
                                  true);
  Wipe(&digest);
  std::printf("RequestNewUserAccount END = %s\n", answer.Accepted() ? "True" : "False");
  std::fflush(stdout);
  return answer;
}

bool GetResponseNewUserAccount(const ByteBuffer* response, AccountAnswer* answer) {
  WebParams params;
  if (!DecodedWithoutMessage(response, &params, answer)) return false;
  return ParseResponseValue(params, "USRID", &answer->userId, true, RequestStatus::kMissingKey,
                            &answer->result);
}

std::string DigestComputerPassword(const std::string& password) { return DigestOf(password); }

AccountAnswer RequestMachineData(const RequestSite& site, const ComputerForm& form) {
  // An empty computer password means no crc field at all, not a zero one; crcText is still
  // formatted but left unused.
  const bool hasCrc = !form.password.empty();
  // Only the checksum of the computer's own password travels; its digest
  // stays here for the settings file.
  const int crc = hasCrc ? GeneratePSUM(form.password.c_str()) : 0;
  char mac[kMacTextSize + 13] = {0};
  GetMacAddress(mac);
  // The remainder keeps the sequence in 0..9999: a draw of 123456 sends 3456.
  const uint32_t sequence = static_cast<uint32_t>(RequestRandom() % 10000);

  char crcText[16], osText[16], seqText[16];
  std::snprintf(crcText, sizeof crcText, "%d", crc);
  std::snprintf(osText, sizeof osText, "%d", GetOSCode());
  std::snprintf(seqText, sizeof seqText, "%u", static_cast<unsigned>(sequence));

  // Eight fields always go, and crc is the ninth only with a password, so n ends as 8 or 9.
  RequestField fields[9];
  std::size_t n = 0;
  fields[n++] = {"usrid", form.userId.c_str()};
  fields[n++] = {"login", form.name.c_str()};
  if (hasCrc) fields[n++] = {"crc", crcText};
  fields[n++] = {"lang", site.language.c_str()};
  fields[n++] = {"oscode", osText};
  fields[n++] = {"seq", seqText};
  fields[n++] = {"mac", mac};
  fields[n++] = {"pad", site.pad.c_str()};
  fields[n++] = {"node", site.node.c_str()};
  AccountAnswer answer = Exchange(site, kMachineScript, QueryOrder::kPsumFirst, fields, n,
                                  GetResponseMachineData, false);
  // The sequence and the password fallback are set whatever the exchange's outcome.
  answer.sequence = sequence;
  // RndPass from the answer wins; without it the local digest is kept only when the form has its
  // own password, so otherwise the field stays empty.
  if (answer.cryptComputerPassword.empty() && hasCrc)
    answer.cryptComputerPassword = DigestOf(form.password);
  return answer;
}

bool GetResponseMachineData(const ByteBuffer* response, AccountAnswer* answer) {
  WebParams params;
  if (!DecodedWithoutMessage(response, &params, answer)) return false;
  const bool ok = ParseResponseValue(params, "SRVID", &answer->computerId, true,
                                     RequestStatus::kMissingKey, &answer->result);
  // RndPass is optional: with a null result pointer its absence is no failure, and ok rests on
  // SRVID alone.
  ParseResponseValue(params, "RndPass", &answer->cryptComputerPassword, true,
                     RequestStatus::kMissingKey, nullptr);
  return ok;
}
