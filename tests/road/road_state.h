// The protocol tests' fixture (tests/protocol/protocol_test_util.h) for the
// road's account steps, which take where requests go from the shared
// globals: each case starts from the program's initial shared state and
// SetNodes points the globals (the node texts, the stamped server, the owner
// and the pad) at the given hosts as well as the fixture's site.
#pragma once

#include <string>

#include "tests/protocol/protocol_test_util.h"

class RoadStateTest : public ProtocolStateTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  void SetNodes(const std::string& node, const std::string& central,
                const std::string& owner = "0");
};
