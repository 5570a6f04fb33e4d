// The shared steps of the installation road.
#include "installer/road/install_road.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/deploy/deployment.h"
#include "installer/deploy/removal.h"
#include "installer/state/init_vars.h"
#include "installer/state/install_info.h"
#include "installer/state/params.h"
#include "installer/state/shared_state.h"
#include "settings/settings_file.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

// Storage behind the record's composed texts; lives until the process ends.
std::string gInstallerPath;
// Assigning to these strings can move their text, so each writer here resets the record's pointers
// afterwards through RestoreFixedFields or SetComponentUrl.
std::string gInstallationFolder;
std::string gComponentUrl;
std::string gParams;

void SetComponentUrl() {
  // The URL is built from the stamped server's node, so it is built again once LoadComInfo has
  // read the block.
  gComponentUrl = StampedServer().node.Url(kComponentScript);
  installInfo.szComponentUrl = gComponentUrl.c_str();
}

}  // namespace

void RestoreFixedFields() {
  installInfo.szParamBlock = gParams.c_str();
  installInfo.szInstallerPath = gInstallerPath.c_str();
  installInfo.SetServiceNames(gInstallationFolder.c_str());
  installInfo.szComponentCode = "44047";
  SetComponentUrl();
}

const std::string& PreparedInstallationFolder() { return gInstallationFolder; }

PrepareResult PrepareInstallation(int argc, char** argv, const char* params) {
  // A null argv[0] or params becomes an empty string, so the record never points at null.
  gInstallerPath = (argc > 0 && argv && argv[0]) ? argv[0] : "";
  gParams = params ? params : "";
  // Root's home from the password database, whatever HOME says.
  const std::string home = RootHomeFolder();
  if (!InstallationFolderFor(home.c_str(), &gInstallationFolder)) {
    std::printf("Root's home folder (%s) is not an absolute path: nothing installed\n",
                home.c_str());
    std::fflush(stdout);
    Log("Root's home folder \"%s\" is not an absolute path: nothing installed", home.c_str());
    return kPrepareBadHome;
  }
  // The component URL built here uses whatever server is stamped before LoadComInfo. It is rebuilt
  // after the block is read.
  RestoreFixedFields();

  InitVars();
  if (!LoadComInfo(argc, argv, params)) {
    Log("No server address in the parameter block");
    return kPrepareNoServer;
  }
  xstrlcpy(szPad, "0");

  SetComponentUrl();
  WhoAmI();
  return kPrepareOk;
}

DeployResult DeployInstallation(unsigned waitPeriodMs, DeployObserver* observer) {
  // After a failed download nothing else is done: no settings file, no script and no start.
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
  if (!xRegCreateDoc(kSettingsPath)) {
    Log("Error:%s", "Creation XML File Fail");
    return kDeploySettingsFailed;
  }
  Log("Settings file %s written", kSettingsPath);

  if (observer) observer->StepStarted(kStepScript);
  // A missing script returns kDeployStartFailed, the same result as a service that did not run, so
  // callers cannot tell the two apart.
  if (!CreateServiceScript(installInfo)) {
    Log("Error:%s", "The init script is not in place: the service is not started");
    return kDeployStartFailed;
  }
  if (observer) observer->StepStarted(kStepStart);
  StartService(installInfo);
  // StartService's own result is not checked; ServiceRunning alone decides.
  if (!ServiceRunning()) {
    Log("Error:%s", "The service did not start");
    return kDeployStartFailed;
  }
  Log("Installation finished");
  return kDeployOk;
}

DeployResult ReplaceAndDeploy(unsigned waitPeriodMs, DeployObserver* observer) {
  // RestoreFixedFields runs only when the removal reports true. It puts the record's paths and
  // service names back before the deployment reads them.
  if (RemoveChosenEarlierInstallation(waitPeriodMs)) RestoreFixedFields();
  return DeployInstallation(waitPeriodMs, observer);
}
