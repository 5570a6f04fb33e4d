// DeployResultName: the deployment's results as the install log names them.
#include "deployment/deploy_progress.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/name_table.h"

namespace {

// The first call checks each listed result and collects its name into names. The second call
// receives that set and checks values with no own name: one below and one above the listed range,
// and one far outside it.
TEST(DeployResultName, EveryResultHasItsOwnNameAndOthersTheFallback) {
  std::set<std::string> names;
  dvtest::ExpectOwnNames(DeployResultName,
                         {
                             {kDeployOk, "ok"},
                             {kDeployDownloadFailed, "download failed"},
                             {kDeploySettingsFailed, "settings failed"},
                             {kDeployStartFailed, "start failed"},
                             {kDeployLabelFailed, "SELinux label failed"},
                         },
                         &names);
  const char* fallback = "unknown deployment result";
  dvtest::ExpectFallbackNames(
      DeployResultName, {{-1, fallback}, {kDeployLabelFailed + 1, fallback}, {1000, fallback}},
      names);
}

}  // namespace
