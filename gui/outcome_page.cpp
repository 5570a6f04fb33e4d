// The outcome page after Finish.
#include "gui/outcome_page.h"

#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Scale.h>

#include <cstdio>
#include <string>

#include "gui/display_scale.h"
#include "gui/ui_text.h"
#include "net/download.h"
#include "net/proxy_setting.h"
#include "net/transport_result.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/strings.h"

const char kOutcomeTitle[] = N_("Installing DIRoverizo");
const char* const kOutcomeStepNames[kStepCount] = {
    N_("Downloading the service"),
    N_("Unpacking the service"),
    N_("Writing the settings"),
    N_("Registering the start-up script"),
    N_("Starting the service"),
};
const char kOutcomeWaiting[] = N_("Please wait while DIRoverizo is installed.");
const char kOutcomeSucceeded[] = N_("DIRoverizo has been installed and started.");
const char kOutcomeDownloadFailed[] =
    N_("The installation failed: the service could not be downloaded.");
const char kOutcomeUnpackFailed[] =
    N_("The installation failed: the service package could not be unpacked.");
const char kOutcomeSettingsFailed[] =
    N_("The installation failed: the settings file could not be written.");
const char kOutcomeScriptFailed[] =
    N_("The installation failed: the start-up script could not be put in place.");
const char kOutcomeStartFailed[] = N_("The installation failed: the service did not start.");
// Two lines: one would be wider than the window.
const char kOutcomeLabelFailed[] =
    N_("The installation failed: SELinux enforces on this computer and the service");
const char kOutcomeLabelFailedMore[] =
    N_("could not be labelled so that it may start (see the install log).");
const char kOutcomeExit[] = N_("Click OK to exit.");

namespace {

// Records the steps of a deployment run on this thread.
class StepRecorder : public DeployObserver {
 public:
  explicit StepRecorder(DeployProgress* progress) : m_progress(progress) {}
  void StepStarted(DeployStep step) override { m_progress->step = step; }
  void BytesReceived(long received) override { m_progress->bytes = received; }
  void PackageReceived(long bodyBytes, long length) override {
    m_progress->bodyBytes = bodyBytes;
    m_progress->length = length;
  }
  void DownloadFinished(int result) override { m_progress->transport = result; }

 private:
  DeployProgress* m_progress;
};

// The download's bar: an output-only scale of 0..100 without a slider
// ("downloadBar"), its height scaled with the display; it keeps its place
// but is mapped only once the package's length is known.
Widget AddShareBar(Widget column) {
  const DisplayScale scale = ReadDisplayScale(XtDisplay(column));
  return XtVaCreateManagedWidget(
      "downloadBar", xmScaleWidgetClass, column, XmNorientation, XmHORIZONTAL, XmNminimum, 0,
      XmNmaximum, 100, XmNvalue, 0, XmNeditable, False, XmNslidingMode, XmTHERMOMETER,
      XmNsliderVisual, XmFOREGROUND_COLOR, XmNshowValue, False, XmNshowArrows, XmNONE,
      XmNtraversalOn, False, XmNscaleHeight, scale.Px(14), XmNmappedWhenManaged, False,
      nullptr);
}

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
  std::string line = UiText(kOutcomeStepNames[step]);
  const bool reached = p.step >= step;
  const bool current = p.step == step;
  if (step == kStepDownload && reached) line += ": " + OutcomeDownloadText(p);
  if (!reached) return line;
  if (FailedStep(p) == step) return line + " " + UiText(N_("... failed"));
  if (current && !p.finished) return line + " ...";
  return line + " " + UiText(N_("... done"));
}

std::string OutcomeDownloadText(const DeployProgress& p) {
  if (p.length < 0) return GaugeBytesText(GroupThousands(p.bytes), UiLanguage());
  return GaugeShareText(SharePercent(p.bodyBytes, p.length), GroupThousands(p.length),
                        UiLanguage());
}

std::string OutcomeGaugeNote(const GaugeReading& r) {
  if (r.stalled) return GaugeStallText(r.stalledSeconds, UiLanguage());
  if (r.secondsLeft >= 0) return GaugeTimeLeftText(r.secondsLeft, UiLanguage());
  return std::string();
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

const char* OutcomeStatusMore(const DeployProgress& p) {
  return p.finished && p.result == kDeployLabelFailed ? kOutcomeLabelFailedMore : nullptr;
}

std::string OutcomeMessage(const DeployProgress& p, const ProxyEndpoint& proxy) {
  std::string message = UiText(OutcomeStatus(p));
  // The proxy the package came (or did not come) through, by host and port.
  const std::string through =
      proxy.Set() ? UiFormat(N_("through the proxy %s"), proxy.Describe().c_str()) : "";
  if (p.finished && p.result == kDeployDownloadFailed && p.step == kStepDownload &&
      p.transport != DL_OK) {
    message += std::string(" (") + UiText(TransportResultText(p.transport));
    if (!through.empty()) message += "; " + through;
    message += ")";
  } else if (p.finished && !through.empty() && OutcomeStatusMore(p) == nullptr) {
    message += " (" + through + ")";
  }
  return message;
}

std::string OutcomeLogLine() {
  return UiFormat(N_("The install log is %s%s"), kLogFolder, LogName().c_str());
}

OutcomePage::OutcomePage(BackgroundDeployment::Job job, unsigned waitPeriodMs,
                         unsigned stallAfterMs, const ProxyEndpoint& proxy)
    : m_deployment(job, waitPeriodMs),
      m_job(job),
      m_waitPeriodMs(waitPeriodMs),
      m_proxy(proxy),
      m_gauge(stallAfterMs) {}

OutcomePage::~OutcomePage() { StopRenderTimer(); }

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
  RenderDownload();
}

void OutcomePage::RenderDownload() {
  if (m_bar && m_progress.length >= 0) {
    const int value = SharePercent(m_progress.bodyBytes, m_progress.length);
    int shown = -1;
    XtVaGetValues(m_bar, XmNvalue, &shown, nullptr);
    if (shown != value) XmScaleSetValue(m_bar, value);
    if (!m_barShown) XtSetMappedWhenManaged(m_bar, True);
    m_barShown = true;
  }
  // The note speaks of the download while it runs, and of nothing after.
  std::string note;
  if (m_progress.step == kStepDownload && !m_progress.finished) {
    const long long now = MonotonicMs();
    m_gauge.Observe(now, m_progress.bodyBytes, m_progress.length);
    note = OutcomeGaugeNote(m_gauge.Read(now));
  }
  SetLabelText(m_note, note.empty() ? " " : note.c_str());
}

void OutcomePage::OnRenderTimer(XtPointer self, XtIntervalId*) {
  auto* page = static_cast<OutcomePage*>(self);
  page->m_renderTimer = 0;
  // The latest byte counts, with or without a record, and the stall's
  // clock, which runs on without news.
  page->m_deployment.Update(&page->m_progress);
  page->Refresh();
  if (page->m_progress.finished) {
    page->Finished();
    return;
  }
  page->m_renderTimer = XtAppAddTimeOut(appContext, kRenderPeriodMs, OnRenderTimer, page);
}

void OutcomePage::StopRenderTimer() {
  if (m_renderTimer) XtRemoveTimeOut(m_renderTimer);
  m_renderTimer = 0;
}

void OutcomePage::Finished() {
  m_watch.Stop();
  StopRenderTimer();
  // The log keeps the status line alone; the download's own result is
  // logged by the deployment.
  const char* more = OutcomeStatusMore(m_progress);
  Log("Outcome shown: %s%s%s", OutcomeStatus(m_progress), more ? " " : "", more ? more : "");
  SetLabelText(m_status, OutcomeMessage(m_progress, m_proxy).c_str());
  if (more) {
    SetLabelText(m_statusMore, more);
    XtManageChild(m_statusMore);
  }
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
  const int step = m_progress.step;
  if (!m_deployment.Update(&m_progress)) return;
  // A new step and the end show at once; the bytes at the timer's pace.
  if (step != m_progress.step || m_progress.finished || m_renderTimer == 0) Refresh();
  if (m_progress.finished) Finished();
}

DeployResult OutcomePage::Run() {
  Init(kOutcomeTitle, "");
  AddNullLine(1);
  for (int i = 0; i < kStepCount; ++i) {
    m_steps[i] = AddLabel(kOutcomeStepNames[i], 0);
    if (i == kStepDownload) {
      m_bar = AddShareBar(m_frameControls);
      m_note = AddLabel(" ", 0);
    }
  }
  AddNullLine(1);
  m_status = AddLabel(kOutcomeWaiting, 0);
  // Takes no room until a status goes on on it.
  m_statusMore = AddLabel(" ", 0);
  XtUnmanageChild(m_statusMore);
  m_log = AddLabel(" ", 0);
  m_exit = AddLabel(" ", 0);
  Widget row = AddExitButton(70);
  m_ok = XtNameToWidget(row, kOkButtonName);
  if (m_ok) XtSetSensitive(m_ok, False);
  Refresh();

  if (m_deployment.Start()) {
    m_watch.Watch(appContext, m_deployment.NotifyFd(), [this] { OnDeploymentNews(); });
    m_renderTimer = XtAppAddTimeOut(appContext, kRenderPeriodMs, OnRenderTimer, this);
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

DeployResult ShowDeploymentOutcome(BackgroundDeployment::Job job, unsigned waitPeriodMs,
                                   const ProxyEndpoint& proxy) {
  OutcomePage page(job, waitPeriodMs, kDefaultStallAfterMs, proxy);
  return page.Run();
}
