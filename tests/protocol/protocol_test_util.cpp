#include "protocol_test_util.h"

#include <cstdlib>
#include <cstring>

#include "state/init_vars.h"
#include "state/params.h"
#include "state/shared_state.h"
#include "protocol/encrypt_data.h"
#include "util/strings.h"

static void FreeTexts() {
  SetStampedServer(ServerTargets());
  std::free(szNode);
  std::free(szCentralNode);
  std::free(szOwnerId);
  szNode = szCentralNode = szOwnerId = nullptr;
}

void ProtocolStateTest::SetUp() {
  FreeTexts();
  ResetSharedState();
  InitVars();
  std::strcpy(szPad, "0");
}

void ProtocolStateTest::TearDown() {
  FreeTexts();
  ResetSharedState();
}

void ProtocolStateTest::SetNodes(const std::string& node, const std::string& central,
                                 const std::string& owner) {
  FreeTexts();
  szNode = strdup(node.c_str());
  szCentralNode = strdup(central.c_str());
  ServerTargets server;
  ParseRequestUrl(("http://" + node + "/").c_str(), &server.node);
  ParseRequestUrl(("http://" + central + "/").c_str(), &server.central);
  SetStampedServer(server);
  szOwnerId = static_cast<char*>(std::calloc(kTextLarge, 1));
  xstrlcpy(szOwnerId, owner.c_str(), kTextLarge);
}

std::string DigestOf(const char16_t* password) {
  char buf[64] = {0};
  char* p = buf;
  EncryptData crypt;
  crypt.Md4ThreeDesDigest(password, &p);
  return buf;
}

void SetPerson(const char* name, const char* surname, const char* mail, const char* country,
               uint32_t countryCode, const char* company, const char* telephone) {
  std::strcpy(szName, name);
  std::strcpy(szSurname, surname);
  std::strcpy(szMail, mail);
  std::strcpy(szCountry, country);
  uiCodeCountry = countryCode;
  std::strcpy(szCompany, company);
  std::strcpy(szTelephone, telephone);
}
