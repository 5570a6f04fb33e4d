// The service under OpenRC: the openrc-run script kOpenRcScriptText at the
// layout's openRcScriptPath (0755), "rc-update add diroverizo default",
// "rc-service diroverizo start"; running when "rc-service diroverizo status"
// exits with 0.
#include <string>
#include <vector>

#include "deployment/init_system.h"
#include "deployment/run_command.h"
#include "deployment/service_manager.h"
#include "deployment/service_package.h"
#include "util/fixed_text.h"
#include "util/installation_layout.h"
#include "util/log.h"

namespace {

namespace names = installation_names;

// The service in the background under start-stop-daemon, its process id in
// the same file the SysV script uses; after the network where one is.
constexpr auto kScriptText = Join(
    Text("#!/sbin/openrc-run\n"
         "# DIRoverizo remote-access service, written by diroverizo-setup.\n"
         "\n"
         "description=\"DIRoverizo remote-access service\"\n"
         "command=\""),
    names::kProgramPath,
    Text("\"\n"
         "command_background=\"yes\"\n"
         "pidfile=\""),
    names::kPidFile, Text("\"\ndirectory=\""), names::kFolder,
    Text("\"\n"
         "\n"
         "depend() {\n"
         "\tuse net\n"
         "\tafter net networking firewall\n"
         "}\n"));

// rc-update's link to the default run level.
const char kDefaultRunLevel[] = "/etc/runlevels/default";

Detection Detect(const MachineFacts&) {
  const bool service = !FindProgram("rc-service").empty();
  if (!FolderPresent("/run/openrc") && !service) return Detection::kAbsent;
  if (service && !FindProgram("rc-update").empty()) return Detection::kInCharge;
  Log("OpenRC runs, but rc-service or rc-update is not found");
  return Detection::kInChargeNoTool;
}

const char* ScriptPath(const InstallationLayout& layout) { return layout.openRcScriptPath; }

std::vector<std::string> Files(const InstallationLayout& layout) {
  if (!PathPresent(layout.openRcScriptPath)) return {};
  return {layout.openRcScriptPath};
}

std::vector<std::string> FoldersWritten(const InstallationLayout& layout) {
  const std::string script = layout.openRcScriptPath;
  std::vector<std::string> folders = {script.substr(0, script.rfind('/'))};
  if (FolderPresent(kDefaultRunLevel)) folders.push_back(kDefaultRunLevel);
  return folders;
}

bool Register(const InstallationLayout& layout) {
  const char* service = layout.openRcServiceName;
  if (!WriteFileAtomically(layout.openRcScriptPath, kOpenRcScriptText, 0755)) return false;
  if (RunInitTool({"rc-update", "add", service, "default"})) return true;
  Log("Error: the service %s could not be added to OpenRC's default run level; removing it",
      service);
  RunInitTool({"rc-update", "del", service, "default"});
  RemoveRegistrationFile(layout.openRcScriptPath);
  return false;
}

bool Start(const InstallationLayout& layout) {
  return RunInitTool({"rc-service", layout.openRcServiceName, "start"});
}

bool IsRunning(const InstallationLayout& layout) {
  return RunInitTool({"rc-service", layout.openRcServiceName, "status"});
}

void Stop(const InstallationLayout& layout) {
  if (!FindProgram("rc-service").empty())
    RunInitTool({"rc-service", layout.openRcServiceName, "stop"});
}

void Remove(const InstallationLayout& layout, const MachineFacts&) {
  if (!PathPresent(layout.openRcScriptPath)) return;
  Stop(layout);
  if (!FindProgram("rc-update").empty())
    RunInitTool({"rc-update", "del", layout.openRcServiceName, "default"});
  RemoveRegistrationFile(layout.openRcScriptPath);
}

}  // namespace

const char* const kOpenRcScriptText = kScriptText.chars;

extern const ServiceManager kOpenRcManager = {
    InitSystem::kOpenRc, "OpenRC", "OpenRC", Detect, ScriptPath, Files, FoldersWritten, Register, Start,
    IsRunning, Stop, Remove};
