// Removal of an earlier installation: the notice to the server, then the
// local removal of the service, its init script and its folder.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "installer/deploy/deployment.h"
#include "installer/deploy/init_system.h"
#include "installer/deploy/removal.h"
#include "installer/state/install_info.h"
#include "installer/deploy/run_command.h"
#include "installer/state/shared_state.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "settings/settings_file.h"
#include "util/log.h"
#include "util/simple_buffer.h"
#include "util/strings.h"

namespace {

// Tells the server `node` that the computer `id` leaves; the transport's
// result. The answer is not read: a server that cannot be reached does not
// stop the removal.
int SendRemovalNotice(const std::string& node, const char* id, unsigned waitPeriodMs) {
  const std::string url = RemovalNoticeUrl(node.c_str(), id, bNodeHttps);
  CSimpleBuffer answer;
  CDownload download(waitPeriodMs);
  int rc = download.DownloadToBuffer(url.c_str(), &answer);
  Log("Removal notice for computer %s sent to %s: %s", id, node.c_str(), TransportResultName(rc));
  return rc;
}

// The server the installation was registered with: the settings file's
// "Host", else the one stamped into this installer.
std::string NoticeServer() {
  char* host = nullptr;
  std::string node;
  if (xRegGetValue(kBundleId, "Host", &host) && host != nullptr) node = host;
  xclrstr(&host);
  if (node.empty() && szNode != nullptr) node = szNode;
  return node;
}

// "rm -R" is only ever given an absolute folder other than "/".
bool IsRemovableFolder(const char* folder) {
  if (folder == nullptr || folder[0] != '/') return false;
  for (const char* p = folder; *p; ++p)
    if (*p != '/') return true;
  return false;
}

}  // namespace

void UninstallationProcess(sInstallInfo& info) { UninstallationProcess(info, 0); }

void UninstallationProcess(sInstallInfo& info, unsigned waitPeriodMs) {
  UninstallationProcess(info, waitPeriodMs, nullptr);
}

void UninstallationProcess(sInstallInfo& info, unsigned waitPeriodMs, const char* keptComputerId) {
  RemoveInstallation(info, waitPeriodMs, keptComputerId);
}

RemovalReport RemoveInstallation(sInstallInfo& info, unsigned waitPeriodMs,
                                 const char* keptComputerId) {
  RemovalReport report;
  char* id = nullptr;
  if (!xRegGetValue(kBundleId, "Key", &id)) xclrstr(&id);
  if (id != nullptr && keptComputerId != nullptr && keptComputerId[0] != '\0' &&
      std::strcmp(id, keptComputerId) == 0) {
    // The new registration kept the earlier computer's identifier: the
    // notice would drop the computer of the installation that follows.
    Log("Removal notice not sent: the server kept computer %s for the new registration", id);
  } else if (id != nullptr) {
    report.computerId = id;
    const std::string node = NoticeServer();
    report.noticeTried = true;
    if (node.empty()) {
      Log("Removal notice not sent: no server address");
      report.noticeResult = DL_NOCONNECT;
    } else {
      report.noticeResult = SendRemovalNotice(node, id, waitPeriodMs);
    }
  } else {
    Log("Removal notice not sent: the settings file holds no computer key");
  }
  xclrstr(&id);

  // Through the init systems that registered it, then whatever still runs;
  // the removal ends once the service has.
  RemoveServiceRegistrations();
  StopService(info);
  const bool ended = WaitServiceProcessesGone(5000);

  // The stops above may bypass the script, which would have removed the
  // process-id file; a stale one would name an unrelated process later.
  if (unlink(kServicePidFile) == 0)
    Log("Removed %s", kServicePidFile);
  else if (errno != ENOENT)
    Log("Cannot remove %s (%s)", kServicePidFile, std::strerror(errno));

  bool folderGone = true;
  struct stat folderStat;
  if (IsRemovableFolder(info.szInstallationFolder) &&
      lstat(info.szInstallationFolder, &folderStat) != 0 && errno == ENOENT) {
    Log("Installation folder %s: not there", info.szInstallationFolder);
  } else if (IsRemovableFolder(info.szInstallationFolder)) {
    // The command text keeps its trailing blank: it is how the install log
    // has always shown this run ("rm -R  /root/KVO"); the words are the same.
    const int removed = CallSystem("rm -R ", info.szInstallationFolder);
    // (An install log kept in the folder may make its own folder again for
    // the lines that follow: the program and its settings must be gone.)
    const std::string folder = info.szInstallationFolder;
    struct stat st;
    folderGone = ExitedWithZero(removed) &&
                 lstat((folder + "/" + (info.szServiceName ? info.szServiceName : "")).c_str(), &st) != 0 &&
                 lstat((folder + "/" + kBundleId).c_str(), &st) != 0;
  } else {
    Log("Installation folder \"%s\" not removed: not an absolute folder",
        info.szInstallationFolder ? info.szInstallationFolder : "");
  }
  report.complete =
      ended && folderGone && !AnyServiceRegistration() && SysvRunLevelLinks().empty();
  if (!report.complete) Log("Error: the removal left parts of the installation behind");
  return report;
}
