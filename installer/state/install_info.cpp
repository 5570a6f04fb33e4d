/*
 * Keeps the installer's shared state in the global installInfo and builds its paths from it. Clear
 * empties every text field, and SetServiceNames fills the names, so it must run before
 * GetServicePath or GetScriptPath. Each getter formats into its own member buffer and points the
 * matching sz field at it, so the result holds until the next call.
 */
#include "installer/state/install_info.h"

#include <pwd.h>

#include <cstdio>

#include "util/system.h"

const char kSettingsFolder[] = "/root/KVO";
const char kBundleId[] = "com.kvo.connect.service";

namespace {
const char kServiceName[] = "ZEZiduzude";
}  // namespace

sInstallInfo installInfo;

sInstallInfo::sInstallInfo() {
  m_servicePath[0] = '\0';
  m_scriptPath[0] = '\0';
  Clear();
}

void sInstallInfo::Clear() {
  szInstallerPath = szServiceName = szInstallationFolder = szServicePath = "";
  szComponentCode = szComponentUrl = szScriptName = szScriptFolder = szScriptPath = "";
  bLicenseAccepted = false;
  szLoginUser = szLoginPassword = "";
  szAccName = szAccSurname = szAccCompany = szAccMail = szAccTelephone = "";
  szAccUser = szAccPassword = szAccPasswordConfirm = "";
  szMachineName = "";
  bUseAccountPassword = true;
  szMachinePassword = szMachinePasswordConfirm = "";
  szParamBlock = "";
  szBundleId = "";
}

const char* sInstallInfo::GetServicePath() {
  // snprintf truncates to the buffer; with folder /root/KVO this gives /root/KVO/ZEZiduzude.
  std::snprintf(m_servicePath, sizeof m_servicePath, "%s/%s", szInstallationFolder, szServiceName);
  szServicePath = m_servicePath;
  return szServicePath;
}

const char* sInstallInfo::GetScriptPath() {
  // No separator is added because the folder ends with a slash, giving /etc/init.d/KVOScript.
  std::snprintf(m_scriptPath, sizeof m_scriptPath, "%s%s", szScriptFolder, szScriptName);
  szScriptPath = m_scriptPath;
  return szScriptPath;
}

void sInstallInfo::SetServiceNames(const char* installationFolder) {
  szServiceName = kServiceName;
  szScriptName = "KVOScript";
  szScriptFolder = "/etc/init.d/";
  szInstallationFolder = installationFolder;
}

bool InstallationFolderFor(const char* home, std::string* folder) {
  // A missing or empty home falls back to /root; a relative one is refused, leaving *folder
  // unchanged.
  if (home == nullptr || home[0] == '\0') home = "/root";
  if (home[0] != '/') return false;
  *folder = std::string(home) + "/KVO";
  return true;
}

std::string RootHomeFolder() {
  const struct passwd* pw = getpwuid(0);
  return pw && pw->pw_dir ? std::string(pw->pw_dir) : std::string("/root");
}

bool ExistPreviousVersion() {
  const std::string program = std::string(kSettingsFolder) + "/" + kServiceName;
  // GetScriptPath also rewrites installInfo.szScriptPath.
  return CanOpenForReading(installInfo.GetScriptPath()) || CanOpenForReading(program.c_str());
}

void WhoAmI() { installInfo.szBundleId = kBundleId; }
