// Request framing for the account scripts of the central server.
//
// A request is a form POST to where the parameter block says requests go
// (ServerTargets, state/params.h: scheme, host, port, pin, proxy),
// for the script path and query; its request line carries the scheme, the
// host as stamped, "/", the path and query. The query carries a random
// number `ran` (RequestRandom, protocol/request_random.h: the kernel's random
// source, in rand()'s range 0..2147483647, printed in decimal) and a checksum
// `psum` over the plain values. The body is name=value pairs joined by "&"; every
// non-empty value is AES-256 encrypted under ENCRYPT_KEY and written as
// upper-case hex digits. The answer is hex that decrypts to "#NAME=VALUE"
// CR LF lines, read with WebParams.
//
// Outcome: each request returns a bool; lLastErrorCode records the cause of
// the last failure (0 success; a positive transport code from
// CDownload::PostToBuffer; the negative answer codes below), szMsgError the
// server's message. Everything runs on the calling thread and blocks for the
// duration of the POSTs. Bodies, checksum texts and URLs grow as needed;
// values copied out of an answer are cut to the size of their destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CSimpleBuffer;
struct RequestTarget;
struct ServerTargets;
struct WebParams;

// lLastErrorCode values: no failure (the transport's DL_OK too), and those
// set while decoding an answer.
enum : int32_t {
  kRequestOk = 0,          // the last request succeeded
  kErrServerMessage = -1,  // the answer carries MSG (now in szMsgError)
  kErrMissingKey = -2,     // a key the request expects is missing
  kErrEmptyResponse = -3,  // the answer body is empty
  kErrNoText = -4,         // the body did not decrypt to a non-empty text
  kErrNotHex = -5,         // the body has an odd number of characters
};

// (sum of i * text[i]) modulo 256; 0 for a null, empty or one-byte text.
int GeneratePSUM(const char* text);

// Appends name "=" encrypted-value, and "&" when `more`. An empty value adds
// the name and "=" alone. Null body, name or value: nothing happens.
void AddParamPost(std::string* body, const char* name, const char* value, bool more);

// One POST of `body` to `target` (net/request_target.h: its scheme, host,
// port, pin and proxy) for `path` on it ("main/interfaces/login.asp?..."),
// the request line carrying target.Url(path), into `response` (emptied
// first). lLastErrorCode receives the transport's result (0 on success; 1
// when the target is not valid or path is null), and the log its name.
// `waitPeriodMs` is the transport's wait for data (0: its default of 30
// seconds). True when the POST succeeded.
bool SendRequestViaSocket(const RequestTarget& target, const char* path, const char* body,
                          CSimpleBuffer* response, unsigned waitPeriodMs = 0);
// Decrypts a hex answer body under ENCRYPT_KEY into *out. False (and *out
// untouched) when the body is not decryptable hex (odd length, empty, or
// null); a body of even length that does not decrypt gives true and the
// empty text.
bool ExtractInformation(const char* hex, std::string* out);

// Copies the value of `name` into dst (cut to dstSize - 1 bytes, always
// terminated) when present. The result is presence == expected; a false
// result sets lLastErrorCode = code. With expected false this checks the
// error key MSG: presence is the failure and its text lands in dst.
bool ParseResponseParam(const WebParams* params, const char* name, char* dst,
                        std::size_t dstSize, bool expected, int32_t code);

// Size of the password digest text, terminator included.
enum : unsigned { kDigestTextSize = 49 };
// Writes the 48-digit password digest of `text` into out (kDigestTextSize
// bytes); the empty text when text is null.
void EncryptString(const char16_t* text, char* out);

// The answer decoding that every response parser starts with: codes -3, -4,
// -5 as above; on success `params` holds the decrypted text.
bool DecodeResponse(const CSimpleBuffer* response, WebParams* params);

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
// then runs `parser` on the answer. szMsgError is emptied first, so after a
// failure it holds only this request's server message. On success
// lLastErrorCode is 0. With `traceChecksum` set it prints the names of the
// fields the checksum covers, joined by ",", before sending
// ("szParamValues = name,surname,..."), never their values.
// `waitPeriodMs` is each POST's wait for data (0: the transport's default).
bool RunRequestExchange(const ServerTargets& server, const char* script, QueryOrder order,
                        const RequestField* fields, std::size_t count,
                        bool (*parser)(CSimpleBuffer*), bool traceChecksum,
                        unsigned waitPeriodMs = 0);

// Whether the failure code of a request (lLastErrorCode after it returned
// false) means that no server answered it: not reached, no byte or too few
// within the waits, connection broken or closed without an answer, or a
// server that is busy or failing (an answer of status 5xx or 429). The
// negative codes above (an answer that refused or could not be read) and the
// transport results that name something else (an error status, an answer too
// large, a server that could not be verified or spoke no usable TLS) are not.
bool IsNoAnswerCode(int32_t code);
