// The standalone removal of DIRoverizo.
#include "installer/uninstall_road.h"

#include <sys/stat.h>

#include <string>

#include "deployment/init_system.h"
#include "deployment/removal.h"
#include "installer/instance_lock.h"
#include "installer/startup.h"
#include "state/init_vars.h"
#include "state/install_info.h"
#include "state/params.h"
#include "state/shared_state.h"
#include "installer/unattended.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "settings/settings_file.h"
#include "util/log.h"
#include "util/strings.h"

// kUninstallLogPath is kUninstallLogFolder followed by kUninstallLogName, spelled out by hand, so
// a change to one of the three needs the others changed to match.
const char kUninstallLogFolder[] = "/var/log/";
const char kUninstallLogName[] = "diroverizo_uninstall.log";
const char kUninstallLogPath[] = "/var/log/diroverizo_uninstall.log";

namespace {

// lstat does not follow a symbolic link, so a link whose target is gone still counts as present.
bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Same as the unattended front end's ending but with one plain string: a non-ok status gets the
// "diroverizo-setup: " prefix, and the stream's text is also the log's text.
int Finish(FILE* stream, int status, const std::string& text) {
  std::fprintf(stream, "%s%s\n", status == kUaOk ? "" : "diroverizo-setup: ", text.c_str());
  std::fflush(stream);
  Log("Removal ends (status %d, %s): %s", status, UnattendedStatusName(status), text.c_str());
  return status;
}

}  // namespace

// sizeof counts the terminating null, so the widening loop copies all 25 characters of the
// 24-letter name and the copy is terminated.
void UseUninstallLog() {
  char16_t name[sizeof kUninstallLogName];
  for (size_t i = 0; i < sizeof kUninstallLogName; ++i) name[i] = kUninstallLogName[i];
  wcscpy(XLOGGING, name);
  SetLogFolder(kUninstallLogFolder, true);
}

// Any one of three traces is enough: a service registration, the ZEZiduzude file in the settings
// folder, or the settings file itself.
bool InstallationPresent() {
  const std::string folder = kSettingsFolder;
  return AnyServiceRegistration() || PathExists(folder + "/ZEZiduzude") ||
         PathExists(std::string(kSettingsPath));
}

// InitVars runs first, and installInfo is cleared and given its service names before
// RemoveInstallation reads it.
UninstallOutcome RemoveThisInstallation(int argc, char** argv, const char* params,
                                        unsigned waitPeriodMs, std::string* noticeError) {
  InitVars();
  // The stamped server is only the notice's second choice: an installer
  // without one still removes, and shows no alert for it.
  void (*alert)(int, char**, const char*) = pfnShowAlertMessage;
  // The alert hook is nulled only around LoadComInfo, so a missing server address gives a log line
  // instead of an alert; it is restored right after.
  pfnShowAlertMessage = nullptr;
  if (!LoadComInfo(argc, argv, params)) Log("No server address in the parameter block");
  pfnShowAlertMessage = alert;
  installInfo.Clear();
  installInfo.SetServiceNames(kSettingsFolder);
  WhoAmI();
  Log("Removing DIRoverizo from %s", kSettingsFolder);
  const RemovalReport report = RemoveInstallation(installInfo, waitPeriodMs, nullptr);
  // An incomplete removal outranks a failed notice. A notice counts as failed only when it was
  // tried and its result is not DL_OK, so a notice never tried still ends as kRemoved.
  if (!report.complete) return UninstallOutcome::kIncomplete;
  if (report.noticeTried && report.noticeResult != DL_OK) {
    if (noticeError) *noticeError = TransportResultText(report.noticeResult);
    return UninstallOutcome::kRemovedServerNotTold;
  }
  return UninstallOutcome::kRemoved;
}

int RunUnattendedUninstall(int argc, char** argv, const char* params, unsigned waitPeriodMs,
                           FILE* out, FILE* err) {
  Log("Unattended removal started");
  // Order matters: root, then the instance lock, then the presence check, all before "Removing
  // DIRoverizo" is printed, so a run that finds nothing prints no step. Only kLockBusy stops the
  // run here.
  if (!IsRoot()) return Finish(err, kUaNotRoot, "the removal must run as root");
  if (TakeInstanceLock() == kLockBusy)
    return Finish(err, kUaAnotherInstallation,
                  "another installation of DIRoverizo is running: nothing changed");
  if (!InstallationPresent())
    return Finish(err, kUaNothingInstalled, "DIRoverizo is not installed: nothing removed");
  std::fprintf(out, "Removing DIRoverizo\n");
  std::fflush(out);
  std::string noticeError;
  // Each outcome maps to one status, e.g. kRemovedServerNotTold gives 21 on `err` with the
  // transport's text appended; kIncomplete falls through to the final Finish.
  switch (RemoveThisInstallation(argc, argv, params, waitPeriodMs, &noticeError)) {
    case UninstallOutcome::kRemoved:
      return Finish(out, kUaOk, "DIRoverizo removed");
    case UninstallOutcome::kRemovedServerNotTold:
      return Finish(err, kUaNoticeFailed,
                    "DIRoverizo removed, but the server could not be told: " + noticeError);
    case UninstallOutcome::kIncomplete:
      break;
  }
  return Finish(err, kUaRemovalIncomplete, std::string("parts of DIRoverizo could not be removed; see ") +
                                               kUninstallLogPath);
}
