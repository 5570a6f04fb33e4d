// The wizard's installation road.
#include "installer/install_service.h"

#include "road/install_road.h"

int WizardRoadResult(const InstallOutcome& outcome) {
  // Only a deployment that ran and ended in kDeployDownloadFailed gives 0. An outcome that stopped
  // earlier, or a deployment that failed after the download, still gives 1.
  const bool downloadFailed =
      outcome.end == InstallEnd::kDeploymentRan && outcome.deployed == kDeployDownloadFailed;
  return downloadFailed ? 0 : 1;
}

int InstallService(int argc, char** argv, const char* params, unsigned waitPeriodMs,
                   InstallFrontEnd& frontEnd, const ProxySetting& proxy) {
  return WizardRoadResult(RunInstallRoad({argc, argv, params, waitPeriodMs, proxy}, frontEnd));
}
