// The installation road: what the installer does once it runs as root.
//
// InstallService fills the installation record (installInfo), reads the
// embedded parameter block, runs the wizard and, when the user pressed
// Finish, downloads and places the service, writes its settings file, writes
// and registers the init script and starts the service. A failure ends the
// road where it happens; what was done before stays (there is no rollback):
//   no server address in the block   the connection-node alert; result 1
//   wizard left without Finish       nothing installed; result 1
//   download or unpack failed        "Error!" on standard output; result 0
//   settings file not written        log line "Error:Creation XML File Fail";
//                                    no script, no start; result 1
//   no init script in place, or no   a log line "Error:..."; result 1
//   service running after the start
// The installation folder is $HOME + "/KVO" ("/root/KVO" when HOME is unset
// or empty); a HOME that is not an absolute path is refused before the
// wizard (a line on standard output and in the log; result 1).
//
// The record's texts set here point to storage that lives until the process
// ends. Runs on the user-interface thread. After Finish the deployment runs
// on a thread of its own while the wizard window shows its steps and then
// its outcome (gui/outcome_page.h); the road returns when the user has
// pressed OK there.
#pragma once

#include "installer/road/install_road.h"  // InstallationFolderFor

// main's entry to the road. The result is not used by main.
int InstallService(int argc, char** argv, const char* params);
// The same with the transport's wait for data set to waitPeriodMs
// (0: its 30-second default).
int InstallService(int argc, char** argv, const char* params, unsigned waitPeriodMs);
