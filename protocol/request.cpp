/*
 * Sends the account requests and reads their answers. RunRequestExchange encrypts each field value
 * into a form body, adds a random number and a checksum of the plain values to the query, and
 * POSTs it through SendRequestViaSocket; it tries the central server only when the node's POST
 * fails. Answer parsers use DecodeResponse, NoServerMessage and the ParseResponse helpers, which
 * record any failure in the RequestResult returned by value. State lives only in each call's
 * locals.
 */
#include "protocol/request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state/params.h"
#include "state/account_texts.h"  // kEncryptKeyW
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
  // Example: for "abc", 0*97 + 1*98 + 2*99 = 296, and 296 mod 256 = 40; the first character always
  // has weight 0.
  uint8_t sum = 0;
  for (std::size_t i = 0; text[i]; ++i)
    sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(i) * static_cast<uint8_t>(text[i]));
  return sum;
}

void AddParamPost(std::string* body, const char* name, const char* value, bool more) {
  if (!body || !name || !value) return;
  body->append(name);
  body->push_back('=');
  // An empty value is not encrypted, so the server gets "name=" with nothing after it.
  if (*value) body->append(EncryptTextToHex(value, kEncryptKeyW));
  if (more) body->push_back('&');
}

RequestResult SendRequestViaSocket(const RequestTarget& target, const char* path,
                                   const char* body, ByteBuffer* response,
                                   unsigned waitPeriodMs) {
  RequestResult sent;
  if (!target.Valid() || !path || !response) {
    sent.status = RequestStatus::kTransportFailed;
    sent.transportResult = DL_NOCONNECT;
    Log("POST without a server or path: not sent");
    return sent;
  }
  {
    // The inner block ends the client's lifetime when the POST returns, before the result is
    // logged.
    HttpClient download(waitPeriodMs);  // 0: the transport's default wait
    sent.transportResult = download.PostToBuffer(target, path, body ? body : "", response);
  }
  if (sent.transportResult != DL_OK) sent.status = RequestStatus::kTransportFailed;
  Log("POST %s: %s", target.Url(path).c_str(), TransportResultName(sent.transportResult));
  return sent;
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
  return DecryptHexToText(hex, kEncryptKeyW, out);
}

bool ParseResponseParam(const WebParams* params, const char* name, char* dst,
                        std::size_t dstSize, bool expected, RequestStatus failure,
                        RequestResult* result) {
  char* value = params ? params->GetStringValue(name) : nullptr;
  const bool found = value != nullptr;
  if (found && dst && dstSize > 0) xstrlcpy(dst, value, dstSize);
  // GetStringValue allocates the value, and it is freed here whether or not it was copied.
  std::free(value);
  // With expected false, absence is the success, so a present MSG returns false and sets failure.
  const bool matches = expected == found;
  if (!matches && result) result->status = failure;
  return matches;
}

bool ParseResponseValue(const WebParams& params, const char* name, std::string* dst,
                        bool expected, RequestStatus failure, RequestResult* result) {
  char* value = params.GetStringValue(name);
  const bool found = value != nullptr;
  if (found && dst) {
    dst->assign(value);
    if (dst->size() > kAnswerValueChars) dst->resize(kAnswerValueChars);
  }
  std::free(value);
  const bool matches = expected == found;
  if (!matches && result) result->status = failure;
  return matches;
}

bool NoServerMessage(const WebParams& params, RequestResult* result) {
  // result must not be null, because its serverMessage is the destination.
  return ParseResponseValue(params, "MSG", &result->serverMessage, false,
                            RequestStatus::kServerMessage, result);
}

void EncryptString(const char16_t* text, char* out) {
  if (!out) return;
  // Md4ThreeDesDigest writes the 48 digits and the zero (the empty text
  // for a null text), digesting the whole text however long it is.
  EncryptData crypt;
  // Md4ThreeDesDigest takes the buffer through a pointer to pointer, so a local copy of out is
  // passed.
  char* target = out;
  crypt.Md4ThreeDesDigest(text, &target);
}

bool DecodeResponse(const ByteBuffer* response, WebParams* params, RequestResult* result) {
  if (!response || response->size() == 0) {
    result->status = RequestStatus::kEmptyResponse;
    return false;
  }
  std::string text;
  const bool decrypted = ExtractInformation(response->data(), &text);
  // A body of even length that does not decrypt returns true with empty text, giving kNoText; a
  // refused body, such as one of odd length, gives kNotHex.
  if (text.empty()) {
    result->status = decrypted ? RequestStatus::kNoText : RequestStatus::kNotHex;
    return false;
  }
  params->LoadParamsFromBuffer(text.c_str());
  return true;
}

RequestResult RunRequestExchange(const ServerTargets& server, const char* script,
                                 QueryOrder order, const RequestField* fields, std::size_t count,
                                 const AnswerParser& parser, bool traceChecksum,
                                 unsigned waitPeriodMs) {
  ByteBuffer response;

  std::string body;
  // A null value is sent as an empty one, adds nothing to psum and is left out of the traced
  // names.
  for (std::size_t i = 0; i < count; ++i)
    AddParamPost(&body, fields[i].name, fields[i].value ? fields[i].value : "", i + 1 < count);

  // One ran and one psum serve both POSTs, so a fallback POST to the central server carries the
  // same path.
  const int ran = RequestRandom();

  std::string plain;
  for (std::size_t i = 0; i < count; ++i)
    if (fields[i].value) plain += fields[i].value;
  const int psum = GeneratePSUM(plain.c_str());

  // 64 bytes hold the longest query: ran has at most 10 digits and psum at most 3.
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
  RequestResult result = SendRequestViaSocket(server.node, path.c_str(), body.c_str(),
                                              &response, waitPeriodMs);
  if (!result.Accepted() && server.central.Valid() && !server.node.SameServer(server.central))
    result = SendRequestViaSocket(server.central, path.c_str(), body.c_str(), &response,
                                  waitPeriodMs);
  if (!result.Accepted()) return result;
  // A parser that fails without setting a status is reported as kMissingKey; a status the parser
  // set is kept.
  if (!parser(&response, &result) && result.Accepted()) result.status = RequestStatus::kMissingKey;
  return result;
}
