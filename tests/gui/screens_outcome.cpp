// The outcome page after Finish for screenshots: a deployment that succeeds,
// one whose download fails and one whose label SELinux refuses, each
// reporting as the real one does and then left on the screen with its
// outcome; and a download on its way, a tenth of the package a second.
#include <chrono>
#include <thread>

#include "gui/outcome_page.h"
#include "tests/gui/screens.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

DeployResult Succeeds(unsigned, DeployObserver* o) {
  o->StepStarted(kStepDownload);
  o->BytesReceived(4096);
  o->PackageReceived(3916, 1843507);
  o->BytesReceived(1843687);
  o->PackageReceived(1843507, 1843507);
  for (int s = kStepUnpack; s < kStepCount; ++s) o->StepStarted(static_cast<DeployStep>(s));
  return kDeployOk;
}

DeployResult Downloads(unsigned, DeployObserver* o) {
  constexpr long kLength = 1843507;
  o->StepStarted(kStepDownload);
  for (long body = 0; body < kLength; body += kLength / 100) {
    o->BytesReceived(body + 180);
    o->PackageReceived(body, kLength);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  o->BytesReceived(kLength + 180);
  o->PackageReceived(kLength, kLength);
  for (int s = kStepUnpack; s < kStepCount; ++s) o->StepStarted(static_cast<DeployStep>(s));
  return kDeployOk;
}

DeployResult LabelFails(unsigned waitPeriodMs, DeployObserver* o) {
  Succeeds(waitPeriodMs, o);
  return kDeployLabelFailed;
}

DeployResult DownloadFails(unsigned, DeployObserver* o) {
  o->StepStarted(kStepDownload);
  return kDeployDownloadFailed;
}

}  // namespace

DV_SCREEN(outcome_success) {
  SetLogName("diroverizo_installer.log");
  ShowDeploymentOutcome(Succeeds, 0);
}

DV_SCREEN(outcome_download_failed) {
  SetLogName("diroverizo_installer.log");
  ShowDeploymentOutcome(DownloadFails, 0);
}

DV_SCREEN(outcome_label_failed) {
  SetLogName("diroverizo_installer.log");
  ShowDeploymentOutcome(LabelFails, 0);
}

DV_SCREEN(outcome_downloading) {
  SetLogName("diroverizo_installer.log");
  ShowDeploymentOutcome(Downloads, 0);
}
