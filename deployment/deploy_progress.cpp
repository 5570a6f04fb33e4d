// The names of the deployment's results.
#include "deployment/deploy_progress.h"

// Gives each result a fixed name for the install log; any other value, including an int outside
// the enumeration, gets the name after the switch.
const char* DeployResultName(int result) {
  switch (result) {
    case kDeployOk:
      return "ok";
    case kDeployDownloadFailed:
      return "download failed";
    case kDeploySettingsFailed:
      return "settings failed";
    case kDeployStartFailed:
      return "start failed";
    case kDeployLabelFailed:
      return "SELinux label failed";
  }
  return "unknown deployment result";
}
