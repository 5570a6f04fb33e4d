// DeployResultName: the deployment's results as the install log names them.
#include "installer/deploy/deploy_progress.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

// Each named result needs its own non-null string, and values outside them one fallback that no
// named result shares.
TEST(DeployResultName, EveryResultHasItsOwnNameAndOthersTheFallback) {
  const struct {
    int result;
    const char* name;
  } cases[] = {
      {kDeployOk, "ok"},
      {kDeployDownloadFailed, "download failed"},
      {kDeploySettingsFailed, "settings failed"},
      {kDeployStartFailed, "start failed"},
  };
  std::set<std::string> names;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    ASSERT_NE(DeployResultName(c.result), nullptr);
    EXPECT_STREQ(DeployResultName(c.result), c.name);
    // insert fails on a repeated name, so two results sharing one fail here.
    EXPECT_TRUE(names.insert(DeployResultName(c.result)).second) << "shared name";
  }
  // -1, the value just past kDeployStartFailed and 1000 must all take the fallback.
  for (int outside : {-1, kDeployStartFailed + 1, 1000}) {
    SCOPED_TRACE(outside);
    EXPECT_STREQ(DeployResultName(outside), "unknown deployment result");
    EXPECT_EQ(names.count(DeployResultName(outside)), 0u);
  }
}

}  // namespace
