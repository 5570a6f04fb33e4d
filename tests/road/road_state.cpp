/*
 * Gives each road test a fresh stamped server and account draft on both setup and teardown.
 * SetNodes rebuilds the server from the given hosts and owner, plus the site's targets.
 */
#include "tests/road/road_state.h"

void RoadStateTest::SetUp() {
  ProtocolStateTest::SetUp();
  server_ = StampedServer();
  draft_ = AccountDraft();
}

void RoadStateTest::TearDown() {
  ProtocolStateTest::TearDown();
  server_ = StampedServer();
  draft_ = AccountDraft();
}

void RoadStateTest::SetNodes(const std::string& node, const std::string& central,
                             const std::string& owner) {
  ProtocolStateTest::SetNodes(node, central, owner);
  // Starting from a default value drops any fields that an earlier SetNodes call set.
  server_ = StampedServer();
  server_.hasAddress = true;
  server_.nodeHost = node;
  server_.centralNodeHost = central;
  server_.targets = site_.server;
  server_.ownerId = owner;
  draft_.account.ownerId = server_.ownerId;  // as NewAccountDraft starts it
}
