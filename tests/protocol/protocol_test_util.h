// Helpers shared by the protocol tests: the field cipher from the test's
// side, the form body split into fields, the password digest, the person of
// the new-account pages, and a clean state per case.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "protocol/account_requests.h"
#include "tests/support/bytes.h"
#include "tests/support/field_cipher.h"
#include "tests/support/loopback.h"

// The field cipher (tests/support/field_cipher.h) under its short names.
using dvtest::DecryptForTest;
using dvtest::EncryptForTest;
// "a=HEX&b=&c=HEX" split into its (name, hex) pairs in order.
inline std::vector<std::pair<std::string, std::string>> SplitForm(const std::string& body) {
  return dvtest::SplitPairs(body);
}

// The digest the installer sends for a password (EncryptData::Md4ThreeDesDigest).
std::string DigestOf(const char16_t* password);

// The person that the new-account pages fill in: name, surname, mail,
// country (name and code), company and telephone.
PersonalData Person(const char* name, const char* surname, const char* mail, const char* country,
                    uint32_t countryCode, const char* company, const char* telephone);

// Every case starts from a site without a server (the language "EN", the
// pad "0") and ends freeing what it set.
class ProtocolStateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Points the site's requests at the given hosts over http, with `node` as
  // the node text the requests name, and sets the owner the new-account
  // form names (site_ and owner_).
  void SetNodes(const std::string& node, const std::string& central,
                const std::string& owner = "0");
  RequestSite site_;
  std::string owner_;
};
