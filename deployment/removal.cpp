// The removal of an earlier installation as both roads do it: stop the
// running service, then remove what the installation left. The road carries
// the choice as a value and runs it only once the new computer is
// registered, right before the download (road/install_road.h,
// ReplaceAndDeploy).
#include <string>

#include "deployment/deployment.h"
#include "deployment/removal.h"
#include "deployment/service_stop.h"
#include "state/installation_record.h"
#include "util/log.h"

const RemovalOperations& RealRemovalOperations() {
  static const RemovalOperations kReal = {
      [](InstallationRecord& info) { return StopService(info); },
      [](InstallationRecord& info, unsigned waitPeriodMs, const char* keptComputerId) {
        UninstallationProcess(info, waitPeriodMs, keptComputerId);
      }};
  return kReal;
}

void RemoveEarlierInstallation(InstallationRecord& record, const char* keptComputerId,
                               unsigned waitPeriodMs) {
  RemoveEarlierInstallation(record, keptComputerId, waitPeriodMs, RealRemovalOperations());
}

void RemoveEarlierInstallation(InstallationRecord& record, const char* keptComputerId,
                               unsigned waitPeriodMs, const RemovalOperations& operations) {
  Log("Removing the previous installation");
  const char* installationFolder = record.installationFolder;
  record.SetServiceNames(installationFolder, *record.layout);
  const ServiceStop stopped = operations.stopService(record);
  Log("Stopping the previous service: %s", ServiceStopName(stopped));

  // The removal itself works on the folder of the service and its settings.
  record.installationFolder = kSettingsFolder;
  // It runs after this run's registration, whose computer stays.
  operations.uninstall(record, waitPeriodMs, keptComputerId);
  record.installationFolder = installationFolder;
  Log("Previous installation removed");
}
