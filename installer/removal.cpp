// The removal of an earlier installation as both roads do it: stop the
// running service, then remove what the installation left.
#include "installer/deployment.h"
#include "installer/install_info.h"
#include "util/log.h"

void RemoveEarlierInstallation(const char* installationFolder, unsigned waitPeriodMs) {
  Log("Removing the previous installation");
  installInfo.SetServiceNames(installationFolder);
  int stopped = StopService(installInfo);
  Log("Stopping the previous service: %d", stopped);

  // The removal itself works on the folder of the service and its settings.
  installInfo.szInstallationFolder = kSettingsFolder;
  UninstallationProcess(installInfo, waitPeriodMs);
  installInfo.szInstallationFolder = installationFolder;
  Log("Previous installation removed");
}
