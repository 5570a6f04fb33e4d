// The installation road and its steps.
#include "road/install_road.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "deployment/deployment.h"
#include "deployment/init_system.h"
#include "deployment/removal.h"
#include "deployment/service_manager.h"  // InitSystemName
#include "deployment/selinux_label.h"
#include "deployment/writable_places.h"
#include "road/registration_road.h"
#include "state/installation_record.h"
#include "state/params.h"
#include "settings/settings_file.h"
#include "util/log.h"
#include "util/strings.h"

PreparedInstallation::PreparedInstallation() = default;

PrepareResult PrepareInstallation(int argc, char** argv, const char* params,
                                  const ProxySetting& proxy, PreparedInstallation* prepared) {
  PreparedInstallation& p = *prepared;
  p.installerPath = (argc > 0 && argv && argv[0]) ? argv[0] : "";
  p.params = params ? params : "";
  // One folder for every file, whatever root's home folder is: the settings
  // file, the unit or script and the removal name it too.
  p.installationFolder = kSettingsFolder;
  p.unwritablePlace.clear();
  InstallationRecord& record = p.record;
  record.Clear();
  record.paramBlock = p.params.c_str();
  record.installerPath = p.installerPath.c_str();
  record.SetServiceNames(p.installationFolder.c_str());
  record.componentCode = "44047";
  record.server = &p.server;

  p.server = ReadStampedServer(params, proxy);
  p.componentUrl = p.server.targets.node.Url(kComponentScript);
  record.componentUrl = p.componentUrl.c_str();
  if (!p.server.hasAddress) {
    Log("No server address in the parameter block");
    return kPrepareNoServer;
  }

  record.bundleId = kBundleId;
  record.initSystem = DetectInitSystem();
  if (record.initSystem == InitSystem::kNone) {
    Log("No init system that starts services at boot was found: nothing installed");
    return kPrepareNoInitSystem;
  }
  // A read-only place (an image-based system's /etc, a unit folder in a
  // read-only store, a read-only /root) would fail only after the login and
  // the registration: found here, before anything is sent or written.
  const PlaceCheck unwritable = FirstUnwritablePlace(record.initSystem, p.installationFolder);
  if (unwritable.access != PlaceAccess::kWritable) {
    p.unwritablePlace = unwritable.place;
    Log("The installation stops before the login: nothing sent, nothing installed");
    return kPrepareReadOnly;
  }
  return kPrepareOk;
}

DeployResult DeployInstallation(PreparedInstallation& prepared, const RegisteredAccount& account,
                                unsigned waitPeriodMs, DeployObserver* observer) {
  InstallationRecord& record = prepared.record;
  if (!DownloadService(record, waitPeriodMs, observer)) {
    // Kept on standard output as it always was: docs/UNATTENDED.md tells
    // those who script the installer to look for this line.
    std::printf("Error!\n");
    std::fflush(stdout);
    Log("Error:%s", "Service download failed");
    return kDeployDownloadFailed;
  }

  if (observer) observer->StepStarted(kStepSettings);
  if (!WriteSettingsFile(kSettingsPath, prepared.server, account)) {
    Log("Error:%s", "Creation XML File Fail");
    return kDeploySettingsFailed;
  }
  Log("Settings file %s written", kSettingsPath);

  if (observer) observer->StepStarted(kStepScript);
  if (!RegisterService(record.initSystem, record)) {
    Log("Error:The service is not registered with %s: it is not started",
        InitSystemName(record.initSystem));
    return kDeployStartFailed;
  }
  const LabelOutcome label = LabelDeployedService(record);
  if (label.result == LabelResult::kFailed) {
    if (label.mode == SelinuxMode::kEnforcing) {
      Log("Error:SELinux enforces and the service could not be labelled (%s): it is not started",
          label.message.c_str());
      return kDeployLabelFailed;
    }
    Log("SELinux is permissive: the service starts without its label (%s)", label.message.c_str());
  }
  if (observer) observer->StepStarted(kStepStart);
  if (!StartRegisteredService(record.initSystem, record)) {
    Log("Error:%s", "The service did not start");
    return kDeployStartFailed;
  }
  Log("Installation finished");
  return kDeployOk;
}

DeployResult ReplaceAndDeploy(PreparedInstallation& prepared, const RegisteredAccount& account,
                              unsigned waitPeriodMs, DeployObserver* observer) {
  RemoveEarlierInstallation(prepared.record, account.computerId.c_str(), waitPeriodMs);
  return DeployInstallation(prepared, account, waitPeriodMs, observer);
}

BackgroundDeployment::Job DeploymentJob(PreparedInstallation& prepared,
                                        const RegisteredAccount& account, bool replaceEarlier) {
  return [&prepared, &account, replaceEarlier](unsigned waitPeriodMs, DeployObserver* observer) {
    return replaceEarlier ? ReplaceAndDeploy(prepared, account, waitPeriodMs, observer)
                          : DeployInstallation(prepared, account, waitPeriodMs, observer);
  };
}

RegistrationEnd RunConversation(InstallFrontEnd& frontEnd, const StampedServer& server,
                                unsigned waitPeriodMs, RegisteredAccount* account,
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
    const RegistrationEnd end = RunRegistrationRoad(frontEnd, server, waitPeriodMs, account, failed);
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
  // The road's own values: the record's fixed fields, the stamped server,
  // the component script's address, the service identifier and the init
  // system; the registered account follows the registration. The
  // deployment's job captures both, and the front end runs it before
  // Deploy returns.
  PreparedInstallation prepared;
  switch (PrepareInstallation(arguments.argc, arguments.argv, arguments.params, arguments.proxy,
                              &prepared)) {
    case kPrepareOk:
      break;
    case kPrepareNoServer:
      return Ended(frontEnd, InstallEnd::kNoServer);
    case kPrepareNoInitSystem:
      return Ended(frontEnd, InstallEnd::kNoInitSystem);
    case kPrepareReadOnly: {
      InstallOutcome outcome;
      outcome.end = InstallEnd::kReadOnlyPlace;
      outcome.readOnlyPlace = prepared.unwritablePlace;
      frontEnd.Finished(outcome);
      return outcome;
    }
  }
  frontEnd.Prepared(prepared.server);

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
  RegisteredAccount account;
  switch (RunConversation(frontEnd, prepared.server, arguments.waitPeriodMs, &account, &failed)) {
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

  if (replaceEarlier) frontEnd.RemovingEarlierInstallation();
  // Download, settings file, init script and start, with the earlier
  // installation removed first when that was chosen.
  const DeployReport report =
      frontEnd.Deploy(DeploymentJob(prepared, account, replaceEarlier), arguments.waitPeriodMs);
  InstallOutcome outcome;
  outcome.end = InstallEnd::kDeploymentRan;
  outcome.deployed = report.result;
  outcome.packageResult = report.packageResult;
  outcome.initSystem = prepared.record.initSystem;
  frontEnd.Finished(outcome);
  return outcome;
}
