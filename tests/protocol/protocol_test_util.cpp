#include "protocol_test_util.h"

#include <cstdlib>
#include <cstring>

#include "installer/state/init_vars.h"
#include "installer/state/shared_state.h"
#include "util/strings.h"

static void FreeTexts() {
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
  szOwnerId = static_cast<char*>(std::calloc(kTextLarge, 1));
  xstrlcpy(szOwnerId, owner.c_str(), kTextLarge);
}
