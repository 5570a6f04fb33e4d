// Process entry of the installer: names the install log, lets the local root
// account use the display, and takes one of three roads: install (root),
// relaunch as root through a graphical root tool (administrator; exit status
// 1), or the administrator-rights window (anyone else). A copy started by the
// relaunch never relaunches again. With the unattended mode's options
// (installer/unattended.h) it installs without a window and without touching
// the display, and exits with that mode's status.
// In the static release file the host and account look-ups use the C
// library's built-in name services (net/name_services.h).
#include <cstdio>
#include <string>

#include "installer/alerts.h"
#include "installer/install_service.h"
#include "installer/params.h"
#include "installer/startup.h"
#include "installer/unattended.h"
#include "net/name_services.h"
#include "util/log.h"
#include "util/strings.h"

int main(int argc, char** argv) {
  wcscpy(XLOGGING, u"diroverizo_installer.log");
  UseBuiltInNameServices();
  const bool relaunched = TakeRelaunchedOption(argc, argv);
  const std::string installerPath = InstallerPath(argc > 0 ? argv[0] : nullptr);

  UnattendedOptions options;
  std::string error;
  switch (ParseUnattendedOptions(argc, argv, &options, &error)) {
    case kOptionsNone:
      break;
    case kOptionsInvalid:
      std::fprintf(stderr, "diroverizo-setup: %s\n%s", error.c_str(), UnattendedUsage());
      return kUaBadOptions;
    case kOptionsOk:
      return RunUnattended(options, argc, argv, ParamBlock(), 0, stdin, stdout, stderr);
  }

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
