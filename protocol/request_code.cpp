// The table of the answer codes' names; the transport names the rest.
#include "protocol/request_code.h"

#include "net/transport_result.h"
#include "protocol/request.h"

namespace {
struct CodeName {
  int32_t code;
  const char* name;
};

const CodeName kAnswerCodes[] = {
    {kErrServerMessage, "ERR_SERVER_MESSAGE"}, {kErrMissingKey, "ERR_MISSING_KEY"},
    {kErrEmptyResponse, "ERR_EMPTY_RESPONSE"}, {kErrNoText, "ERR_NO_TEXT"},
    {kErrNotHex, "ERR_NOT_HEX"},
};
}  // namespace

const char* RequestCodeName(int32_t code) {
  if (code >= 0) return TransportResultName(code);
  for (const auto& entry : kAnswerCodes)
    if (entry.code == code) return entry.name;
  return "ERR_UNKNOWN";
}
