// The installation road and its steps.
#include "road/install_road.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "deployment/deployment.h"
#include "deployment/init_system.h"
#include "deployment/removal.h"
#include "deployment/selinux_label.h"
#include "deployment/writable_places.h"
#include "road/registration_road.h"
#include "state/init_vars.h"
#include "state/install_info.h"
#include "state/params.h"
#include "state/shared_state.h"
#include "settings/settings_file.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

// Storage behind the record's composed texts; lives until the process ends.
std::string gInstallerPath;
std::string gInstallationFolder;
std::string gComponentUrl;
std::string gParams;
InitSystem gInitSystem = InitSystem::kNone;
std::string gUnwritablePlace;

void SetComponentUrl() {
  gComponentUrl = StampedServer().node.Url(kComponentScript);
  installInfo.szComponentUrl = gComponentUrl.c_str();
}

}  // namespace

void RestoreFixedFields() {
  installInfo.szParamBlock = gParams.c_str();
  installInfo.szInstallerPath = gInstallerPath.c_str();
  installInfo.SetServiceNames(gInstallationFolder.c_str());
  installInfo.szComponentCode = "44047";
  installInfo.initSystem = gInitSystem;
  SetComponentUrl();
}

const std::string& PreparedInstallationFolder() { return gInstallationFolder; }

const std::string& PreparedUnwritablePlace() { return gUnwritablePlace; }

PrepareResult PrepareInstallation(int argc, char** argv, const char* params,
                                  const ProxySetting& proxy) {
  gInstallerPath = (argc > 0 && argv && argv[0]) ? argv[0] : "";
  gParams = params ? params : "";
  // One folder for every file, whatever root's home folder is: the settings
  // file, the unit or script and the removal name it too.
  gInstallationFolder = kSettingsFolder;
  gInitSystem = InitSystem::kNone;
  gUnwritablePlace.clear();
  RestoreFixedFields();

  InitVars();
  if (!LoadComInfo(params, proxy)) {
    Log("No server address in the parameter block");
    return kPrepareNoServer;
  }

  SetComponentUrl();
  SetBundleId();
  gInitSystem = DetectInitSystem();
  installInfo.initSystem = gInitSystem;
  if (gInitSystem == InitSystem::kNone) {
    Log("No init system that starts services at boot was found: nothing installed");
    return kPrepareNoInitSystem;
  }
  // A read-only place (an image-based system's /etc, a unit folder in a
  // read-only store, a read-only /root) would fail only after the login and
  // the registration: found here, before anything is sent or written.
  const PlaceCheck unwritable = FirstUnwritablePlace(gInitSystem, gInstallationFolder);
  if (unwritable.access != PlaceAccess::kWritable) {
    gUnwritablePlace = unwritable.place;
    Log("The installation stops before the login: nothing sent, nothing installed");
    return kPrepareReadOnly;
  }
  return kPrepareOk;
}

DeployResult DeployInstallation(unsigned waitPeriodMs, DeployObserver* observer) {
  if (!DownloadService(installInfo, waitPeriodMs, observer)) {
    // Kept on standard output as it always was: docs/UNATTENDED.md tells
    // those who script the installer to look for this line.
    std::printf("Error!\n");
    std::fflush(stdout);
    Log("Error:%s", "Service download failed");
    return kDeployDownloadFailed;
  }

  if (observer) observer->StepStarted(kStepSettings);
  SetBundleId();
  if (!WriteSettingsFile(kSettingsPath)) {
    Log("Error:%s", "Creation XML File Fail");
    return kDeploySettingsFailed;
  }
  Log("Settings file %s written", kSettingsPath);

  if (observer) observer->StepStarted(kStepScript);
  if (!RegisterService(installInfo.initSystem, installInfo)) {
    Log("Error:The service is not registered with %s: it is not started",
        InitSystemName(installInfo.initSystem));
    return kDeployStartFailed;
  }
  const LabelOutcome label = LabelDeployedService(installInfo);
  if (label.result == LabelResult::kFailed) {
    if (label.mode == SelinuxMode::kEnforcing) {
      Log("Error:SELinux enforces and the service could not be labelled (%s): it is not started",
          label.message.c_str());
      return kDeployLabelFailed;
    }
    Log("SELinux is permissive: the service starts without its label (%s)", label.message.c_str());
  }
  if (observer) observer->StepStarted(kStepStart);
  if (!StartRegisteredService(installInfo.initSystem, installInfo)) {
    Log("Error:%s", "The service did not start");
    return kDeployStartFailed;
  }
  Log("Installation finished");
  return kDeployOk;
}

DeployResult ReplaceAndDeploy(unsigned waitPeriodMs, DeployObserver* observer) {
  RemoveEarlierInstallation(PreparedInstallationFolder().c_str(), waitPeriodMs);
  RestoreFixedFields();
  return DeployInstallation(waitPeriodMs, observer);
}

RegistrationEnd RunConversation(InstallFrontEnd& frontEnd, unsigned waitPeriodMs,
                                RequestResult* failed) {
  // The welcome is shown first and again after Back on the license; the
  // license again after Back on the login.
  bool welcomed = false;
  for (;;) {
    if (!welcomed) {
      if (frontEnd.AskWelcome() != StepAnswer::kNext) return RegistrationEnd::kLeft;
      welcomed = true;
    }
    const StepAnswer license = frontEnd.AskLicense();
    if (license == StepAnswer::kCancel) return RegistrationEnd::kLeft;
    if (license == StepAnswer::kBack) {
      welcomed = false;
      continue;
    }
    const RegistrationEnd end = RunRegistrationRoad(frontEnd, waitPeriodMs, failed);
    if (end == RegistrationEnd::kBack) continue;
    if (end != RegistrationEnd::kRegistered) return end;
    if (frontEnd.AskFinish() != StepAnswer::kNext) {
      Log("The registered computer is not installed: the Finish page was left");
      return RegistrationEnd::kLeft;
    }
    return RegistrationEnd::kRegistered;
  }
}

namespace {

InstallOutcome Ended(InstallFrontEnd& frontEnd, InstallEnd end,
                     const RequestResult& failed = RequestResult()) {
  InstallOutcome outcome;
  outcome.end = end;
  outcome.requestResult = failed.Code();
  outcome.serverMessage = failed.serverMessage;
  frontEnd.Finished(outcome);
  return outcome;
}

}  // namespace

InstallOutcome RunInstallRoad(const RoadArguments& arguments, InstallFrontEnd& frontEnd) {
  // The record's fixed fields, the initial values, the parameter block, the
  // component script's address, the service identifier and the init system.
  switch (PrepareInstallation(arguments.argc, arguments.argv, arguments.params, arguments.proxy)) {
    case kPrepareOk:
      break;
    case kPrepareNoServer:
      return Ended(frontEnd, InstallEnd::kNoServer);
    case kPrepareNoInitSystem:
      return Ended(frontEnd, InstallEnd::kNoInitSystem);
    case kPrepareReadOnly: {
      InstallOutcome outcome;
      outcome.end = InstallEnd::kReadOnlyPlace;
      outcome.readOnlyPlace = PreparedUnwritablePlace();
      frontEnd.Finished(outcome);
      return outcome;
    }
  }
  frontEnd.Prepared();

  // An earlier installation is decided on before anything is sent; its
  // removal waits until the new computer is registered, so a refused login
  // or registration leaves it working.
  bool replaceEarlier = false;
  if (ExistPreviousVersion()) {
    switch (frontEnd.ChooseForEarlierInstallation()) {
      case EarlierChoice::kKeepAndStop:
        return Ended(frontEnd, InstallEnd::kEarlierKept);
      case EarlierChoice::kReplaceOnceRegistered:
        replaceEarlier = true;
        Log("The previous installation will be removed once this computer is registered");
        break;
    }
  }

  // The welcome, the license, the registration and the Finish page.
  RequestResult failed;
  switch (RunConversation(frontEnd, arguments.waitPeriodMs, &failed)) {
    case RegistrationEnd::kRegistered:
      break;
    case RegistrationEnd::kLeft:
    case RegistrationEnd::kBack:  // (RunConversation never ends with it)
      return Ended(frontEnd, InstallEnd::kLeftUnregistered);
    case RegistrationEnd::kLoginFailed:
      return Ended(frontEnd, InstallEnd::kLoginFailed, failed);
    case RegistrationEnd::kRegistrationFailed:
      return Ended(frontEnd, InstallEnd::kRegistrationFailed, failed);
  }

  // The registration's pages clear the record: its fixed fields again.
  RestoreFixedFields();
  if (replaceEarlier) frontEnd.RemovingEarlierInstallation();
  // Download, settings file, init script and start, with the earlier
  // installation removed first when that was chosen.
  const DeployReport report = frontEnd.Deploy(replaceEarlier ? ReplaceAndDeploy : DeployInstallation,
                                              arguments.waitPeriodMs);
  InstallOutcome outcome;
  outcome.end = InstallEnd::kDeploymentRan;
  outcome.deployed = report.result;
  outcome.packageResult = report.packageResult;
  frontEnd.Finished(outcome);
  return outcome;
}
