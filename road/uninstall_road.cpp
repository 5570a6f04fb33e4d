// The standalone removal of DIRoverizo.
#include "road/uninstall_road.h"

#include <sys/stat.h>

#include <string>

#include "deployment/init_system.h"
#include "deployment/removal.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "settings/settings_file.h"
#include "state/installation_record.h"
#include "state/params.h"
#include "state/account_texts.h"
#include "util/log.h"
#include "util/strings.h"

UninstallLogPlace UseUninstallLog() {
  struct stat st;
  if (lstat(kUninstallLogPath, &st) == 0 && !S_ISREG(st.st_mode)) {
    // (A link made after this look is not followed either: the private log
    // opens nothing but a regular file.)
    SetLogName(kStandardLayout.installLogName);
    SetLogFolder(kLogFolder, true);
    Log("The uninstall log %s is %s: it is not written, this removal logs here",
        kUninstallLogPath, S_ISLNK(st.st_mode) ? "a symbolic link" : "not a regular file");
    return UninstallLogPlace::kInstallLog;
  }
  SetLogName(kUninstallLogName);
  SetLogFolder(kUninstallLogFolder, true, LogAccess::kPrivate);
  return UninstallLogPlace::kUninstallLog;
}

RemovalOutcome RemoveThisInstallation(const RoadArguments& arguments) {
  // The stamped server is only the notice's second choice: an installer
  // without one still removes, and shows no alert for it.
  const StampedServer server = ReadStampedServer(arguments.params, arguments.proxy);
  if (!server.hasAddress) Log("No server address in the parameter block");
  // The removal's own record of the installation it removes.
  InstallationRecord record;
  record.SetServiceNames(kSettingsFolder);
  record.bundleId = kBundleId;
  record.server = &server;
  Log("Removing DIRoverizo from %s", kSettingsFolder);
  const RemovalReport report = RemoveInstallation(record, arguments.waitPeriodMs, nullptr);
  RemovalOutcome outcome;
  if (!report.complete) {
    outcome.end = RemovalEnd::kIncomplete;
  } else if (report.noticeTried && report.noticeResult != DL_OK) {
    outcome.end = RemovalEnd::kRemovedServerNotTold;
    outcome.noticeError = TransportResultText(report.noticeResult);
  } else {
    outcome.end = RemovalEnd::kRemoved;
  }
  return outcome;
}

RemovalOutcome RunUninstallRoad(const RoadArguments& arguments, UninstallFrontEnd& frontEnd) {
  RemovalOutcome outcome;  // kNothingInstalled
  if (InstallationPresent()) {
    if (frontEnd.ConfirmRemoval())
      outcome = frontEnd.Remove([arguments] { return RemoveThisInstallation(arguments); });
    else
      outcome.end = RemovalEnd::kCancelled;
  }
  frontEnd.Finished(outcome);
  return outcome;
}
