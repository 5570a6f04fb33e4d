// Service deployment: putting the service program on the machine and
// labelling what was placed. Its registration with the init system is in
// deployment/init_system.h (the SysV init script in
// deployment/service_manager_sysv.h), the removal of an installation in
// deployment/removal.h.
//
// Every operation reads its paths and names from the installation record
// (state/installation_record.h). External programs are run directly (fork and
// exec with an argument vector, never through a shell) and each run is
// logged with its exit status.
#pragma once

#include <string>

#include "deployment/deploy_progress.h"
#include "deployment/init_system.h"
#include "deployment/selinux_label.h"
#include "state/installation_record.h"

// Downloads the service package into a private folder inside the
// installation folder, unpacks only its program there and renames it into
// the installation folder as a regular 0755 file (installer/
// service_package.h); nothing is written to the working folder and the
// private folder is removed on every road. The installation folder is made
// when missing; an existing one must be a real folder of this user that
// nobody else may write to. False when the download fails (the transport's result
// is logged by name; with a sha256 entry in the parameter block, a package
// with another digest is a failure, "package digest mismatch", and is
// removed unopened), when the package does not unpack, or when its program is missing, not a regular file or
// empty (what was wrong is in the log).
// waitPeriodMs: the transport's wait for data (0: its 30-second default).
// observer (may be null) hears kStepDownload, the bytes as they arrive, and
// kStepUnpack once the package is on disk.
bool DownloadService(InstallationRecord& info);
bool DownloadService(InstallationRecord& info, unsigned waitPeriodMs,
                     DeployObserver* observer = nullptr);
// Labels the placed program, its settings file and the registration file of
// the record's init system (its row's registrationFile) for SELinux (deployment/selinux_label.h):
// nothing where SELinux is off. enforceFile: where the mode is read.
LabelOutcome LabelDeployedService(const InstallationRecord& info,
                                  const char* enforceFile = kSelinuxEnforceFile);
// (Whether the service runs, and its stop, are in deployment/service_stop.h.)

// The pieces of the two requests, for the operations above and their tests.
// "type": "PLUGIN" encrypted under kDefaultPwdW, as upper-case hex.
std::string ServiceTypeValue();
// "check": the MD5 hex of "PLUGIN" + the default password, encrypted under
// kDefaultPwdW, as upper-case hex.
std::string ServiceCheckValue();
// The component script's path on the server: "main/components/linux/default.asp".
extern const char kComponentScript[];
// "<componentUrl>?mod=service&ac=<code>&type=<type>&check=<check>&host=<id>",
// the host id as a signed decimal number. The package download asks the
// stamped server (StampedServer, state/params.h) for it with
// kComponentScript as the component URL.
std::string ServiceDownloadUrl(const char* componentUrl, const char* componentCode,
                               const std::string& type, const std::string& check, int hostId);
