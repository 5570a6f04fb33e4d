// Process entry of the installer: names the install log, lets the local root
// account use the display, and takes one of three roads: install (root),
// relaunch as root through a graphical root tool (administrator; exit status
// 1), or the administrator-rights window (anyone else). A copy started by the
// relaunch never relaunches again. With the unattended mode's options
// (installer/unattended.h) it installs without a window and without touching
// the display, and exits with that mode's status. As root it first fixes its
// umask and PATH, and holds the instance lock for the whole run: a second
// installer shows an alert (or exits with the unattended mode's status) and
// changes nothing. Typed passwords are wiped at exit.
// In the static release file the host and account look-ups use the C
// library's built-in name services (net/name_services.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/base_win.h"

#include "gui/alerts.h"
#include "installer/install_service.h"
#include "installer/instance_lock.h"
#include "installer/state/params.h"
#include "installer/state/shared_state.h"
#include "installer/startup.h"
#include "installer/unattended.h"
#include "net/name_services.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

void WipeSecretsAtExit() {
  WipePasswords();
  WipePasswordFields();
}

}  // namespace

int main(int argc, char** argv) {
  wcscpy(XLOGGING, u"diroverizo_installer.log");
  UseBuiltInNameServices();
  // Before anything else runs or is created: root's own umask and PATH.
  if (IsRoot()) EnterRootEnvironment();
  std::atexit(WipeSecretsAtExit);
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
    if (TakeInstanceLock() == kLockBusy) {
      ShowAnotherInstallationMessage(argc, argv);
      return 0;
    }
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
