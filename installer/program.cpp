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
#include "state/account_texts.h"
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
  WipePasswordFields();
}

// What the command line asks for, read before the first line is logged:
// where a run logs depends on it. Reading it logs nothing.
struct CommandLine {
  Language language = Language::kEnglish;
  RelaunchStart relaunch = RelaunchStart::kNotRelaunched;
  bool privateInput = false;      // a relaunched copy's --private-input
  std::string relaunchError;      // relaunch kInvalid: why
  OptionsKind options = kOptionsNone;  // not read when the relaunch is invalid
  UnattendedOptions unattended;
  std::string optionsError;       // kOptionsInvalid: why
};

// The proxy that the user's copy chose, from a relaunched root copy's
// private input (installer/startup.h).
struct HandedProxy {
  bool handed = false;  // the private input was read and accepted
  ProxySetting setting;
  ~HandedProxy() {
    WipeString(&setting.https.credentials);
    WipeString(&setting.http.credentials);
  }
};

// Takes the language and the relaunch's options out of argc/argv and reads
// the unattended mode's options from the rest.
CommandLine ReadCommandLine(int& argc, char** argv) {
  CommandLine line;
  // The user's language: --language, else the desktop user's locale. The
  // relaunch hands it to the root copy as --language, since the root tools
  // clear the environment; it is taken out before the relaunch's strict
  // reading of the rest (a code that names no catalog gives English).
  std::string languageCode;
  line.language = TakeLanguageOption(argc, argv, &languageCode)
                      ? LanguageFromCode(languageCode.c_str())
                      : LanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                           std::getenv("LANG"));
  SetUiLanguage(line.language);
  line.relaunch = TakeRelaunchArguments(argc, argv, &line.privateInput, &line.relaunchError);
  if (line.relaunch != RelaunchStart::kInvalid)
    line.options = ParseUnattendedOptions(argc, argv, &line.unattended, &line.optionsError);
  return line;
}

// A relaunched root copy reads its private input to its end before it
// logs or changes anything; false (told on standard error) when it is
// refused.
bool ReadHandedProxy(const CommandLine& line, HandedProxy* handed) {
  if (line.relaunch != RelaunchStart::kRelaunched || !line.privateInput || !IsRoot())
    return true;
  std::string error;
  if (!ReadRelaunchInput(0, &handed->setting, &error)) {
    std::fprintf(stderr, "diroverizo-setup: %s\n", error.c_str());
    return false;
  }
  handed->handed = true;
  return true;
}

// A command line (or a private input) that is refused is told on standard
// error before the log is chosen: the run changes nothing, not even the
// log. The status of bad options, or -1 when nothing is refused.
int RefusedStart(const CommandLine& line, HandedProxy* handed) {
  if (line.relaunch == RelaunchStart::kInvalid) {
    std::fprintf(stderr, "diroverizo-setup: the relaunch's command line is refused: %s\n",
                 line.relaunchError.c_str());
    return kUaBadOptions;
  }
  if (!ReadHandedProxy(line, handed)) return kUaBadOptions;
  if (line.options == kOptionsInvalid) {
    std::fprintf(stderr, "diroverizo-setup: %s\n%s", line.optionsError.c_str(),
                 UnattendedUsage());
    return kUaBadOptions;
  }
  return -1;
}

// Where a root run logs: the removal outside the folder it removes; an
// installation in /root/KVO/KVO, whose folders are made at the first line.
// Chosen before the first line.
void ChooseLog(bool uninstall) {
  if (!IsRoot()) return;
  if (uninstall)
    UseUninstallLog();
  else
    SetLogFolder(kLogFolder, true);
}

// The unattended mode's proxy (environment, --proxy or --proxy-file) and
// its run; `line.options` is kOptionsOk.
int RunUnattendedMode(const CommandLine& line, int argc, char** argv) {
  const UnattendedOptions& options = line.unattended;
  ProxySetting proxy;
  if (!options.help && !options.version) {
    std::string proxyUrl = options.proxy;
    const char* source = "--proxy";
    if (!options.proxyFile.empty()) {
      std::string error;
      if (!ReadProxyFile(options.proxyFile, &proxyUrl, &error)) {
        std::fprintf(stderr, "diroverizo-setup: %s\n", error.c_str());
        return kUaBadOptions;
      }
      source = "--proxy-file";
    }
    proxy = ChooseProxySetting(proxyUrl, false, nullptr, source);
    WipeString(&proxyUrl);
  }
  return RunUnattended(options, argc, argv, ParamBlock(), 0, stdin, stdout, stderr,
                       line.language, proxy);
}

// The wizard's proxy: a relaunched copy's from its private input (what the
// user's copy chose); else the environment, else the desktop user's GNOME
// setting, read by that user.
ProxySetting ChooseWizardProxy(const HandedProxy& handed) {
  if (handed.handed) return UseHandedProxySetting(handed.setting);
  return ChooseProxySetting("", !IsRoot());
}

// The standalone removal with the wizard's pages as its front end.
void WizardUninstall(int argc, char** argv, const ProxySetting& proxy) {
  RoadArguments arguments;
  arguments.argc = argc;
  arguments.argv = argv;
  arguments.params = ParamBlock();
  arguments.proxy = proxy;
  WizardUninstallFrontEnd frontEnd(argc, argv);
  const RemovalEnd end = RunUninstallRoad(arguments, frontEnd).end;
  Log("The removal wizard ends (%s)", end == RemovalEnd::kNothingInstalled ? "nothing installed"
                                      : end == RemovalEnd::kCancelled      ? "cancelled"
                                                                           : "removal ran");
}

// The wizard's roads once the log and the proxy are chosen: as root the
// installation (or the removal) under the instance lock; an administrator's
// relaunch as root; anyone else's refusal window.
int RunWizardRoads(const CommandLine& line, bool wizardUninstall, int argc, char** argv,
                   const ProxySetting& proxy, InstallRoad installRoad) {
  if (IsRoot()) {
    Log("Installer started as root");
    InstanceLockHold lock;  // held until the roads end
    if (TakeInstanceLock(&lock) == kLockBusy) {
      ShowAnotherInstallationMessage(argc, argv);
      return 0;
    }
    if (wizardUninstall)
      WizardUninstall(argc, argv, proxy);
    else
      installRoad(argc, argv, ParamBlock(), proxy);
    return 0;
  }
  if (line.relaunch != RelaunchStart::kRelaunched && AreYouAdmin()) {
    const std::string installerPath = InstallerPath(argc > 0 ? argv[0] : nullptr);
    // The grant, when this copy adds it, lasts until the root tool ends.
    const bool granted = GrantDisplayIfNeeded();
    std::vector<std::string> arguments =
        wizardUninstall ? std::vector<std::string>{"--uninstall"} : std::vector<std::string>{};
    arguments.insert(arguments.end(), {"--language", LanguageCode(line.language)});
    if (!RelaunchAsRoot(installerPath, arguments, proxy, granted ? RemoveDisplayGrant : nullptr) &&
        granted)
      RemoveDisplayGrant();
    return 1;
  }
  ShowNoAdminMessage(argc, argv, "");
  return 0;
}

}  // namespace

int RunInstallerProgram(int argc, char** argv, InstallRoad installRoad) {
  SetLogName(kStandardLayout.installLogName);
  // Before anything else runs or is created (the log's folders too): root's
  // own umask and PATH.
  if (IsRoot()) EnterRootEnvironment();
  std::atexit(WipeSecretsAtExit);
  const CommandLine line = ReadCommandLine(argc, argv);
  HandedProxy handed;
  const int refused = RefusedStart(line, &handed);
  if (refused >= 0) return refused;
  // The log is chosen before its first line: every line of the run,
  // the proxy's choice among them, is in the log the run keeps.
  const UnattendedOptions& options = line.unattended;
  ChooseLog(line.options == kOptionsOk && options.uninstall);
  if (IsRoot()) LogRootEnvironment();
  UseBuiltInNameServices();
  const bool wizardUninstall = line.options == kOptionsOk && options.uninstall &&
                               !options.unattended && !options.help && !options.version;
  if (line.options == kOptionsOk && !wizardUninstall)
    return RunUnattendedMode(line, argc, argv);
  // The wizard's removal: "--uninstall" is its only argument, which the
  // toolkit does not get.
  if (wizardUninstall && argc > 1) {
    argc = 1;
    argv[1] = nullptr;
  }
  const ProxySetting proxy = ChooseWizardProxy(handed);
  return RunWizardRoads(line, wizardUninstall, argc, argv, proxy, installRoad);
}
