// Request framing for the account scripts of the central server.
//
// A request is a form POST to where the parameter block says requests go
// (ServerTargets, state/params.h: scheme, host, port, pin, proxy),
// for the script path and query; its request line carries the scheme, the
// host as stamped, "/", the path and query. The query carries a random
// number `ran` (RequestRandom, protocol/request_random.h: the kernel's random
// source, in rand()'s range 0..2147483647, printed in decimal) and a checksum
// `psum` over the plain values. The body is name=value pairs joined by "&"; every
// non-empty value is AES-256 encrypted under the field key (kEncryptKeyW) and written as
// upper-case hex digits. The answer is hex that decrypts to "#NAME=VALUE"
// CR LF lines, read with WebParams.
//
// Outcome: each request returns a RequestResult value (below): how it ended,
// the transport's result and the server's message. Nothing here reads or
// writes process-wide state, so a request may run on any thread and a
// request abandoned by its caller changes nothing that others read.
// Everything runs on the calling thread and blocks for the duration of the
// POSTs. Bodies, checksum texts and URLs grow as needed;
// values copied out of an answer are cut to the size of their destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class ByteBuffer;
struct RequestTarget;
struct ServerTargets;
struct WebParams;

// The numbers of a request's end as the logs and the exit statuses know
// them (RequestResult::Code): no failure (the transport's DL_OK too), the
// transport's positive DL_* results, and these answer codes.
enum : int32_t {
  kRequestOk = 0,          // the request succeeded
  kErrServerMessage = -1,  // the answer carries MSG (RequestResult::serverMessage)
  kErrMissingKey = -2,     // a key the request expects is missing
  kErrEmptyResponse = -3,  // the answer body is empty
  kErrNoText = -4,         // the body did not decrypt to a non-empty text
  kErrNotHex = -5,         // the body has an odd number of characters
};

// How a request ended.
enum class RequestStatus {
  kAccepted,         // the server answered and accepted
  kTransportFailed,  // no usable answer came (see RequestResult::transportResult)
  kServerMessage,    // the answer carries MSG: a refusal with its text
  kMissingKey,       // a key the request expects is missing
  kEmptyResponse,    // the answer body is empty
  kNoText,           // the body did not decrypt to a non-empty text
  kNotHex,           // the body has an odd number of characters
};

// A request's end as a value: its status, the transport's DL_* result of
// the last POST (DL_OK once an answer came) and the server's message (only
// with kServerMessage; it may be empty).
struct RequestResult {
  RequestStatus status = RequestStatus::kAccepted;
  int transportResult = 0;
  std::string serverMessage;

  bool Accepted() const { return status == RequestStatus::kAccepted; }
  // kRequestOk, the DL_* result for kTransportFailed, or the kErr* code.
  int32_t Code() const {
    switch (status) {
      case RequestStatus::kAccepted:
        return kRequestOk;
      case RequestStatus::kTransportFailed:
        return transportResult;
      case RequestStatus::kServerMessage:
        return kErrServerMessage;
      case RequestStatus::kMissingKey:
        return kErrMissingKey;
      case RequestStatus::kEmptyResponse:
        return kErrEmptyResponse;
      case RequestStatus::kNoText:
        return kErrNoText;
      case RequestStatus::kNotHex:
        return kErrNotHex;
    }
    return transportResult;
  }
};

// (sum of i * text[i]) modulo 256; 0 for a null, empty or one-byte text.
int GeneratePSUM(const char* text);

// Appends name "=" encrypted-value, and "&" when `more`. An empty value adds
// the name and "=" alone. Null body, name or value: nothing happens.
void AddParamPost(std::string* body, const char* name, const char* value, bool more);

// One POST of `body` to `target` (net/request_target.h: its scheme, host,
// port, pin and proxy) for `path` on it ("main/interfaces/login.asp?..."),
// the request line carrying target.Url(path), into `response` (emptied
// first). The result is kAccepted when the POST succeeded, otherwise
// kTransportFailed with the transport's result (DL_NOCONNECT when the target
// is not valid or path is null); the log gets its name. `waitPeriodMs` is the
// transport's wait for data (0: its default of 30 seconds).
RequestResult SendRequestViaSocket(const RequestTarget& target, const char* path,
                                   const char* body, ByteBuffer* response,
                                   unsigned waitPeriodMs = 0);
// Decrypts a hex answer body under the field key into *out. False (and *out
// untouched) when the body is not decryptable hex (odd length, empty, or
// null); a body of even length that does not decrypt gives true and the
// empty text.
bool ExtractInformation(const char* hex, std::string* out);

// Copies the value of `name` into dst (cut to dstSize - 1 bytes, always
// terminated) when present. The result is presence == expected; a false
// result sets result->status = failure. With expected false this checks the
// error key MSG: presence is the failure and its text lands in dst.
bool ParseResponseParam(const WebParams* params, const char* name, char* dst,
                        std::size_t dstSize, bool expected, RequestStatus failure,
                        RequestResult* result);
// The same into a text, cut to kAnswerValueChars characters.
enum : unsigned { kAnswerValueChars = 1023 };
bool ParseResponseValue(const WebParams& params, const char* name, std::string* dst,
                        bool expected, RequestStatus failure, RequestResult* result);

// Size of the password digest text, terminator included.
enum : unsigned { kDigestTextSize = 49 };
// Writes the 48-digit password digest of `text` into out (kDigestTextSize
// bytes); the empty text when text is null.
void EncryptString(const char16_t* text, char* out);

// The answer decoding that every response parser starts with: kEmptyResponse,
// kNoText, kNotHex into result->status; on success `params` holds the
// decrypted text.
bool DecodeResponse(const ByteBuffer* response, WebParams* params, RequestResult* result);

// The check every answer parser makes after decoding: true when the answer
// carries no MSG; otherwise result is kServerMessage with its text.
bool NoServerMessage(const WebParams& params, RequestResult* result);

// A parser of a request's answer body: fills what it reads into its own
// value and returns false (result->status saying why) when the answer
// refuses or lacks what it must carry.
using AnswerParser = std::function<bool(const ByteBuffer* response, RequestResult* result)>;

// One plain field of a request: a name and its value before encryption.
struct RequestField {
  const char* name;
  const char* value;
};

// The query order of a script.
enum class QueryOrder { kRanFirst, kPsumFirst };

// The exchange common to every request: builds the body from `fields` in
// order, draws ran, computes psum over the concatenated plain values, sends
// to server.node and, if that POST fails and server.central is another
// server (RequestTarget::SameServer), to server.central,
// then runs `parser` on the answer. The result holds only this request's
// end and message. With `traceChecksum` set it prints the names of the
// fields the checksum covers, joined by ",", before sending
// ("szParamValues = name,surname,..."), never their values.
// `waitPeriodMs` is each POST's wait for data (0: the transport's default).
RequestResult RunRequestExchange(const ServerTargets& server, const char* script,
                                 QueryOrder order, const RequestField* fields, std::size_t count,
                                 const AnswerParser& parser, bool traceChecksum,
                                 unsigned waitPeriodMs = 0);

// Whether the failure code of a request (RequestResult::Code of a failed
// request) means that no server answered it: not reached, no byte or too few
// within the waits, connection broken or closed without an answer, or a
// server that is busy or failing (an answer of status 5xx or 429). The
// negative codes above (an answer that refused or could not be read) and the
// transport results that name something else (an error status, an answer too
// large, a server that could not be verified or spoke no usable TLS) are not.
bool IsNoAnswerCode(int32_t code);
