#include "protocol/request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/state/shared_state.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "protocol/encrypt_data.h"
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

bool SendRequestViaSocket(const char* node, const char* path, const char* body, int port,
                          CSimpleBuffer* response, unsigned waitPeriodMs, bool https) {
  (void)port;  // the node text carries its own port, if any
  if (!node || !path || !response) {
    lLastErrorCode = DL_NOCONNECT;
    Log("POST without a node or path: not sent");
    return false;
  }
  std::string url = NodeScheme(https);
  url += node;
  url += '/';
  url += path;
  int result;
  {
    CDownload download(waitPeriodMs);  // 0: the transport's default wait
    result = download.PostToBuffer(url.c_str(), body ? body : "", response);
  }
  lLastErrorCode = result;
  Log("POST %s: %s", url.c_str(), TransportResultName(result));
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

bool NamesSameServer(const char* node, bool nodeHttps, const char* other, bool otherHttps) {
  if (!node || !other) return false;
  char* hosts[2] = {nullptr, nullptr};
  int ports[2] = {0, 0};
  const char* texts[2] = {node, other};
  const bool schemes[2] = {nodeHttps, otherHttps};
  bool parsed = true;
  for (int i = 0; i < 2; ++i) {
    // The host text may carry ":port"; without one the scheme's port holds.
    const std::string url = std::string(NodeScheme(schemes[i])) + texts[i] + "/";
    char* path = nullptr;
    parsed = ParseUrl(url.c_str(), &hosts[i], &path, &ports[i]) && parsed;
    xclrstr(&path);
  }
  // ParseUrl gives the host in lower case.
  const bool same = parsed && hosts[0] && hosts[1] && std::strcmp(hosts[0], hosts[1]) == 0 &&
                    ports[0] == ports[1];
  xclrstr(&hosts[0]);
  xclrstr(&hosts[1]);
  return same;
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
  // DES3 writes the 48 digits and the zero (the empty text for a null text),
  // digesting the whole text however long it is.
  EncryptData crypt;
  char* target = out;
  crypt.DES3(text, &target);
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

bool RunRequestExchange(const char* script, QueryOrder order, const RequestField* fields,
                        std::size_t count, bool (*parser)(CSimpleBuffer*), bool traceChecksum,
                        unsigned waitPeriodMs) {
  // A message belongs to the answer that brought it: an earlier request's
  // must not stand for this one's failure.
  szMsgError[0] = '\0';
  CSimpleBuffer response;

  std::string body;
  for (std::size_t i = 0; i < count; ++i)
    AddParamPost(&body, fields[i].name, fields[i].value ? fields[i].value : "", i + 1 < count);

  const int ran = std::rand();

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
  bool sent = SendRequestViaSocket(szNode, path.c_str(), body.c_str(), iPortNode, &response, waitPeriodMs,
                                   bNodeHttps);
  if (!sent && !NamesSameServer(szNode, bNodeHttps, szCentralNode, bCentralNodeHttps))
    sent = SendRequestViaSocket(szCentralNode, path.c_str(), body.c_str(), iPortCentralNode,
                                &response, waitPeriodMs, bCentralNodeHttps);
  if (!sent) return false;
  if (!parser(&response)) return false;
  lLastErrorCode = 0;
  return true;
}
