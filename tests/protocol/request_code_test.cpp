// RequestCodeName: the account requests' failure codes as the install log
// names them.
#include "protocol/request_code.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "net/download.h"
#include "net/transport_result.h"
#include "protocol/request.h"

namespace {

TEST(RequestCodeName, AnswerCodesHaveTheirOwnNamesAndTransportResultsTheTransportsNames) {
  const struct {
    int32_t code;
    const char* name;
  } answers[] = {
      {kErrServerMessage, "ERR_SERVER_MESSAGE"}, {kErrMissingKey, "ERR_MISSING_KEY"},
      {kErrEmptyResponse, "ERR_EMPTY_RESPONSE"}, {kErrNoText, "ERR_NO_TEXT"},
      {kErrNotHex, "ERR_NOT_HEX"},
  };
  std::set<std::string> names;
  for (const auto& c : answers) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(RequestCodeName(c.code), c.name);
    EXPECT_TRUE(names.insert(RequestCodeName(c.code)).second) << "shared name";
  }
  for (int32_t code = DL_OK; code <= DL_RESULT_LAST; ++code) {
    SCOPED_TRACE(code);
    EXPECT_STREQ(RequestCodeName(code), TransportResultName(code));
    EXPECT_TRUE(names.insert(RequestCodeName(code)).second) << "shared name";
  }
  EXPECT_STREQ(RequestCodeName(0), "DL_OK");
  EXPECT_STREQ(RequestCodeName(DL_TIMEOUT), "DL_TIMEOUT");

  const struct {
    int32_t code;
    const char* name;
  } outside[] = {
      {kErrNotHex - 1, "ERR_UNKNOWN"}, {-1000, "ERR_UNKNOWN"},
      {DL_RESULT_LAST + 1, "DL_UNKNOWN"}, {1000, "DL_UNKNOWN"},
  };
  for (const auto& c : outside) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(RequestCodeName(c.code), c.name);
    EXPECT_EQ(names.count(RequestCodeName(c.code)), 0u);
  }
}

}  // namespace
