// The installer program: start-up, the privilege decision and the choice
// of road.
#include "installer/program.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/base_win.h"

#include "gui/alerts.h"
#include "gui/ui_text.h"
#include "installer/display_grant.h"
#include "installer/instance_lock.h"
#include "installer/proxy_choice.h"
#include "state/params.h"
#include "state/shared_state.h"
#include "installer/startup.h"
#include "installer/unattended.h"
#include "installer/wizard_uninstall_front_end.h"
#include "road/account_steps.h"
#include "road/install_road.h"
#include "road/uninstall_road.h"
#include "net/name_services.h"
#include "util/language.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

void WipeSecretsAtExit() {
  WipePasswords();
  WipePasswordFields();
}

// Where a root run logs: the removal outside the folder it removes; an
// installation in /root/KVO/KVO, whose folders are made at the first line.
void ChooseLog(bool uninstall) {
  if (!IsRoot()) return;
  if (uninstall)
    UseUninstallLog();
  else
    SetLogFolder(kLogFolder, true);
}

// The standalone removal with the wizard's pages as its front end.
void WizardUninstall(int argc, char** argv) {
  RoadArguments arguments;
  arguments.argc = argc;
  arguments.argv = argv;
  arguments.params = ParamBlock();
  WizardUninstallFrontEnd frontEnd(argc, argv);
  const RemovalEnd end = RunUninstallRoad(arguments, frontEnd).end;
  Log("The removal wizard ends (%s)", end == RemovalEnd::kNothingInstalled ? "nothing installed"
                                      : end == RemovalEnd::kCancelled      ? "cancelled"
                                                                           : "removal ran");
}

}  // namespace

int RunInstallerProgram(int argc, char** argv, InstallRoad installRoad) {
  wcscpy(XLOGGING, u"diroverizo_installer.log");
  UseBuiltInNameServices();
  // Before anything else runs or is created: root's own umask and PATH.
  if (IsRoot()) EnterRootEnvironment();
  std::atexit(WipeSecretsAtExit);
  // The user's language: --language, else the desktop user's locale. The
  // relaunch hands it to the root copy as --language, since the root tools
  // clear the environment; it is taken out before the relaunch's strict
  // reading of the rest (a code that names no catalog gives English).
  std::string languageCode;
  const Language language =
      TakeLanguageOption(argc, argv, &languageCode)
          ? LanguageFromCode(languageCode.c_str())
          : LanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                               std::getenv("LANG"));
  SetUiLanguage(language);
  bool privateInput = false;
  std::string relaunchError;
  const RelaunchStart start = TakeRelaunchArguments(argc, argv, &privateInput, &relaunchError);
  if (start == RelaunchStart::kInvalid) {
    Log("The relaunch's command line is refused: %s", relaunchError.c_str());
    std::fprintf(stderr, "diroverizo-setup: the relaunch's command line is refused: %s\n",
                 relaunchError.c_str());
    return kUaBadOptions;
  }
  const bool relaunched = start == RelaunchStart::kRelaunched;
  // The proxy that the user's copy chose comes on the private input, which a
  // root copy reads to its end before anything else.
  ProxySetting handedProxy;
  if (relaunched && privateInput && IsRoot() &&
      !ReadRelaunchInput(0, &handedProxy, &relaunchError)) {
    Log("The relaunch's private input is refused: %s", relaunchError.c_str());
    std::fprintf(stderr, "diroverizo-setup: %s\n", relaunchError.c_str());
    return kUaBadOptions;
  }
  const std::string installerPath = InstallerPath(argc > 0 ? argv[0] : nullptr);

  UnattendedOptions options;
  std::string error;
  bool wizardUninstall = false;
  switch (ParseUnattendedOptions(argc, argv, &options, &error)) {
    case kOptionsNone:
      break;
    case kOptionsInvalid:
      std::fprintf(stderr, "diroverizo-setup: %s\n%s", error.c_str(), UnattendedUsage());
      return kUaBadOptions;
    case kOptionsOk:
      if (options.uninstall && !options.unattended && !options.help && !options.version) {
        wizardUninstall = true;
        break;
      }
      if (!options.help && !options.version) {
        std::string proxyUrl = options.proxy;
        const char* source = "--proxy";
        if (!options.proxyFile.empty()) {
          if (!ReadProxyFile(options.proxyFile, &proxyUrl, &error)) {
            std::fprintf(stderr, "diroverizo-setup: %s\n", error.c_str());
            return kUaBadOptions;
          }
          source = "--proxy-file";
        }
        ChooseProxySetting(proxyUrl, false, nullptr, source);
        WipeString(&proxyUrl);
      }
      ChooseLog(options.uninstall);
      return RunUnattended(options, argc, argv, ParamBlock(), 0, stdin, stdout, stderr, language);
  }
  // The wizard's removal: "--uninstall" is its only argument, which the
  // toolkit does not get.
  if (wizardUninstall && argc > 1) {
    argc = 1;
    argv[1] = nullptr;
  }
  ChooseLog(wizardUninstall);
  // The wizard's proxy: a relaunched copy's from its private input (what
  // the user's copy chose); else the environment, else the desktop user's
  // GNOME setting, read by that user.
  if (relaunched && privateInput && IsRoot())
    UseHandedProxySetting(handedProxy);
  else
    ChooseProxySetting("", !IsRoot());
  WipeString(&handedProxy.https.credentials);
  WipeString(&handedProxy.http.credentials);

  if (IsRoot()) {
    Log("Installer started as root");
    if (TakeInstanceLock() == kLockBusy) {
      ShowAnotherInstallationMessage(argc, argv);
      return 0;
    }
    if (wizardUninstall) {
      WizardUninstall(argc, argv);
      return 0;
    }
    installRoad(argc, argv, ParamBlock());
    return 0;
  }
  if (!relaunched && AreYouAdmin()) {
    // The grant, when this copy adds it, lasts until the root tool ends.
    const bool granted = GrantDisplayIfNeeded();
    std::vector<std::string> arguments =
        wizardUninstall ? std::vector<std::string>{"--uninstall"} : std::vector<std::string>{};
    arguments.insert(arguments.end(), {"--language", LanguageCode(language)});
    if (!RelaunchAsRoot(installerPath, arguments, granted ? RemoveDisplayGrant : nullptr) &&
        granted)
      RemoveDisplayGrant();
    return 1;
  }
  ShowNoAdminMessage(argc, argv, "");
  return 0;
}
