#include "tests/deployment/removal_doubles.h"

namespace {

std::vector<DeployCall> gCalls;

void Record(const char* operation, const sInstallInfo& info) {
  gCalls.push_back({operation, info.szServiceName, info.szScriptName, info.szScriptFolder,
                    info.szInstallationFolder});
}

ServiceStop RecordStopService(sInstallInfo& info) {
  Record("StopService", info);
  return ServiceStop::kNotRunning;
}

void RecordUninstallationProcess(sInstallInfo& info, unsigned, const char*) {
  Record("UninstallationProcess", info);
}

}  // namespace

const RemovalOperations& RecordingRemovalOperations() {
  static const RemovalOperations kRecording = {RecordStopService,
                                                RecordUninstallationProcess};
  return kRecording;
}

const std::vector<DeployCall>& DeployCalls() { return gCalls; }
void ClearDeployCalls() { gCalls.clear(); }
