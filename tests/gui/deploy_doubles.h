// Test doubles of the two removal operations beneath the wizard's removal
// (installer/deploy/deployment.h): the GUI tests link the real
// RemoveEarlierInstallation (installer/deploy/removal.cpp) over these. They record
// each call with the fields of the installation record that the real
// operations read, and touch nothing.
#pragma once

#include <string>
#include <vector>

struct DeployCall {
  std::string operation;  // "StopService" or "UninstallationProcess"
  std::string serviceName;
  std::string scriptName;
  std::string scriptFolder;
  std::string installationFolder;
};

// Calls since the last ClearDeployCalls, in order.
const std::vector<DeployCall>& DeployCalls();
void ClearDeployCalls();
