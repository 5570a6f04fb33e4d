// The installation road once the process runs as root.
#include "installer/install_service.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/page_codes.h"  // the wizard's outcome codes (a plain header)
#include "state/install_info.h"
#include "road/install_road.h"
#include "util/log.h"

int InstallService(int argc, char** argv, const char* params, unsigned waitPeriodMs,
                   const InstallFrontEnd& frontEnd) {
  // 1.-6. The record's fixed fields, the initial values, the parameter
  // block, the component script's address and the service identifier.
  switch (PrepareInstallation(argc, argv, params)) {
    case kPrepareOk:
      break;
    case kPrepareNoInitSystem:
      if (frontEnd.noInitSystem) frontEnd.noInitSystem(argc, argv);
      return 1;
    case kPrepareNoServer:
      return 1;
  }

  // 7. The wizard.
  int code = frontEnd.wizard(argc, argv, params, installInfo.szInstallationFolder);
  if (code == kCodeCancel) {
    Log("The wizard was left without finishing: nothing installed");
    return 1;
  }
  Log("The wizard finished (code %d, %s): installing into %s", code, PageCodeName(code),
      PreparedInstallationFolder().c_str());

  // 8. The wizard cleared the record: set the fixed fields again.
  RestoreFixedFields();

  // 9.-12. Download, settings file, init script and start, on a thread of
  // their own while the window shows what is being done and then the
  // outcome, until the user presses OK.
  // An earlier installation whose removal was chosen goes first, now that
  // the new computer is registered.
  DeployResult deployed = frontEnd.outcome(ReplaceAndDeploy, waitPeriodMs);
  Log("The installation road ends: deployment %s", DeployResultName(deployed));
  return deployed == kDeployDownloadFailed ? 0 : 1;
}
