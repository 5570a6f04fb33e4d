#include "tests/road/road_state.h"

#include <cstdlib>
#include <cstring>

#include "state/init_vars.h"
#include "state/params.h"
#include "state/shared_state.h"
#include "util/strings.h"

namespace {

void FreeTexts() {
  SetStampedServer(ServerTargets());
  std::free(szNode);
  std::free(szCentralNode);
  std::free(accountOwnerId);
  szNode = szCentralNode = accountOwnerId = nullptr;
}

}  // namespace

void RoadStateTest::SetUp() {
  ProtocolStateTest::SetUp();
  FreeTexts();
  ResetSharedState();
  InitVars();
}

void RoadStateTest::TearDown() {
  ProtocolStateTest::TearDown();
  FreeTexts();
  ResetSharedState();
}

void RoadStateTest::SetNodes(const std::string& node, const std::string& central,
                             const std::string& owner) {
  ProtocolStateTest::SetNodes(node, central, owner);
  FreeTexts();
  szNode = strdup(node.c_str());
  szCentralNode = strdup(central.c_str());
  SetStampedServer(site_.server);
  accountOwnerId = static_cast<char*>(std::calloc(kTextLarge, 1));
  xstrlcpy(accountOwnerId, owner.c_str(), kTextLarge);
}
