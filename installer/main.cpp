// Process entry of the installer: names the install log, lets the local root
// account use the display, and takes one of three roads: install (root),
// relaunch as root through a graphical root tool (administrator; exit status
// 1), or the administrator-rights window (anyone else). A copy started by the
// relaunch never relaunches again.
#include <string>

#include "installer/alerts.h"
#include "installer/install_service.h"
#include "installer/params.h"
#include "installer/startup.h"
#include "util/log.h"
#include "util/strings.h"

int main(int argc, char** argv) {
  wcscpy(XLOGGING, u"diroverizo_installer.log");
  const bool relaunched = TakeRelaunchedOption(argc, argv);
  const std::string installerPath = InstallerPath(argc > 0 ? argv[0] : nullptr);
  GrantDisplayToRoot();
  pfnShowAlertMessage = ShowAlertMessage;

  if (IsRoot()) {
    Log("Installer started as root");
    InstallService(argc, argv, ParamBlock());
    return 0;
  }
  if (!relaunched && AreYouAdmin()) {
    RelaunchAsRoot(installerPath);
    return 1;
  }
  ShowNoAdminMessage(argc, argv, "");
  return 0;
}
