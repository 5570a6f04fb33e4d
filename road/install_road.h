// The installation road, one sequence for every front end
// (RunInstallRoad): the preparation (the record's fixed fields and the
// server address, no request), the earlier installation, the pages before
// the deployment (the welcome, the license, the account and the computer's
// registration, the Finish page: RunConversation), the deployment (download, settings file,
// init script, start) with the earlier installation's removal right before
// it, and the outcome. Its steps are here too, for the front ends and the
// tests that take them one by one.
//
// Everything runs on the caller's thread (the front end may run the
// deployment on a thread of its own). The road owns its values: the
// prepared installation (PreparedInstallation: the record, the folder, the
// init system, the stamped server), made once by PrepareInstallation, and
// the registered account that the registration returns; it hands them by
// reference to the deployment, whose job the front end runs while the road
// waits for it.
#pragma once

#include <string>

#include "deployment/deploy_progress.h"
#include "net/proxy_setting.h"
#include "protocol/request.h"
#include "road/install_front_end.h"
#include "state/installation_record.h"
#include "state/params.h"
#include "state/registered_account.h"

// What the road is started with: argc and argv as main has them, the
// parameter block (state/params.h), the transport's wait for data
// (0: its 30-second default), for the requests and the download alike, and
// the start-up's proxy choice (installer/proxy_choice.h), which the block's
// reader takes the requests' proxy from.
struct RoadArguments {
  int argc = 0;
  char** argv = nullptr;
  const char* params = nullptr;
  unsigned waitPeriodMs = 0;
  ProxySetting proxy;
};

// The whole road with `frontEnd` (road/install_front_end.h): asks it each
// choice, reports each step to it and ends with its Finished(outcome).
// Stops at the first failure; what was done before stays (no rollback).
InstallOutcome RunInstallRoad(const RoadArguments& arguments, InstallFrontEnd& frontEnd);

// The pages before the deployment, in the road's order: AskWelcome,
// AskLicense (Back returns to the welcome), the registration
// (RunRegistrationRoad, road/registration_road.h; Back on its login asks
// the license again), then AskFinish once registered. kRegistered only when
// the Finish page goes on; kLeft when a page was left (nothing is sent
// after it) or the Finish page was not passed; kLoginFailed and
// kRegistrationFailed with *failed (may be null) as the registration ended.
// Never kBack. The requests go to `server`; *account (may be null) receives what their
// accepted answers kept (complete for kRegistered). waitPeriodMs: each
// request's wait for data (0: default).
RegistrationEnd RunConversation(InstallFrontEnd& frontEnd, const StampedServer& server,
                                unsigned waitPeriodMs, RegisteredAccount* account = nullptr,
                                RequestResult* failed = nullptr);

// What PrepareInstallation found.
enum PrepareResult {
  kPrepareOk = 0,
  kPrepareNoServer,  // the parameter block names no server address (logged)
  kPrepareNoInitSystem,  // no init system that can start the service at boot
                         // (DetectInitSystem; logged): nothing is installed
  kPrepareReadOnly,      // a place the installation or the init system's
                         // registration writes cannot take new files
                         // (unwritablePlace; logged): nothing is sent or
                         // written
};

// The installation the road prepares and deploys: the record (its fixed
// fields point into this value's texts and at its server, so the value is
// neither copied nor moved once prepared), the installation folder, the
// init system in charge (record.initSystem), the place that cannot take new
// files (after kPrepareReadOnly, empty otherwise) and the stamped server.
// Owned by whoever runs the road; the deployment's thread reads it (and
// sets some of the record's fields) while the owner waits.
struct PreparedInstallation {
  PreparedInstallation();
  PreparedInstallation(const PreparedInstallation&) = delete;
  PreparedInstallation& operator=(const PreparedInstallation&) = delete;

  InstallationRecord record;
  std::string installationFolder;
  std::string unwritablePlace;
  StampedServer server;
  // The storage behind the record's other texts.
  std::string installerPath;
  std::string componentUrl;
  std::string params;
};

// Fills *prepared: the record's fixed fields from argv[0], the fixed
// installation folder "/root/KVO" (whatever root's home folder is) and the
// block, the stamped server read from the block with `proxy`
// (ReadStampedServer; no alert: the front end shows one for kNoServer), the
// component URL and the service identifier, the init system in charge
// (kept in the record's initSystem), and checks that every place it and the
// installation write can take new files (deployment/writable_places.h).
PrepareResult PrepareInstallation(int argc, char** argv, const char* params,
                                  const ProxySetting& proxy, PreparedInstallation* prepared);

// DownloadService, WriteSettingsFile of "/root/KVO/com.kvo.connect.service"
// (the prepared server's and `account`'s values), RegisterService, the
// SELinux labels (LabelDeployedService, deployment/deployment.h) and
// StartRegisteredService with the record's init system
// (deployment/init_system.h), stopping at the first failure (what was done
// before stays). A registration that fails skips the start; labels that
// cannot be set while SELinux enforces skip it too (kDeployLabelFailed;
// where SELinux is permissive the failure is only logged); a start that the
// init system does not report as running fails too. waitPeriodMs: the
// transport's wait for data (0: its 30-second default). observer (may be
// null) hears each step as it starts and the package's bytes
// (deployment/deploy_progress.h).
DeployResult DeployInstallation(PreparedInstallation& prepared, const RegisteredAccount& account,
                                unsigned waitPeriodMs, DeployObserver* observer = nullptr);

// The deployment after a successful registration when the earlier
// installation is to be replaced: RemoveEarlierInstallation of the prepared
// record (deployment/removal.h; the account's computer is the kept one),
// then DeployInstallation. The road's job runs it instead of
// DeployInstallation when the removal was chosen. Same arguments and result
// as DeployInstallation.
DeployResult ReplaceAndDeploy(PreparedInstallation& prepared, const RegisteredAccount& account,
                              unsigned waitPeriodMs, DeployObserver* observer = nullptr);

// The job the road hands the front end's Deploy: ReplaceAndDeploy when
// `replaceEarlier`, else DeployInstallation, on `prepared` and `account`
// (captured by reference: both must outlive the job).
BackgroundDeployment::Job DeploymentJob(PreparedInstallation& prepared,
                                        const RegisteredAccount& account, bool replaceEarlier);
