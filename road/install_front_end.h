// InstallFrontEnd: what the installation road (RunInstallRoad,
// road/install_road.h) asks of whoever drives it and tells it, one table of
// operations that each front end implements: the wizard with its pages and
// its outcome page (installer/wizard_front_end.h), the unattended mode with
// its options and its printed steps (installer/unattended.h), and the
// tests' stand-ins. InstallOutcome is how the road ended, typed, for the
// front end to map to its own result (the wizard's return code, the
// unattended mode's exit status).
//
// The road calls every operation on its own thread, in the order of the
// road: Prepared; ChooseForEarlierInstallation (only when an earlier
// installation is found); the pages before the deployment, each asked by
// the road in its order (RunConversation, road/install_road.h): AskWelcome,
// AskLicense, the registration's pages (RegistrationFrontEnd,
// road/registration_front_end.h, asked by RunRegistrationRoad,
// road/registration_road.h, which reports LoggingIn and RegisteringComputer
// as the requests start; Back on its login asks the license again) and
// AskFinish; RemovingEarlierInstallation (only when its removal was chosen
// here, the choice the road carries as a value into the deployment's job);
// Deploy; and Finished, exactly once, on every way out. A front end keeps
// no road logic: it asks, shows, prints and maps the outcome.
#pragma once

#include <string>

#include "deployment/background_deploy.h"  // BackgroundDeployment::Job
#include "deployment/deploy_progress.h"    // DeployResult
#include "protocol/request.h"               // RequestResult
#include "road/registration_front_end.h"
#include "state/installation_record.h"        // InitSystem
#include "state/params.h"              // StampedServer
#include "state/registered_account.h"

// What to do with an earlier installation found before the registration.
enum class EarlierChoice {
  kReplaceOnceRegistered,  // removed after the registration, right before
                           // the download
  kKeepAndStop,            // left alone; the road ends (nothing sent)
};

// How the registration conversation ended.
enum class RegistrationEnd {
  kRegistered,           // the account is known and this computer registered
  kLeft,                 // the conversation was left without registering
  kLoginFailed,          // the login was not accepted or not answered
  kRegistrationFailed,   // the computer's registration was not accepted or
                         // not answered
  kBack,                 // Back on the login page: the page before the
                         // registration (the license) is asked again
};

// Where the road ended.
enum class InstallEnd {
  kNoServer,            // no server address in the parameter block (logged)
  kNoInitSystem,        // no init system that starts services at boot (logged)
  kReadOnlyPlace,       // a place the installation writes cannot take new
                        // files (see readOnlyPlace): nothing sent or written
  kEarlierKept,         // an earlier installation, kept: nothing sent
  kLeftUnregistered,    // the pages before the deployment were left (the
                        // welcome, the license, the registration's pages,
                        // a request cancelled while it ran, or the Finish
                        // page's window closed): nothing installed
  kLoginFailed,         // see requestResult
  kRegistrationFailed,  // see requestResult
  kDeploymentRan,       // the registration succeeded; see deployed
};

// The road's typed outcome.
struct InstallOutcome {
  InstallEnd end = InstallEnd::kNoServer;
  // The failed account request's result (RequestResult::Code: a DL_* code of
  // net/download.h or the protocol's own code) and the server's message for
  // kLoginFailed and kRegistrationFailed; 0 and empty otherwise.
  long requestResult = 0;
  std::string serverMessage;
  // For kDeploymentRan: how the deployment ended, and the package request's
  // result as the front end saw it (DL_OK when it did not watch it).
  DeployResult deployed = kDeployOk;
  int packageResult = 0;
  // For kReadOnlyPlace: the folder that cannot take new files, as the
  // installation names it ("/etc/systemd/system", "/root/KVO").
  std::string readOnlyPlace;
  // For kDeploymentRan: the init system the service was registered with.
  InitSystem initSystem = InitSystem::kNone;
};

// What a front end's Deploy returns.
struct DeployReport {
  DeployResult result = kDeployOk;
  int packageResult = 0;  // DL_* of the package request (DL_OK when unwatched)
};

class InstallFrontEnd : public RegistrationFrontEnd {
 public:
  virtual ~InstallFrontEnd() = default;

  // The record is prepared and the server is known: `server`.
  virtual void Prepared(const StampedServer& server) { (void)server; }
  // An earlier installation is on this machine: what to do with it.
  virtual EarlierChoice ChooseForEarlierInstallation() = 0;
  // The welcome page: kNext goes on to the license, kCancel leaves (nothing
  // is sent). The default is kNext (a front end without the page).
  virtual StepAnswer AskWelcome() { return StepAnswer::kNext; }
  // The license: kNext once accepted goes on to the registration, kBack
  // returns to the welcome, kCancel leaves (nothing is sent). The default is
  // kNext: a front end without the page has the license accepted before the
  // road (the unattended mode's --accept-license).
  virtual StepAnswer AskLicense() { return StepAnswer::kNext; }
  // The account and this computer are registered: the last page before the
  // deployment (the wizard's Finish page). kNext deploys; anything else
  // leaves the road without installing (kLeftUnregistered). The default is
  // kNext.
  virtual StepAnswer AskFinish() { return StepAnswer::kNext; }
  // The earlier installation chosen by ChooseForEarlierInstallation is about
  // to be removed (its removal runs inside the deployment's job).
  virtual void RemovingEarlierInstallation() {}
  // Runs `job` with waitPeriodMs while its steps and progress are shown;
  // returns when the front end is done with it.
  virtual DeployReport Deploy(BackgroundDeployment::Job job, unsigned waitPeriodMs) = 0;
  // The road ends with `outcome`.
  virtual void Finished(const InstallOutcome& outcome) = 0;
};
