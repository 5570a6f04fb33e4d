#include "state/installation_record.h"

#include <cstdio>


InstallationRecord::InstallationRecord() {
  m_servicePath[0] = '\0';
  m_scriptPath[0] = '\0';
  Clear();
}

void InstallationRecord::Clear() {
  installerPath = serviceName = installationFolder = servicePath = "";
  componentCode = componentUrl = scriptName = scriptFolder = scriptPath = "";
  paramBlock = "";
  bundleId = "";
  initSystem = InitSystem::kNone;
  server = nullptr;
  layout = &kStandardLayout;
}

const char* InstallationRecord::GetServicePath() {
  std::snprintf(m_servicePath, sizeof m_servicePath, "%s/%s", installationFolder, serviceName);
  servicePath = m_servicePath;
  return servicePath;
}

const char* InstallationRecord::GetScriptPath() {
  std::snprintf(m_scriptPath, sizeof m_scriptPath, "%s%s", scriptFolder, scriptName);
  scriptPath = m_scriptPath;
  return scriptPath;
}

void InstallationRecord::SetServiceNames(const char* installationFolder,
                                         const InstallationLayout& layout) {
  this->layout = &layout;
  serviceName = layout.programName;
  scriptName = layout.sysvScriptName;
  scriptFolder = layout.initScriptFolder;
  this->installationFolder = installationFolder;
}
