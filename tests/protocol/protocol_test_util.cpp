/*
 * Implements the shared helpers of the protocol tests. The fixture resets the request site and the
 * owner around each case. SetNodes parses the node and central hosts into the site's server
 * targets. DigestOf turns a password into the installer's digest text, and Person fills a
 * PersonalData field by field.
 */
#include "protocol_test_util.h"

#include <cstdlib>
#include <cstring>

#include "state/params.h"
#include "protocol/encrypt_data.h"

void ProtocolStateTest::SetUp() {
  site_ = RequestSite();
  owner_ = "0";
}

void ProtocolStateTest::TearDown() { site_ = RequestSite(); }

void ProtocolStateTest::SetNodes(const std::string& node, const std::string& central,
                                 const std::string& owner) {
  site_ = RequestSite();
  site_.node = node;
  // The bare host gets a scheme and a trailing slash so that ParseRequestUrl sees a whole URL; its
  // result is not checked.
  ParseRequestUrl(("http://" + node + "/").c_str(), &site_.server.node);
  ParseRequestUrl(("http://" + central + "/").c_str(), &site_.server.central);
  owner_ = owner;
}

std::string DigestOf(const char16_t* password) {
  // buf starts zeroed, so the returned text ends at the first zero the digest leaves in it.
  char buf[64] = {0};
  char* p = buf;
  EncryptData crypt;
  crypt.Md4ThreeDesDigest(password, &p);
  return buf;
}

PersonalData Person(const char* name, const char* surname, const char* mail, const char* country,
                    uint32_t countryCode, const char* company, const char* telephone) {
  PersonalData person;
  person.name = name;
  person.surname = surname;
  person.mail = mail;
  person.country = country;
  person.countryCode = countryCode;
  person.company = company;
  person.telephone = telephone;
  return person;
}
