// The shared steps of the installation road.
#include "road/install_road.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "deployment/deployment.h"
#include "deployment/init_system.h"
#include "deployment/removal.h"
#include "state/init_vars.h"
#include "state/install_info.h"
#include "state/params.h"
#include "state/shared_state.h"
#include "settings/settings_file.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

// Storage behind the record's composed texts; lives until the process ends.
std::string gInstallerPath;
std::string gInstallationFolder;
std::string gComponentUrl;
std::string gParams;
InitSystem gInitSystem = InitSystem::kNone;

void SetComponentUrl() {
  gComponentUrl = StampedServer().node.Url(kComponentScript);
  installInfo.szComponentUrl = gComponentUrl.c_str();
}

}  // namespace

void RestoreFixedFields() {
  installInfo.szParamBlock = gParams.c_str();
  installInfo.szInstallerPath = gInstallerPath.c_str();
  installInfo.SetServiceNames(gInstallationFolder.c_str());
  installInfo.szComponentCode = "44047";
  installInfo.initSystem = gInitSystem;
  SetComponentUrl();
}

const std::string& PreparedInstallationFolder() { return gInstallationFolder; }

PrepareResult PrepareInstallation(int argc, char** argv, const char* params) {
  gInstallerPath = (argc > 0 && argv && argv[0]) ? argv[0] : "";
  gParams = params ? params : "";
  // One folder for every file, whatever root's home folder is: the settings
  // file, the unit or script and the removal name it too.
  gInstallationFolder = kSettingsFolder;
  gInitSystem = InitSystem::kNone;
  RestoreFixedFields();

  InitVars();
  if (!LoadComInfo(argc, argv, params)) {
    Log("No server address in the parameter block");
    return kPrepareNoServer;
  }
  xstrlcpy(szPad, "0");

  SetComponentUrl();
  WhoAmI();
  gInitSystem = DetectInitSystem();
  installInfo.initSystem = gInitSystem;
  if (gInitSystem == InitSystem::kNone) {
    Log("No init system that starts services at boot was found: nothing installed");
    return kPrepareNoInitSystem;
  }
  return kPrepareOk;
}

DeployResult DeployInstallation(unsigned waitPeriodMs, DeployObserver* observer) {
  if (!DownloadService(installInfo, waitPeriodMs, observer)) {
    // Kept on standard output as it always was: docs/UNATTENDED.md tells
    // those who script the installer to look for this line.
    std::printf("Error!\n");
    std::fflush(stdout);
    Log("Error:%s", "Service download failed");
    return kDeployDownloadFailed;
  }

  if (observer) observer->StepStarted(kStepSettings);
  WhoAmI();
  if (!WriteSettingsFile(kSettingsPath)) {
    Log("Error:%s", "Creation XML File Fail");
    return kDeploySettingsFailed;
  }
  Log("Settings file %s written", kSettingsPath);

  if (observer) observer->StepStarted(kStepScript);
  if (!RegisterService(installInfo.initSystem, installInfo)) {
    Log("Error:The service is not registered with %s: it is not started",
        InitSystemName(installInfo.initSystem));
    return kDeployStartFailed;
  }
  if (observer) observer->StepStarted(kStepStart);
  if (!StartRegisteredService(installInfo.initSystem, installInfo)) {
    Log("Error:%s", "The service did not start");
    return kDeployStartFailed;
  }
  Log("Installation finished");
  return kDeployOk;
}

DeployResult ReplaceAndDeploy(unsigned waitPeriodMs, DeployObserver* observer) {
  if (RemoveChosenEarlierInstallation(waitPeriodMs)) RestoreFixedFields();
  return DeployInstallation(waitPeriodMs, observer);
}
