/*
 * Both recording operations append to one vector at file scope. DeployCalls returns it by
 * reference and ClearDeployCalls empties it. The StopService double always reports that the
 * service is not running.
 */
#include "tests/deployment/removal_doubles.h"

namespace {

std::vector<DeployCall> gCalls;

void Record(const char* operation, const InstallationRecord& info) {
  gCalls.push_back({operation, info.serviceName, info.scriptName, info.scriptFolder,
                    info.installationFolder});
}

ServiceStop RecordStopService(InstallationRecord& info) {
  Record("StopService", info);
  return ServiceStop::kNotRunning;
}

void RecordUninstallationProcess(InstallationRecord& info, unsigned, const char*) {
  Record("UninstallationProcess", info);
}

}  // namespace

const RemovalOperations& RecordingRemovalOperations() {
  // This is built on the first call only, so every caller gets the same table of the two recording
  // functions.
  static const RemovalOperations kRecording = {RecordStopService,
                                                RecordUninstallationProcess};
  return kRecording;
}

const std::vector<DeployCall>& DeployCalls() { return gCalls; }
void ClearDeployCalls() { gCalls.clear(); }
