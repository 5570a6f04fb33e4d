// The protocol tests' fixture (tests/protocol/protocol_test_util.h) for the
// road's account steps, which take where requests go from a stamped server
// value and keep what they collect in an account draft: each case starts
// from a fresh server_ and draft_, and SetNodes points server_ (the node
// texts, the targets, the owner) at the given hosts as well as the
// fixture's site, and gives draft_ its owner as the road does.
#pragma once

#include <string>

#include "road/account_steps.h"
#include "state/params.h"
#include "tests/protocol/protocol_test_util.h"

class RoadStateTest : public ProtocolStateTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  void SetNodes(const std::string& node, const std::string& central,
                const std::string& owner = "0");
  StampedServer server_;
  AccountDraft draft_;
};
