// The outcome page: the wizard window's last page, shown after Finish while
// the service is deployed, and then what came of it.
//
// ShowDeploymentOutcome starts the deployment on a thread of its own
// (deployment/background_deploy.h) and shows, one line per step, what is
// being done: the package download (the bytes received so far, or the
// share of its announced length), unpacking, writing the settings,
// registering the start-up script and starting the service. While the
// package downloads and its length is known, a bar under the download's
// line shows the share received, and a note under the bar the time left;
// when no byte came for stallAfterMs the note says so until bytes come
// again (deployment/download_gauge.h). A timer renders the download five
// times a second at most. At the end it says whether DIRoverizo was
// installed or what failed, and where the install log is; the OK button,
// greyed while the deployment runs, then ends the page.
//
// A close through the window manager during the deployment is held back
// (the deployment is not interrupted half-way) and ends the page as soon as
// the deployment is over; after that it acts as OK.
//
// Preconditions: BaseWin::InitGUI has run (with the wizard's frame); it runs
// on the user-interface thread, which alone touches the widgets; the job
// runs on the other thread and must not touch them.
#pragma once

#include <X11/Intrinsic.h>

#include <string>

#include "gui/inst_win.h"
#include "gui/pipe_watch.h"
#include "deployment/background_deploy.h"
#include "deployment/download_gauge.h"
#include "net/proxy_setting.h"

// The page's texts.
extern const char kOutcomeTitle[];        // "Installing DIRoverizo"
extern const char* const kOutcomeStepNames[kStepCount];
extern const char kOutcomeWaiting[];      // shown while the deployment runs
extern const char kOutcomeSucceeded[];
extern const char kOutcomeDownloadFailed[];
extern const char kOutcomeUnpackFailed[];
extern const char kOutcomeSettingsFailed[];
extern const char kOutcomeScriptFailed[];
extern const char kOutcomeStartFailed[];
extern const char kOutcomeLabelFailed[];  // SELinux enforces, no label: not started,
extern const char kOutcomeLabelFailedMore[];  // and the second line of it
extern const char kOutcomeExit[];         // "Click OK to exit."

// The text of a step's line: the step's name, then what became of it so far.
// step: the step whose line it is; progress: what the deployment reported.
// Exposed for tests.
std::string OutcomeStepLine(int step, const DeployProgress& progress);
// The final status line for a finished deployment.
const char* OutcomeStatus(const DeployProgress& progress);
// The line under the status line: the rest of a status too long for one
// line of the window (kOutcomeLabelFailedMore), else null.
const char* OutcomeStatusMore(const DeployProgress& progress);
// OutcomeStatus, followed for a failed download by the transport's message
// in brackets (e.g. "(package digest mismatch: ...)"), and by the proxy the
// package went through, when there was one ("through the proxy host:port";
// not after a status that goes on on the next line): the page's status line.
// `proxy` is the one the package is fetched through (none when not Set).
std::string OutcomeMessage(const DeployProgress& progress,
                           const ProxyEndpoint& proxy = ProxyEndpoint());
// What the download's line says after its name: "160,232 bytes received"
// while the length is unknown, "42% of 1,843,507 bytes" once known.
std::string OutcomeDownloadText(const DeployProgress& progress);
// The note beside the bar: the stall while it lasts, else the time left
// when there is an estimate, else empty.
std::string OutcomeGaugeNote(const GaugeReading& reading);
// "The install log is <folder><file>" for the log of this run.
std::string OutcomeLogLine();
// 1234567 -> "1,234,567".
std::string GroupThousands(long value);

class OutcomePage : public InstWin {
 public:
  // How often the download is rendered while it runs.
  static constexpr unsigned kRenderPeriodMs = 200;

  // stallAfterMs: no bytes for that long shows the stall note; proxy: the
  // one the package is fetched through, named on the status line.
  OutcomePage(BackgroundDeployment::Job job, unsigned waitPeriodMs,
              unsigned stallAfterMs = kDefaultStallAfterMs,
              const ProxyEndpoint& proxy = ProxyEndpoint());
  ~OutcomePage() override;

  // Builds the page, starts the deployment, runs the page until OK (or a
  // close) and returns the deployment's result.
  DeployResult Run();

  // Held back while the deployment runs (a close is remembered).
  bool CancelFunc() override;

  Widget m_steps[kStepCount] = {};
  Widget m_bar = nullptr;   // the download's share: an output-only scale, 0..100
  Widget m_note = nullptr;  // time left or stall, under the bar
  Widget m_status = nullptr;
  Widget m_statusMore = nullptr;  // OutcomeStatusMore, unmanaged without
  Widget m_log = nullptr;
  Widget m_exit = nullptr;
  Widget m_ok = nullptr;
  DeployProgress m_progress;
  bool m_closeAsked = false;

 private:
  void OnDeploymentNews();
  static void OnRenderTimer(XtPointer self, XtIntervalId* id);
  void StopRenderTimer();
  void Refresh();
  // The bar and its note from the gauge.
  void RenderDownload();
  void Finished();

  BackgroundDeployment m_deployment;
  BackgroundDeployment::Job m_job;
  unsigned m_waitPeriodMs;
  ProxyEndpoint m_proxy;
  DownloadGauge m_gauge;
  XtIntervalId m_renderTimer = 0;
  bool m_barShown = false;
  PipeWatch m_watch;  // declared last: removed before the deployment is joined
};

// Shows the page for the deployment `job` (its package fetched through
// `proxy`, when Set) and returns its result.
DeployResult ShowDeploymentOutcome(BackgroundDeployment::Job job, unsigned waitPeriodMs,
                                   const ProxyEndpoint& proxy = ProxyEndpoint());
