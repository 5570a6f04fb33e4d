// The wizard's removal pages.
#include "gui/uninstall_pages.h"

#include <X11/Intrinsic.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/base_win.h"
#include "gui/inst_win.h"
#include "gui/ui_text.h"
#include "gui/page_codes.h"
#include "gui/pages_install.h"
#include "gui/pipe_watch.h"
#include "road/background_request.h"
#include "util/log.h"

namespace {

// A closing page: the lines and an OK button.
void ShowClosingPage(const std::vector<std::string>& lines) {
  InstWin win;
  win.Init(N_("DIRoverizo Removal"), " ");
  win.AddNullLine(2);
  for (const std::string& line : lines) win.AddLabel(line.c_str(), 0);
  win.AddNullLine(10 - static_cast<int>(lines.size()));
  win.AddExitButton(17);
  win.Show();
}

// The page shown while the removal runs on a thread of its own: the window
// keeps repainting while the service stops and the server is told (which
// may take the transport's whole wait). It has no button; a close asked for
// meanwhile is held back, since a removal is never left half-way, and the
// page ends by itself when the removal has ended.
class RemovalRunningPage : public InstWin {
 public:
  explicit RemovalRunningPage(const RemovalJob& remove) : m_remove(remove) {}

  RemovalOutcome Run() {
    Init(N_("DIRoverizo Removal"), " ");
    AddNullLine(2);
    AddLabel(kUninstallRunning, 0);
    AddLabel(N_("Please wait."), 0);
    // The job's thread writes the outcome before it reports its end; the
    // page reads it only after Poll has seen that end (under the runner's
    // lock). The share keeps it alive for the thread whatever happens here.
    auto outcome = std::make_shared<RemovalOutcome>();
    RemovalJob remove = m_remove;
    auto job = [remove, outcome] {
      *outcome = remove();
      RequestEnd end;
      end.ok = true;
      return end;
    };
    if (!m_runner.Start(job)) {
      Log("The removal runs on the window's thread");
      return m_remove();
    }
    PipeWatch watch;
    watch.Watch(appContext, m_runner.NotifyFd(), [this] {
      if (m_runner.Poll(&m_end)) ExitWin();
    });
    Show();
    watch.Stop();
    return *outcome;
  }

  bool CancelFunc() override {
    if (!m_closeAsked) Log("Close asked during the removal: held back until it ends");
    m_closeAsked = true;
    return false;
  }

 private:
  RemovalJob m_remove;
  BackgroundRequest m_runner;
  RequestEnd m_end;
  bool m_closeAsked = false;
};

}  // namespace

const char kUninstallRunning[] = N_("Removing DIRoverizo from this computer...");

void StartUninstallWindow(int argc, char** argv) {
  XtSetLanguageProc(nullptr, nullptr, nullptr);
  BaseWin::InitGUI(argc, argv, true);
}

RemovalOutcome RunRemovalShowingProgress(const RemovalJob& remove) {
  RemovalRunningPage page(remove);
  return page.Run();
}

int UninstallQuestionPage() {
  return ShowTextPage(N_("DIRoverizo Removal"), " ", 2,
                      {{N_("DIRoverizo is installed on this computer. If you continue,"), 0},
                       {N_("the DIRoverizo service will be stopped and removed with"), 0},
                       {N_("all its files, and the DIRoverizo server will be told that"), 0},
                       {N_("this computer leaves. Do you wish to remove DIRoverizo?"), 0}},
                      8, kCodeNone, kCodeRemove, true);
}

void UninstallNotInstalledPage() {
  ShowClosingPage({N_("DIRoverizo is not installed on this computer."), N_("Nothing was removed.")});
}

void UninstallDonePage(RemovalEnd end, const char* logPath) {
  const std::string log = UiFormat(N_("The log of the removal is %s"), logPath ? logPath : "");
  switch (end) {
    case RemovalEnd::kNothingInstalled:
    case RemovalEnd::kCancelled:
    case RemovalEnd::kRemoved:
      ShowClosingPage({N_("DIRoverizo has been removed from this computer."), "", log});
      return;
    case RemovalEnd::kRemovedServerNotTold:
      ShowClosingPage({N_("DIRoverizo has been removed from this computer, but the"),
                       N_("DIRoverizo server could not be told; it may still list"),
                       N_("this computer."), "", log});
      return;
    case RemovalEnd::kIncomplete:
      ShowClosingPage({N_("Some parts of DIRoverizo could not be removed."), "", log});
      return;
  }
}
