// The service's registration with the init system in charge.
#include "deployment/init_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "deployment/deployment.h"
#include "deployment/run_command.h"
#include "deployment/service_package.h"
#include "deployment/service_stop.h"
#include "util/clock.h"
#include "util/log.h"

const char kSystemdUnitName[] = "diroverizo.service";
const char kOpenRcServiceName[] = "diroverizo";

// Started as root from the installation folder with the settings it reads
// there, once the network is up; started again when it fails. Its process id
// goes to the same file the SysV and OpenRC scripts keep, once it runs, and
// the file goes when it has stopped.
const char kSystemdUnitText[] =
    "[Unit]\n"
    "Description=DIRoverizo remote-access service\n"
    "Wants=network-online.target\n"
    "After=network-online.target\n"
    "\n"
    "[Service]\n"
    "Type=exec\n"
    "ExecStart=/root/KVO/ZEZiduzude\n"
    "WorkingDirectory=/root/KVO\n"
    "Restart=on-failure\n"
    "RestartSec=5\n"
    "ExecStartPost=/bin/sh -c 'echo $MAINPID > /var/run/ZEZiduzude.pid'\n"
    "ExecStopPost=/bin/rm -f /var/run/ZEZiduzude.pid\n"
    "\n"
    "[Install]\n"
    "WantedBy=multi-user.target\n";

// The service in the background under start-stop-daemon, its process id in
// the same file the SysV script uses; after the network where one is.
const char kOpenRcScriptText[] =
    "#!/sbin/openrc-run\n"
    "# DIRoverizo remote-access service, written by diroverizo-setup.\n"
    "\n"
    "description=\"DIRoverizo remote-access service\"\n"
    "command=\"/root/KVO/ZEZiduzude\"\n"
    "command_background=\"yes\"\n"
    "pidfile=\"/var/run/ZEZiduzude.pid\"\n"
    "directory=\"/root/KVO\"\n"
    "\n"
    "depend() {\n"
    "\tuse net\n"
    "\tafter net networking firewall\n"
    "}\n";

namespace {

const char kSystemdRunFolder[] = "/run/systemd/system";
const char kOpenRcRunFolder[] = "/run/openrc";
const char kSysvScriptName[] = "KVOScript";

bool IsFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// Runs a tool of the init system (output kept out of the installer's own);
// true for exit status 0.
bool RunTool(const std::vector<std::string>& argv) {
  return ExitedWithZero(RunCommand(argv, JoinWords(argv), "/", /*quiet=*/true));
}

bool RemoveFile(const char* path) {
  if (unlink(path) == 0) {
    Log("Removed %s", path);
    SyncFolderOf(path);
    return true;
  }
  if (errno == ENOENT) return true;
  Log("Cannot remove %s (%s)", path, std::strerror(errno));
  return false;
}

bool RegisterSystemdUnit() {
  if (!WriteFileAtomically(kSystemdUnitPath, kSystemdUnitText, 0644)) return false;
  if (RunTool({"systemctl", "daemon-reload"}) && RunTool({"systemctl", "enable", kSystemdUnitName}))
    return true;
  Log("Error: the unit %s could not be registered with systemd; removing it", kSystemdUnitName);
  RunTool({"systemctl", "disable", kSystemdUnitName});
  RemoveFile(kSystemdUnitPath);
  RunTool({"systemctl", "daemon-reload"});
  return false;
}

bool RegisterOpenRcScript() {
  if (!WriteFileAtomically(kOpenRcScriptPath, kOpenRcScriptText, 0755)) return false;
  if (RunTool({"rc-update", "add", kOpenRcServiceName, "default"})) return true;
  Log("Error: the service %s could not be added to OpenRC's default run level; removing it",
      kOpenRcServiceName);
  RunTool({"rc-update", "del", kOpenRcServiceName, "default"});
  RemoveFile(kOpenRcScriptPath);
  return false;
}

// Run-level links of the SysV script by name: "rcN.d/[SK]NNKVOScript".
bool IsRunLevelLinkOf(const char* entry, const char* script) {
  return (entry[0] == 'S' || entry[0] == 'K') && entry[1] >= '0' && entry[1] <= '9' &&
         entry[2] >= '0' && entry[2] <= '9' && std::strcmp(entry + 3, script) == 0;
}

}  // namespace

std::vector<std::string> SysvRunLevelLinks() {
  std::vector<std::string> links;
  for (char level : std::string("0123456S")) {
    const std::string folder = std::string("rc") + level + ".d";
    DIR* dir = opendir(("/etc/" + folder).c_str());
    if (!dir) continue;
    while (struct dirent* e = readdir(dir))
      if (IsRunLevelLinkOf(e->d_name, kSysvScriptName)) links.push_back(folder + "/" + e->d_name);
    closedir(dir);
  }
  return links;
}

InitSystem DetectInitSystem() {
  InitSystem found = InitSystem::kNone;
  if (IsFolder(kSystemdRunFolder)) {
    if (!FindProgram("systemctl").empty())
      found = InitSystem::kSystemd;
    else
      Log("%s exists, but systemctl is not found", kSystemdRunFolder);
  } else if (IsFolder(kOpenRcRunFolder) || !FindProgram("rc-service").empty()) {
    if (!FindProgram("rc-service").empty() && !FindProgram("rc-update").empty())
      found = InitSystem::kOpenRc;
    else
      Log("OpenRC runs, but rc-service or rc-update is not found");
  } else if (IsDebian()) {
    if (!FindProgram("update-rc.d").empty())
      found = InitSystem::kUpdateRcD;
    else
      Log("SysV init on the Debian family, but update-rc.d is not found");
  } else if (!FindProgram("chkconfig").empty()) {
    found = InitSystem::kChkconfig;
  } else {
    Log("Neither systemd nor OpenRC runs, and chkconfig is not found");
  }
  Log("Init system: %s", InitSystemName(found));
  return found;
}

bool RegisterService(InitSystem system, sInstallInfo& info) {
  switch (system) {
    case InitSystem::kSystemd:
      return RegisterSystemdUnit();
    case InitSystem::kOpenRc:
      return RegisterOpenRcScript();
    case InitSystem::kUpdateRcD:
    case InitSystem::kChkconfig:
      return CreateServiceScript(info);
    case InitSystem::kNone:
      break;
  }
  Log("Error: no init system to register the service with");
  return false;
}

bool RegisteredServiceRunning(InitSystem system) {
  switch (system) {
    case InitSystem::kSystemd:
      return RunTool({"systemctl", "is-active", "--quiet", kSystemdUnitName});
    case InitSystem::kOpenRc:
      return RunTool({"rc-service", kOpenRcServiceName, "status"});
    case InitSystem::kUpdateRcD:
    case InitSystem::kChkconfig:
      return ServiceRunning();
    case InitSystem::kNone:
      break;
  }
  return false;
}

bool StartRegisteredService(InitSystem system, sInstallInfo& info, unsigned settleMs) {
  if (settleMs == 0) settleMs = 10000;
  switch (system) {
    case InitSystem::kSystemd:
      if (!RunTool({"systemctl", "start", kSystemdUnitName})) return false;
      break;
    case InitSystem::kOpenRc:
      if (!RunTool({"rc-service", kOpenRcServiceName, "start"})) return false;
      break;
    case InitSystem::kUpdateRcD:
    case InitSystem::kChkconfig:
      StartService(info);
      break;
    case InitSystem::kNone:
      return false;
  }
  const unsigned kPollMs = 100;
  for (unsigned waited = 0;; waited += kPollMs) {
    if (RegisteredServiceRunning(system)) {
      Log("The service runs (%s)", InitSystemName(system));
      return true;
    }
    if (waited >= settleMs) break;
    SleepMs(kPollMs);
  }
  Log("Error: %s does not report the service as running after %u ms", InitSystemName(system),
      settleMs);
  return false;
}

bool AnyServiceRegistration() {
  return Exists(kSystemdUnitPath) || Exists(kOpenRcScriptPath) || Exists(kFixedScriptPath);
}

bool RemoveServiceRegistrations() {
  if (Exists(kSystemdUnitPath)) {
    const bool tool = !FindProgram("systemctl").empty();
    if (tool) {
      RunTool({"systemctl", "stop", kSystemdUnitName});
      RunTool({"systemctl", "disable", kSystemdUnitName});
    }
    RemoveFile(kSystemdUnitPath);
    if (tool) RunTool({"systemctl", "daemon-reload"});
  }
  if (Exists(kOpenRcScriptPath)) {
    if (!FindProgram("rc-service").empty()) RunTool({"rc-service", kOpenRcServiceName, "stop"});
    if (!FindProgram("rc-update").empty())
      RunTool({"rc-update", "del", kOpenRcServiceName, "default"});
    RemoveFile(kOpenRcScriptPath);
  }
  // The SysV script, also of an installation made before the other init
  // systems were known: stopped by its own "stop", then unregistered.
  if (Exists(kFixedScriptPath)) {
    RunTool({kFixedScriptPath, "stop"});
    sInstallInfo names;
    names.SetServiceNames(kSettingsFolder);
    DeleteServiceScript(names);
  }
  // Links the tools left (or that were made by hand) go too.
  for (const std::string& link : SysvRunLevelLinks()) RemoveFile(("/etc/" + link).c_str());
  return !AnyServiceRegistration() && SysvRunLevelLinks().empty();
}
