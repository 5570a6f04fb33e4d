// The alert windows of the installer, built with the window toolkit:
// - the administrator-rights window, shown to a user who may not install;
// - the connection-node alert, shown when the installer file carries no
//   server address (the wizard's front end, when the road ends with
//   InstallEnd::kNoServer);
// - the another-installation alert, shown when another installer holds the
//   instance lock (installer/instance_lock.h);
// - the no-init-system and read-only-place alerts, shown when the
//   installation's preparation refuses before anything is sent.
//
// Each window is titled "DIRoverizo Alert", shows fixed lines and one OK
// button, and returns when OK is pressed or the window is closed. The Show...
// functions start the toolkit first (InitGUI without the wizard frame); the
// Alert... functions build and run the window on a started toolkit. The text
// arguments are not shown.
#pragma once

#include <string>

// The support address named in the connection-node alert.
extern const char kSupportMail[];  // "support@diroverizo.example"

void ShowNoAdminMessage(int argc, char** argv, const char* text);
void AlertNoAdminMsgWindow(const char* text);

void ShowAlertMessage(int argc, char** argv, const char* text);
void AlertMsgWindow(const char* text);

// That no init system of this machine can start the service at boot, and
// that nothing was installed.
void ShowNoInitSystemMessage(int argc, char** argv);
void AlertNoInitSystemWindow();
// A place the installation writes (`place`) cannot take new files: nothing
// was changed.
void ShowReadOnlyPlaceMessage(int argc, char** argv, const std::string& place);
void AlertReadOnlyPlaceWindow(const std::string& place);

// "Another installation of DIRoverizo is running." and that nothing was
// changed.
void ShowAnotherInstallationMessage(int argc, char** argv);
void AlertAnotherInstallationWindow();
