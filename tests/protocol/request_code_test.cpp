// RequestCodeName: the account requests' failure codes as the install log
// names them.
#include "protocol/request_code.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/download.h"
#include "net/transport_result.h"
#include "protocol/request.h"
#include "tests/support/name_table.h"

namespace {

TEST(RequestCodeName, AnswerCodesHaveTheirOwnNamesAndTransportResultsTheTransportsNames) {
  std::set<std::string> names;
  // Each answer code must map to the name listed beside it. names gathers the names that have been
  // checked, so that the transport pass and the fallback check share one set.
  const std::vector<dvtest::CodeName> answers = {
      {kErrServerMessage, "ERR_SERVER_MESSAGE"}, {kErrMissingKey, "ERR_MISSING_KEY"},
      {kErrEmptyResponse, "ERR_EMPTY_RESPONSE"}, {kErrNoText, "ERR_NO_TEXT"},
      {kErrNotHex, "ERR_NOT_HEX"},
  };
  dvtest::ExpectOwnNames(RequestCodeName, answers, &names);
  std::vector<dvtest::CodeName> transport;
  // Every transport result from DL_OK to DL_RESULT_LAST must get the same name from
  // RequestCodeName as TransportResultName gives it.
  for (int32_t code = DL_OK; code <= DL_RESULT_LAST; ++code)
    transport.push_back({code, TransportResultName(code)});
  dvtest::ExpectOwnNames(RequestCodeName, transport, &names);
  // Code 0 is DL_OK, so a zero reads as a transport success and not as an answer code.
  EXPECT_STREQ(RequestCodeName(0), "DL_OK");
  EXPECT_STREQ(RequestCodeName(DL_TIMEOUT), "DL_TIMEOUT");

  // Codes just past either end fall back: kErrNotHex - 1 gives ERR_UNKNOWN, and DL_RESULT_LAST + 1
  // gives DL_UNKNOWN. Far values such as -1000 and 1000 take the same fallbacks.
  dvtest::ExpectFallbackNames(RequestCodeName,
                              {
                                  {kErrNotHex - 1, "ERR_UNKNOWN"}, {-1000, "ERR_UNKNOWN"},
                                  {DL_RESULT_LAST + 1, "DL_UNKNOWN"}, {1000, "DL_UNKNOWN"},
                              },
                              names);
}

}  // namespace
