// The removal of an earlier installation as both roads do it: stop the
// running service, then remove what the installation left. The road carries
// the choice as a value and runs it only once the new computer is
// registered, right before the download (road/install_road.h,
// ReplaceAndDeploy).
#include <string>

#include "deployment/deployment.h"
#include "deployment/removal.h"
#include "deployment/service_stop.h"
#include "state/install_info.h"
#include "state/shared_state.h"
#include "util/log.h"

const RemovalOperations& RealRemovalOperations() {
  static const RemovalOperations kReal = {
      [](sInstallInfo& info) { return StopService(info); },
      [](sInstallInfo& info, unsigned waitPeriodMs, const char* keptComputerId) {
        UninstallationProcess(info, waitPeriodMs, keptComputerId);
      }};
  return kReal;
}

void RemoveEarlierInstallation(const char* installationFolder, unsigned waitPeriodMs) {
  RemoveEarlierInstallation(installationFolder, waitPeriodMs, RealRemovalOperations());
}

void RemoveEarlierInstallation(const char* installationFolder, unsigned waitPeriodMs,
                               const RemovalOperations& operations) {
  Log("Removing the previous installation");
  installInfo.SetServiceNames(installationFolder);
  const ServiceStop stopped = operations.stopService(installInfo);
  Log("Stopping the previous service: %s", ServiceStopName(stopped));

  // The removal itself works on the folder of the service and its settings.
  installInfo.szInstallationFolder = kSettingsFolder;
  // It runs after this run's registration, whose computer stays.
  operations.uninstall(installInfo, waitPeriodMs, accountComputerId);
  installInfo.szInstallationFolder = installationFolder;
  Log("Previous installation removed");
}
