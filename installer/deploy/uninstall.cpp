// Removal of an earlier installation: the notice to the server, then the
// local removal of the service, its init script and its folder.
#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "installer/deploy/deployment.h"
#include "installer/deploy/removal.h"
#include "installer/state/install_info.h"
#include "installer/state/params.h"
#include "installer/deploy/run_command.h"
#include "installer/state/shared_state.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "settings/settings_file.h"
#include "util/log.h"
#include "util/simple_buffer.h"
#include "util/strings.h"

namespace {

// Tells the server that the computer `id` leaves. The answer is not read: a
// server that cannot be reached does not stop the removal.
void SendRemovalNotice(const char* id, unsigned waitPeriodMs) {
  const RequestTarget& server = StampedServer().node;
  if (!server.Valid()) {
    Log("Removal notice not sent: no server address");
    return;
  }
  CSimpleBuffer answer;
  CDownload download(waitPeriodMs);
  int rc = download.DownloadToBuffer(server, RemovalNoticePath(id), &answer);
  Log("Removal notice for computer %s sent to %s: %s", id, server.Describe().c_str(),
      TransportResultName(rc));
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
  char* id = nullptr;
  if (!xRegGetValue(kBundleId, "Key", &id)) xclrstr(&id);
  if (id != nullptr && keptComputerId != nullptr && keptComputerId[0] != '\0' &&
      std::strcmp(id, keptComputerId) == 0)
    // The new registration kept the earlier computer's identifier: the
    // notice would drop the computer of the installation that follows.
    Log("Removal notice not sent: the server kept computer %s for the new registration", id);
  else if (id != nullptr)
    SendRemovalNotice(id, waitPeriodMs);
  else
    Log("Removal notice not sent: the settings file holds no computer key");
  xclrstr(&id);

  StopService(info);
  DeleteServiceScript(info);

  // The stop above bypasses the script, which would have removed the
  // process-id file; a stale one would name an unrelated process later.
  if (unlink(kServicePidFile) == 0)
    Log("Removed %s", kServicePidFile);
  else if (errno != ENOENT)
    Log("Cannot remove %s (%s)", kServicePidFile, std::strerror(errno));

  if (IsRemovableFolder(info.szInstallationFolder))
    // The command text keeps its trailing blank: it is how the install log
    // has always shown this run ("rm -R  /root/KVO"); the words are the same.
    CallSystem("rm -R ", info.szInstallationFolder);
  else
    Log("Installation folder \"%s\" not removed: not an absolute folder",
        info.szInstallationFolder ? info.szInstallationFolder : "");
}
