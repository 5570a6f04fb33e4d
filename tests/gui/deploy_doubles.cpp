/*
 * Stands in for StopService and UninstallationProcess: each call appends its operation name and
 * four installation-record fields to a file-local list, which DeployCalls exposes and
 * ClearDeployCalls empties.
 */
#include "deploy_doubles.h"

#include "installer/deploy/deployment.h"
#include "installer/deploy/removal.h"

namespace {

std::vector<DeployCall> gCalls;

void Record(const char* operation, const sInstallInfo& info) {
  gCalls.push_back({operation, info.szServiceName, info.szScriptName, info.szScriptFolder,
                    info.szInstallationFolder});
}

}  // namespace

const std::vector<DeployCall>& DeployCalls() { return gCalls; }
void ClearDeployCalls() { gCalls.clear(); }

int StopService(sInstallInfo& info) {
  Record("StopService", info);
  // Returns 0 whatever the record holds.
  return 0;
}

void UninstallationProcess(sInstallInfo& info, unsigned, const char*) {
  Record("UninstallationProcess", info);
}
