// The outcome page: the wizard window's last page, shown after Finish while
// the service is deployed, and then what came of it.
//
// ShowDeploymentOutcome starts the deployment on a thread of its own
// (deployment/background_deploy.h) and shows, one line per step, what is
// being done: the package download with the bytes received so far,
// unpacking, writing the settings, registering the start-up script and
// starting the service. At the end it says whether DIRoverizo was installed
// or what failed, and where the install log is; the OK button, greyed while
// the deployment runs, then ends the page.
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
extern const char kOutcomeLabelFailed[];  // SELinux enforces, no label: not started
extern const char kOutcomeExit[];         // "Click OK to exit."

// The text of a step's line: the step's name, then what became of it so far.
// step: the step whose line it is; progress: what the deployment reported.
// Exposed for tests.
std::string OutcomeStepLine(int step, const DeployProgress& progress);
// The final status line for a finished deployment.
const char* OutcomeStatus(const DeployProgress& progress);
// OutcomeStatus, followed for a failed download by the transport's message
// in brackets (e.g. "(package digest mismatch: ...)"), and by the proxy the
// package went through, when there was one ("through the proxy host:port"):
// the page's status line.
std::string OutcomeMessage(const DeployProgress& progress);
// "The install log is <folder><file>" for the log of this run.
std::string OutcomeLogLine();
// 1234567 -> "1,234,567".
std::string GroupThousands(long value);

class OutcomePage : public InstWin {
 public:
  OutcomePage(BackgroundDeployment::Job job, unsigned waitPeriodMs);
  ~OutcomePage() override;

  // Builds the page, starts the deployment, runs the page until OK (or a
  // close) and returns the deployment's result.
  DeployResult Run();

  // Held back while the deployment runs (a close is remembered).
  bool CancelFunc() override;

  Widget m_steps[kStepCount] = {};
  Widget m_status = nullptr;
  Widget m_log = nullptr;
  Widget m_exit = nullptr;
  Widget m_ok = nullptr;
  DeployProgress m_progress;
  bool m_closeAsked = false;

 private:
  void OnDeploymentNews();
  void Refresh();
  void Finished();

  BackgroundDeployment m_deployment;
  BackgroundDeployment::Job m_job;
  unsigned m_waitPeriodMs;
  PipeWatch m_watch;  // declared last: removed before the deployment is joined
};

// Shows the page for the deployment `job` and returns its result.
DeployResult ShowDeploymentOutcome(BackgroundDeployment::Job job, unsigned waitPeriodMs);
