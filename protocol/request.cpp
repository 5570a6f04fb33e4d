#include "protocol/request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state/params.h"
#include "state/shared_state.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "protocol/encrypt_data.h"
#include "protocol/request_random.h"
#include "protocol/web_params.h"
#include "util/log.h"
#include "util/simple_buffer.h"
#include "util/strings.h"

int GeneratePSUM(const char* text) {
  if (!text) return 0;
  uint8_t sum = 0;
  for (std::size_t i = 0; text[i]; ++i)
    sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(i) * static_cast<uint8_t>(text[i]));
  return sum;
}

void AddParamPost(std::string* body, const char* name, const char* value, bool more) {
  if (!body || !name || !value) return;
  body->append(name);
  body->push_back('=');
  if (*value) body->append(EncryptTextToHex(value, ENCRYPT_KEY));
  if (more) body->push_back('&');
}

bool SendRequestViaSocket(const RequestTarget& target, const char* path, const char* body,
                          CSimpleBuffer* response, unsigned waitPeriodMs) {
  if (!target.Valid() || !path || !response) {
    lLastErrorCode = DL_NOCONNECT;
    Log("POST without a server or path: not sent");
    return false;
  }
  int result;
  {
    CDownload download(waitPeriodMs);  // 0: the transport's default wait
    result = download.PostToBuffer(target, path, body ? body : "", response);
  }
  lLastErrorCode = result;
  Log("POST %s: %s", target.Url(path).c_str(), TransportResultName(result));
  return result == 0;
}

bool IsNoAnswerCode(int32_t code) {
  switch (code) {
    case DL_NOCONNECT:
    case DL_TIMEOUT:
    case DL_BROKEN:
    case DL_EMPTY:
    case DL_DEADLINE:
    case DL_TOO_SLOW:
    case DL_CONNECT_TIMEOUT:
    case DL_SERVER_BUSY:
      return true;
    default:
      return false;
  }
}

bool ExtractInformation(const char* hex, std::string* out) {
  return DecryptHexToText(hex, ENCRYPT_KEY, out);
}

bool ParseResponseParam(const WebParams* params, const char* name, char* dst,
                        std::size_t dstSize, bool expected, int32_t code) {
  char* value = params ? params->GetStringValue(name) : nullptr;
  const bool found = value != nullptr;
  if (found && dst && dstSize > 0) xstrlcpy(dst, value, dstSize);
  std::free(value);
  const bool result = expected == found;
  if (!result) lLastErrorCode = code;
  return result;
}

void EncryptString(const char16_t* text, char* out) {
  if (!out) return;
  // Md4ThreeDesDigest writes the 48 digits and the zero (the empty text
  // for a null text), digesting the whole text however long it is.
  EncryptData crypt;
  char* target = out;
  crypt.Md4ThreeDesDigest(text, &target);
}

bool DecodeResponse(const CSimpleBuffer* response, WebParams* params) {
  if (!response || response->m_dwLength == 0) {
    lLastErrorCode = kErrEmptyResponse;
    return false;
  }
  std::string text;
  const bool decrypted = ExtractInformation(response->m_pData, &text);
  if (text.empty()) {
    lLastErrorCode = decrypted ? kErrNoText : kErrNotHex;
    return false;
  }
  params->LoadParamsFromBuffer(text.c_str());
  return true;
}

bool RunRequestExchange(const ServerTargets& server, const char* script, QueryOrder order,
                        const RequestField* fields, std::size_t count,
                        bool (*parser)(CSimpleBuffer*), bool traceChecksum,
                        unsigned waitPeriodMs) {
  // A message belongs to the answer that brought it: an earlier request's
  // must not stand for this one's failure.
  szMsgError[0] = '\0';
  CSimpleBuffer response;

  std::string body;
  for (std::size_t i = 0; i < count; ++i)
    AddParamPost(&body, fields[i].name, fields[i].value ? fields[i].value : "", i + 1 < count);

  const int ran = RequestRandom();

  std::string plain;
  for (std::size_t i = 0; i < count; ++i)
    if (fields[i].value) plain += fields[i].value;
  const int psum = GeneratePSUM(plain.c_str());

  char query[64];
  if (order == QueryOrder::kRanFirst)
    std::snprintf(query, sizeof query, "?ran=%d&psum=%d", ran, psum);
  else
    std::snprintf(query, sizeof query, "?psum=%d&ran=%d", psum, ran);
  const std::string path = std::string(script) + query;

  if (traceChecksum) {
    // The names of the fields the checksum covers, never their values
    // (passwords, digests, mail and telephone would end in a log).
    std::string names;
    for (std::size_t i = 0; i < count; ++i) {
      if (!fields[i].value) continue;
      if (!names.empty()) names += ',';
      names += fields[i].name;
    }
    std::printf("szParamValues = %s\n", names.c_str());
    std::fflush(stdout);
  }

  // The central node is asked only when it is another server: the same
  // server would get the request twice, and one that did act on the first
  // (created the account, registered the computer) answers the second with
  // a refusal.
  bool sent = SendRequestViaSocket(server.node, path.c_str(), body.c_str(), &response,
                                   waitPeriodMs);
  if (!sent && server.central.Valid() && !server.node.SameServer(server.central))
    sent = SendRequestViaSocket(server.central, path.c_str(), body.c_str(), &response,
                                waitPeriodMs);
  if (!sent) return false;
  if (!parser(&response)) return false;
  lLastErrorCode = kRequestOk;
  return true;
}
