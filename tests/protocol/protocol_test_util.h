// Helpers shared by the protocol tests: the field cipher from the test's
// side, the form body split into fields, and a clean shared state per case.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Upper-case hex of the AES encryption of `plain` (widened byte by byte)
// under `key`, as the server writes its answers.
std::string EncryptForTest(const std::string& plain, const char16_t* key = u"qorvantimel");
// The narrow text that `hex` decrypts to under `key` (empty when it does not
// decrypt).
std::string DecryptForTest(const std::string& hex, const char16_t* key = u"qorvantimel");
// "a=HEX&b=&c=HEX" split into its (name, hex) pairs in order.
std::vector<std::pair<std::string, std::string>> SplitForm(const std::string& body);
// The bytes of a text in hex, for failure messages.
std::string HexOf(const std::string& s);

// Every case starts from the program's initial shared state with the keys
// set (InitVars) and ends freeing the node and owner texts.
class ProtocolStateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Points szNode and szCentralNode at the given host texts (allocated) and
  // gives szOwnerId a buffer of the usual size holding `owner`.
  static void SetNodes(const std::string& node, const std::string& central,
                       const std::string& owner = "0");
};
