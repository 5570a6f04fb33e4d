// Recording stand-ins for the two operations on the machine beneath the
// removal of an earlier installation (deployment/removal.h,
// RemovalOperations): a GUI test hands RecordingRemovalOperations() to the
// real removal in place of stopping and removing a service. They record each
// call with the fields of the installation record that the real operations
// read, and touch nothing.
#pragma once

#include <string>
#include <vector>

#include "deployment/removal.h"

struct DeployCall {
  std::string operation;  // "StopService" or "UninstallationProcess"
  std::string serviceName;
  std::string scriptName;
  std::string scriptFolder;
  std::string installationFolder;
};

// StopService and UninstallationProcess, recorded.
const RemovalOperations& RecordingRemovalOperations();

// Calls since the last ClearDeployCalls, in order.
const std::vector<DeployCall>& DeployCalls();
void ClearDeployCalls();
