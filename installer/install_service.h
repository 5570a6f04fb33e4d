// The wizard's installation road: what the installer does once it runs as
// root with a window.
//
// InstallService runs the installation road (road/install_road.h) with the
// front end it is given (the wizard and the outcome page,
// installer/wizard_front_end.h; tests pass stand-ins) and maps its outcome
// to the road's result. When the user pressed Finish the service is
// downloaded and placed, its settings file written, its init script written
// and registered and the service started. A failure ends the road where it
// happens; what was done before stays (there is no rollback):
//   no server address in the block   the connection-node alert; result 1
//   wizard left without Finish       nothing installed; result 1
//   download or unpack failed        "Error!" on standard output; result 0
//   settings file not written        log line "Error:Creation XML File Fail";
//                                    no script, no start; result 1
//   no init script in place, or no   a log line "Error:..."; result 1
//   service running after the start
//   no init system that starts      the front end's no-init-system alert;
//   services at boot                 nothing installed; result 1
// The installation folder is "/root/KVO", whatever root's home folder is.
//
// Runs on the user-interface thread. After Finish the deployment runs on a
// thread of its own while the front end shows its steps and then its
// outcome; the road returns when the user has closed it.
#pragma once

#include "net/proxy_setting.h"
#include "road/install_front_end.h"

// The wizard road's result for the road's outcome: 0 after a failed
// download, 1 otherwise. main does not use it.
int WizardRoadResult(const InstallOutcome& outcome);

// The road with `frontEnd`, the transport's wait for data set to
// waitPeriodMs (0: its 30-second default), the requests' proxy chosen from
// `proxy` (the start-up's choice; the default is none).
int InstallService(int argc, char** argv, const char* params, unsigned waitPeriodMs,
                   InstallFrontEnd& frontEnd, const ProxySetting& proxy = ProxySetting());
