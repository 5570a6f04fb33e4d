/*
 * Builds and runs the installer's alert windows on an InstWin, reusing the single toolkit shell.
 * Each Alert... function retitles that shell, fills a fresh page column with blank lines, label
 * lines and an OK row, then blocks in Show until OK or the window manager's close ends the page.
 * The Show... wrappers first start the toolkit without the wizard frame, for a process that has no
 * window yet. The text parameters are never read.
 */
#include "gui/alerts.h"

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include <string>
#include <vector>

#include "gui/base_win.h"
#include "gui/inst_win.h"
#include "gui/ui_text.h"

const char kSupportMail[] = "support@diroverizo.example";

namespace {

// The alert window's title.
const char kAlertTitle[] = "DIRoverizo Alert";

void StartToolkit(int argc, char** argv) {
  // Installs the default locale procedure before the toolkit starts, so labels are converted in
  // the user's locale; InitGUI with false leaves the shell without the logo and fixed size.
  XtSetLanguageProc(nullptr, nullptr, nullptr);
  BaseWin::InitGUI(argc, argv, false);
}

// The alert window: two empty lines, the lines, two empty lines and the
// OK row after 17 blank spacers; returns when it is closed.
void ShowAlertLines(const std::vector<std::string>& lines) {
  // The shell is shared by every window of the process, so each alert sets its own title before
  // building.
  XtVaSetValues(topLevel, XmNtitle, kAlertTitle, nullptr);
  InstWin window;
  window.Init(nullptr, nullptr);
  window.AddNullLine(2);
  for (const std::string& line : lines) window.AddLabel(line.c_str(), 0);
  window.AddNullLine(2);
  window.AddExitButton(17);
  window.Show();
}

}  // namespace

void AlertNoAdminMsgWindow(const char*) {
  XtVaSetValues(topLevel, XmNtitle, kAlertTitle, nullptr);
  InstWin window;
  window.Init(nullptr, nullptr);
  window.AddNullLine(1);
  // A blank 44-column label that keeps the window at least that wide when columns are fitted.
  window.AddLabel(std::string(44, ' ').c_str(), 0);
  window.AddLabel(N_("You can only install this product"), 0);
  window.AddLabel(N_("if you have Administrator privileges."), 0);
  window.AddNullLine(2);
  window.AddExitButton(14);
  window.Show();
}

void ShowNoAdminMessage(int argc, char** argv, const char* text) {
  StartToolkit(argc, argv);
  AlertNoAdminMsgWindow(text);
}

void AlertMsgWindow(const char*) {
  // Kept in a string so its text outlives the vector handed to ShowAlertLines.
  const std::string mail = UiFormat(N_("please send us an e-mail to %s"), kSupportMail);
  ShowAlertLines({N_("The connection node is unknown."), N_("Try to download setup program again."),
                  N_("If you experience the same problem,"), mail});
}

void ShowAlertMessage(int argc, char** argv, const char* text) {
  StartToolkit(argc, argv);
  AlertMsgWindow(text);
}

void AlertAnotherInstallationWindow() {
  ShowAlertLines({N_("Another installation of DIRoverizo is running."),
                  N_("Nothing was changed. Wait until it has ended,"),
                  N_("then start this installer again if needed.")});
}

void ShowAnotherInstallationMessage(int argc, char** argv) {
  StartToolkit(argc, argv);
  AlertAnotherInstallationWindow();
}

void AlertNoInitSystemWindow() {
  ShowAlertLines({N_("DIRoverizo cannot start at boot on this computer:"),
                  N_("no init system was found that it can register with"),
                  N_("(systemd, OpenRC, update-rc.d or chkconfig)."),
                  N_("Nothing was installed.")});
}

void AlertReadOnlyPlaceWindow(const std::string& place) {
  ShowAlertLines({N_("DIRoverizo cannot be installed on this computer:"),
                  UiFormat(N_("%s is read-only or cannot take new files."), place.c_str()),
                  N_("Nothing was changed and nothing was sent.")});
}

void ShowReadOnlyPlaceMessage(int argc, char** argv, const std::string& place) {
  StartToolkit(argc, argv);
  AlertReadOnlyPlaceWindow(place);
}

void ShowNoInitSystemMessage(int argc, char** argv) {
  StartToolkit(argc, argv);
  AlertNoInitSystemWindow();
}
