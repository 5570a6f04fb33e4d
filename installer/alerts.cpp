/*
 * Three alert windows, each shown alone in place of the wizard. Each Alert…Window function titles
 * the toolkit's shell, builds an InstWin page of fixed English lines with an exit button, and
 * returns once Show has returned. The matching Show… function must come first when the toolkit has
 * not been started: it initializes the toolkit and then shows the window.
 */
#include "installer/alerts.h"

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include <string>

#include "gui/base_win.h"
#include "gui/inst_win.h"

const char kSupportMail[] = "support@diroverizo.example";

namespace {

char kAlertTitle[] = "DIRoverizo Alert";

void StartToolkit(int argc, char** argv) {
  // A null procedure installs Xt's default language procedure, which sets the locale from the
  // environment; it has to come before the toolkit is initialized.
  XtSetLanguageProc(nullptr, nullptr, nullptr);
  // Passes false, where the wizard and removal windows pass true for the wizard's frame.
  BaseWin::InitGUI(argc, argv, false);
}

}  // namespace

void AlertNoAdminMsgWindow(const char*) {
  // The title goes on the shell before the page is built, so the window appears with it.
  XtVaSetValues(topLevel, XmNtitle, kAlertTitle, nullptr);
  InstWin window;
  window.Init(nullptr, nullptr);
  window.AddNullLine(1);
  // The layout is counted in character columns, so a label of 44 spaces keeps the window at least
  // 44 columns wide whatever the lines below hold.
  window.AddLabel(std::string(44, ' ').c_str(), 0);
  window.AddLabel("You can only install this product", 0);
  window.AddLabel("if you have Administrator privileges.", 0);
  window.AddNullLine(2);
  window.AddExitButton(14);
  window.Show();
}

void ShowNoAdminMessage(int argc, char** argv, const char* text) {
  StartToolkit(argc, argv);
  AlertNoAdminMsgWindow(text);
}

void AlertMsgWindow(const char*) {
  XtVaSetValues(topLevel, XmNtitle, kAlertTitle, nullptr);
  const std::string mail = std::string("please send us an e-mail to ") + kSupportMail;
  InstWin window;
  window.Init(nullptr, nullptr);
  window.AddNullLine(2);
  window.AddLabel("The connection node is unknown.", 0);
  window.AddLabel("Try to download setup program again.", 0);
  window.AddLabel("If you experience the same problem,", 0);
  window.AddLabel(mail.c_str(), 0);
  window.AddNullLine(2);
  window.AddExitButton(17);
  window.Show();
}

void ShowAlertMessage(int argc, char** argv, const char* text) {
  StartToolkit(argc, argv);
  AlertMsgWindow(text);
}

void AlertAnotherInstallationWindow() {
  XtVaSetValues(topLevel, XmNtitle, kAlertTitle, nullptr);
  InstWin window;
  window.Init(nullptr, nullptr);
  window.AddNullLine(2);
  window.AddLabel("Another installation of DIRoverizo is running.", 0);
  window.AddLabel("Nothing was changed. Wait until it has ended,", 0);
  window.AddLabel("then start this installer again if needed.", 0);
  window.AddNullLine(2);
  window.AddExitButton(17);
  window.Show();
}

void ShowAnotherInstallationMessage(int argc, char** argv) {
  StartToolkit(argc, argv);
  AlertAnotherInstallationWindow();
}
