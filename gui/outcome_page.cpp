// The outcome page after Finish.
#include "gui/outcome_page.h"

#include <Xm/Label.h>
#include <Xm/PushB.h>

#include <cstdio>
#include <string>

#include "state/params.h"
#include "state/shared_state.h"
#include "net/download.h"
#include "net/proxy_setting.h"
#include "net/transport_result.h"
#include "util/log.h"
#include "util/strings.h"

const char kOutcomeTitle[] = "Installing DIRoverizo";
const char* const kOutcomeStepNames[kStepCount] = {
    "Downloading the service",
    "Unpacking the service",
    "Writing the settings",
    "Registering the start-up script",
    "Starting the service",
};
const char kOutcomeWaiting[] = "Please wait while DIRoverizo is installed.";
const char kOutcomeSucceeded[] = "DIRoverizo has been installed and started.";
const char kOutcomeDownloadFailed[] =
    "The installation failed: the service could not be downloaded.";
const char kOutcomeUnpackFailed[] =
    "The installation failed: the service package could not be unpacked.";
const char kOutcomeSettingsFailed[] =
    "The installation failed: the settings file could not be written.";
const char kOutcomeScriptFailed[] =
    "The installation failed: the start-up script could not be put in place.";
const char kOutcomeStartFailed[] = "The installation failed: the service did not start.";
const char kOutcomeLabelFailed[] =
    "The installation failed: SELinux enforces on this computer and the service could not be "
    "labelled so that it may start (see the install log).";
const char kOutcomeExit[] = "Click OK to exit.";

namespace {

// Records the steps of a deployment run on this thread.
class StepRecorder : public DeployObserver {
 public:
  explicit StepRecorder(DeployProgress* progress) : m_progress(progress) {}
  void StepStarted(DeployStep step) override { m_progress->step = step; }
  void BytesReceived(long received) override { m_progress->bytes = received; }
  void DownloadFinished(int result) override { m_progress->transport = result; }

 private:
  DeployProgress* m_progress;
};

// The step whose line failed for a result, or -1.
int FailedStep(const DeployProgress& p) {
  if (!p.finished || p.result == kDeployOk) return -1;
  return p.step;
}

}  // namespace

std::string GroupThousands(long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string OutcomeStepLine(int step, const DeployProgress& p) {
  if (step < 0 || step >= kStepCount) return std::string();
  std::string line = kOutcomeStepNames[step];
  const bool reached = p.step >= step;
  const bool current = p.step == step;
  if (step == kStepDownload && reached) {
    line += ": " + GroupThousands(p.bytes) + " bytes received";
  }
  if (!reached) return line;
  if (FailedStep(p) == step) return line + " ... failed";
  if (current && !p.finished) return line + " ...";
  return line + " ... done";
}

const char* OutcomeStatus(const DeployProgress& p) {
  switch (p.result) {
    case kDeployOk:
      return kOutcomeSucceeded;
    case kDeployDownloadFailed:
      // The download step also fails when the package arrived but did not
      // unpack into a program.
      return p.step == kStepUnpack ? kOutcomeUnpackFailed : kOutcomeDownloadFailed;
    case kDeploySettingsFailed:
      return kOutcomeSettingsFailed;
    case kDeployStartFailed:
      return p.step == kStepScript ? kOutcomeScriptFailed : kOutcomeStartFailed;
    case kDeployLabelFailed:
      return kOutcomeLabelFailed;
  }
  return kOutcomeDownloadFailed;
}

std::string OutcomeMessage(const DeployProgress& p) {
  std::string message = OutcomeStatus(p);
  // The proxy the package came (or did not come) through, by host and port.
  const ProxyEndpoint& proxy = StampedServer().node.proxy;
  const std::string through = proxy.Set() ? "through the proxy " + proxy.Describe() : "";
  if (p.finished && p.result == kDeployDownloadFailed && p.step == kStepDownload &&
      p.transport != DL_OK) {
    message += std::string(" (") + TransportResultText(p.transport);
    if (!through.empty()) message += "; " + through;
    message += ")";
  } else if (p.finished && !through.empty()) {
    message += " (" + through + ")";
  }
  return message;
}

std::string OutcomeLogLine() {
  char* name = nullptr;
  xW2A(XLOGGING, &name);
  std::string line = std::string("The install log is ") + kLogFolder + (name ? name : "");
  xclrstr(&name);
  return line;
}

OutcomePage::OutcomePage(BackgroundDeployment::Job job, unsigned waitPeriodMs)
    : m_deployment(job, waitPeriodMs), m_job(job), m_waitPeriodMs(waitPeriodMs) {}

OutcomePage::~OutcomePage() = default;

bool OutcomePage::CancelFunc() {
  if (m_progress.finished) return true;
  if (!m_closeAsked) Log("Close asked during the deployment: held back until it ends");
  m_closeAsked = true;
  return false;
}

void OutcomePage::Refresh() {
  for (int i = 0; i < kStepCount; ++i) {
    SetLabelText(m_steps[i], OutcomeStepLine(i, m_progress).c_str());
    XtSetSensitive(m_steps[i], m_progress.step >= i ? True : False);
  }
}

void OutcomePage::Finished() {
  m_watch.Stop();
  // The log keeps the status line alone; the download's own result is
  // logged by the deployment.
  Log("Outcome shown: %s", OutcomeStatus(m_progress));
  SetLabelText(m_status, OutcomeMessage(m_progress).c_str());
  SetLabelText(m_log, OutcomeLogLine().c_str());
  SetLabelText(m_exit, kOutcomeExit);
  if (m_ok) {
    XtSetSensitive(m_ok, True);
    XmProcessTraversal(m_ok, XmTRAVERSE_CURRENT);
  }
  // A close asked for meanwhile takes effect now.
  if (m_closeAsked) PressCancel(nullptr, nullptr, nullptr);
}

void OutcomePage::OnDeploymentNews() {
  if (!m_deployment.Update(&m_progress)) return;
  Refresh();
  if (m_progress.finished) Finished();
}

DeployResult OutcomePage::Run() {
  Init(kOutcomeTitle, "");
  AddNullLine(1);
  for (int i = 0; i < kStepCount; ++i) {
    m_steps[i] = AddLabel(kOutcomeStepNames[i], 0);
  }
  AddNullLine(1);
  m_status = AddLabel(kOutcomeWaiting, 0);
  m_log = AddLabel(" ", 0);
  m_exit = AddLabel(" ", 0);
  Widget row = AddExitButton(70);
  m_ok = XtNameToWidget(row, kOkButtonName);
  if (m_ok) XtSetSensitive(m_ok, False);
  Refresh();

  if (m_deployment.Start()) {
    m_watch.Watch(appContext, m_deployment.NotifyFd(), [this] { OnDeploymentNews(); });
  } else {
    // No thread: the deployment runs here, and the window shows the end.
    // The steps, the byte count and the download's result are still
    // recorded, so the failed step is named as on the threaded road.
    Log("The deployment runs without progress shown");
    StepRecorder steps(&m_progress);
    m_progress.result = m_job(m_waitPeriodMs, &steps);
    m_progress.finished = true;
    Refresh();
    Finished();
  }
  Show();
  return m_progress.result;
}

DeployResult ShowDeploymentOutcome(BackgroundDeployment::Job job, unsigned waitPeriodMs) {
  OutcomePage page(job, waitPeriodMs);
  return page.Run();
}
