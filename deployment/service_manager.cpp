// The table of service managers, the machine's facts they are handed, and
// the helpers the rows share.
#include "deployment/service_manager.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "deployment/run_command.h"
#include "deployment/service_package.h"
#include "util/log.h"
#include "util/system.h"

// The rows, each defined in the file of its init system.
extern const ServiceManager kSystemdManager;
extern const ServiceManager kOpenRcManager;
extern const ServiceManager kSysvUpdateRcDManager;
extern const ServiceManager kSysvChkconfigManager;

namespace {

// One row per init system, in the order the detection asks them.
constexpr const ServiceManager* kServiceManagerRows[] = {
    &kSystemdManager,
    &kOpenRcManager,
    &kSysvUpdateRcDManager,
    &kSysvChkconfigManager,
};

}  // namespace

ServiceManagerTable ServiceManagers() {
  return {kServiceManagerRows, sizeof kServiceManagerRows / sizeof kServiceManagerRows[0]};
}

const ServiceManager* ServiceManagerFor(InitSystem system) {
  for (const ServiceManager* row : ServiceManagers())
    if (row->system == system) return row;
  return nullptr;
}

const char* InitSystemName(InitSystem system) {
  const ServiceManager* row = ServiceManagerFor(system);
  return row ? row->logName : "none";
}

MachineFacts ReadMachineFacts() {
  MachineFacts facts;
  facts.sysvTool =
      CanOpenForReading(kDebianVersionFile) ? SysvTool::kUpdateRcD : SysvTool::kChkconfig;
  return facts;
}

bool IsDebian() { return ReadMachineFacts().sysvTool == SysvTool::kUpdateRcD; }

InstallationLayout RecordLayout(const InstallationRecord& info) {
  InstallationLayout layout = info.layout ? *info.layout : kStandardLayout;
  if (info.installationFolder && info.installationFolder[0])
    layout.installationFolder = info.installationFolder;
  return layout;
}

bool RunInitTool(const std::vector<std::string>& argv) {
  return ExitedWithZero(RunCommand(argv, JoinWords(argv), "/", /*quiet=*/true));
}

bool RemoveRegistrationFile(const char* path) {
  if (unlink(path) == 0) {
    Log("Removed %s", path);
    SyncFolderOf(path);
    return true;
  }
  if (errno == ENOENT) return true;
  Log("Cannot remove %s (%s)", path, std::strerror(errno));
  return false;
}

bool PathPresent(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

bool FolderPresent(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
