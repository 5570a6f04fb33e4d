// The outcome page after Finish for screenshots: a deployment that succeeds
// and one whose download fails, each reporting as the real one does and
// then left on the screen with its outcome.
#include "gui/outcome_page.h"
#include "tests/gui/screens.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

DeployResult Succeeds(unsigned, DeployObserver* o) {
  o->StepStarted(kStepDownload);
  o->BytesReceived(4096);
  o->BytesReceived(1843507);
  for (int s = kStepUnpack; s < kStepCount; ++s) o->StepStarted(static_cast<DeployStep>(s));
  return kDeployOk;
}

DeployResult DownloadFails(unsigned, DeployObserver* o) {
  o->StepStarted(kStepDownload);
  return kDeployDownloadFailed;
}

}  // namespace

DV_SCREEN(outcome_success) {
  wcscpy(XLOGGING, u"diroverizo_installer.log");
  ShowDeploymentOutcome(Succeeds, 0);
}

DV_SCREEN(outcome_download_failed) {
  wcscpy(XLOGGING, u"diroverizo_installer.log");
  ShowDeploymentOutcome(DownloadFails, 0);
}
