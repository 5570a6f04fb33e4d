// The installer program: start-up, the privilege decision and the choice
// of road.
#include "installer/program.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/base_win.h"

#include "gui/alerts.h"
#include "installer/display_grant.h"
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

int RunInstallerProgram(int argc, char** argv, InstallRoad installRoad) {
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

  pfnShowAlertMessage = ShowAlertMessage;

  if (IsRoot()) {
    Log("Installer started as root");
    if (TakeInstanceLock() == kLockBusy) {
      ShowAnotherInstallationMessage(argc, argv);
      return 0;
    }
    installRoad(argc, argv, ParamBlock());
    return 0;
  }
  if (!relaunched && AreYouAdmin()) {
    // The grant, when this copy adds it, lasts until the root tool ends.
    const bool granted = GrantDisplayIfNeeded();
    if (!RelaunchAsRoot(installerPath, granted ? RemoveDisplayGrant : nullptr) && granted)
      RemoveDisplayGrant();
    return 1;
  }
  ShowNoAdminMessage(argc, argv, "");
  return 0;
}
