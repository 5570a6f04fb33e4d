// Fuzz harness: the answer decoding (ExtractInformation, DecodeResponse,
// WebParams) and the four answer parsers of the account requests on
// arbitrary bodies, either as they arrive (raw) or encrypted under the field
// key as the server encrypts its answers, so that the parsers' key logic is
// reached.
//
// Input: a flags byte, then the body (raw) or the plaintext (encrypted).
//   bits 0-1  parser: login, mail check, new account, machine
//   bit 2     encrypt the rest under the field key (kEncryptKeyW)
//   bit 3     plaintext as 16-bit units, two bytes each (else one a byte)
// Besides the sanitizers it checks: every answer value stays within its
// width; a failure leaves a decoding or answer code; a non-empty encrypted
// text always decodes; WebParams agrees with a plain reading of the answer
// grammar; the parsers give exactly what the answer holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "state/account_texts.h"  // kEncryptKeyW
#include "protocol/account_requests.h"
#include "protocol/encrypt_data.h"
#include "protocol/request.h"
#include "protocol/web_params.h"
#include "util/simple_buffer.h"
#include "util/strings.h"

static void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "responses_fuzzer: %s\n", what);
    std::abort();
  }
}

// The answer grammar read plainly: the value between "#name=" and the next
// CR, or nothing.
static bool PlainValue(const std::string& text, const std::string& name, std::string* value) {
  const size_t at = text.find("#" + name + "=");
  if (at == std::string::npos) return false;
  const size_t start = at + name.size() + 2;
  const size_t cr = text.find('\r', start);
  if (cr == std::string::npos) return false;
  *value = text.substr(start, cr - start);
  return true;
}

static std::string Cut(const std::string& s) { return s.substr(0, kAnswerValueChars); }

static void CheckWidth(const std::string& text, const char* what) {
  Check(text.size() <= kAnswerValueChars, what);
}

static const char* const kNames[] = {"MSG", "USRID", "OWNID", "CODE", "STATUS", "SRVID", "RndPass", "ID", ""};

// WebParams against the plain reading, on the text the parser saw.
static void CompareLookups(const std::string& text, const std::string& extraName) {
  WebParams params;
  params.LoadParamsFromBuffer(text.c_str());
  const std::string loaded(text.c_str());  // the copy ends at the first zero
  std::vector<std::string> names(std::begin(kNames), std::end(kNames));
  names.push_back(extraName);
  for (const std::string& name : names) {
    std::string want;
    const bool present = name.size() <= WebParams::kMaxNameLength && PlainValue(loaded, name, &want);
    char* got = params.GetStringValue(name.c_str());
    Check((got != nullptr) == present, "WebParams presence differs from the answer grammar");
    if (got) Check(want == got, "WebParams value differs from the answer grammar");
    std::free(got);
  }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t flags = in.Byte();
  const int parser = flags & 3;
  const bool encrypted = (flags & 4) != 0;
  const bool unitPairs = (flags & 8) != 0;
  const std::string rest = in.Rest();

  ByteBuffer body;
  std::string plaintext;  // what the installer must read out of the body
  if (encrypted) {
    std::vector<char16_t> wide = FuzzUnits(rest, unitPairs);
    for (size_t i = 0; wide[i]; ++i) plaintext += static_cast<char>(wide[i] & 0xFF);
    plaintext = plaintext.c_str();  // narrowing stops at a zero low byte
    EncryptData crypt;
    char16_t* hex = nullptr;
    crypt.EncryptAES256HEX(wide.data(), kEncryptKeyW, &hex);
    char* narrow = nullptr;
    xW2A(hex, &narrow);
    if (narrow) body.Add(narrow);
    xclrstr(&narrow);
    xclrstrW(&hex);
  } else {
    Check(body.Add(rest.data(), static_cast<uint32_t>(rest.size())), "body does not fit");
    std::string decoded;
    if (ExtractInformation(body.data(), &decoded)) plaintext = decoded;
  }

  CompareLookups(plaintext, std::string(rest.substr(0, 12).c_str()));

  AccountAnswer answer;
  bool ok = false;
  switch (parser) {
    case 0: ok = GetResponseLoginUser(&body, &answer); break;
    case 1: ok = GetResponseCheckMailData(&body, &answer); break;
    case 2: ok = GetResponseNewUserAccount(&body, &answer); break;
    default: ok = GetResponseMachineData(&body, &answer); break;
  }
  const int32_t code = answer.result.Code();

  // Values stay within their widths.
  CheckWidth(answer.userId, "user id too long");
  CheckWidth(answer.owner, "owner too long");
  CheckWidth(answer.card, "card too long");
  CheckWidth(answer.computerId, "computer id too long");
  CheckWidth(answer.cryptComputerPassword, "crypted computer password too long");
  CheckWidth(answer.result.serverMessage, "server message too long");

  if (!ok) {
    Check(code >= kErrNotHex && code <= kErrServerMessage, "a failed answer left no answer code");
  }
  if (body.size() == 0) Check(!ok && code == kErrEmptyResponse, "empty body not refused");
  if (encrypted && !plaintext.empty())
    Check(ok || code == kErrServerMessage || code == kErrMissingKey,
          "an encrypted answer did not decode");

  // The parsers' verdict and stored values, against the plain reading.
  if (!plaintext.empty()) {
    std::string msg, v;
    if (PlainValue(plaintext, "MSG", &msg)) {
      Check(!ok && code == kErrServerMessage, "MSG did not fail the request");
      Check(Cut(msg) == answer.result.serverMessage, "the message is not the server's");
    } else {
      bool want = false;
      switch (parser) {
        case 0: {
          std::string own;
          want = PlainValue(plaintext, "USRID", &v) && PlainValue(plaintext, "OWNID", &own);
          if (want) {
            Check(Cut(v) == answer.userId, "the user id is not the answer's USRID");
            Check(Cut(own) == answer.owner, "the owner is not the answer's OWNID");
          }
          std::string card;
          if (PlainValue(plaintext, "CODE", &card))
            Check(answer.extendedAuth && Cut(card) == answer.card, "CODE not taken");
          else
            Check(!answer.extendedAuth, "extended authentication without CODE");
          break;
        }
        case 1: want = PlainValue(plaintext, "STATUS", &v); break;
        case 2:
          want = PlainValue(plaintext, "USRID", &v);
          if (want) Check(Cut(v) == answer.userId, "the user id is not the answer's USRID");
          break;
        default: {
          want = PlainValue(plaintext, "SRVID", &v);
          if (want) Check(Cut(v) == answer.computerId, "the computer id is not the answer's SRVID");
          std::string rnd;
          if (PlainValue(plaintext, "RndPass", &rnd))
            Check(Cut(rnd) == answer.cryptComputerPassword, "RndPass not taken");
          break;
        }
      }
      Check(ok == want, "the parser's verdict differs from the answer");
      if (!ok) Check(code == kErrMissingKey, "a missing key is not reported as such");
    }
  }
  return 0;
}
