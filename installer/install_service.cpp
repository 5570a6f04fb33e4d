// The installation road once the process runs as root.
#include "installer/install_service.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/wizard.h"
#include "installer/deployment.h"
#include "installer/init_vars.h"
#include "installer/install_info.h"
#include "installer/params.h"
#include "installer/shared_state.h"
#include "installer/startup.h"
#include "settings/settings_file.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

const char kBundleId[] = "com.kvo.connect.service";
const char kSettingsFolder[] = "/root/KVO";

// Storage behind the record's composed texts; lives until the process ends.
std::string gInstallerPath;
std::string gInstallationFolder;
std::string gComponentUrl;
std::string gSettingsPath;

void SetFixedFields(const char* params) {
  installInfo.szParamBlock = params ? params : "";
  installInfo.szInstallerPath = gInstallerPath.c_str();
  installInfo.szServiceName = "ZEZiduzude";
  installInfo.szScriptName = "KVOScript";
  installInfo.szScriptFolder = "/etc/init.d/";
  installInfo.szComponentCode = "44047";
  installInfo.szInstallationFolder = gInstallationFolder.c_str();
}

void SetComponentUrl() {
  gComponentUrl = std::string("http://") + (szNode ? szNode : "") +
                  "/main/components/linux/default.asp";
  installInfo.szComponentUrl = gComponentUrl.c_str();
}

}  // namespace

bool InstallationFolderFor(const char* home, std::string* folder) {
  if (home == nullptr || home[0] == '\0') home = "/root";
  if (home[0] != '/') return false;
  *folder = std::string(home) + "/KVO";
  return true;
}

int InstallService(int argc, char** argv, const char* params) {
  return InstallService(argc, argv, params, 0);
}

int InstallService(int argc, char** argv, const char* params, unsigned waitPeriodMs) {
  // 1. The fixed fields of the record.
  gInstallerPath = (argc > 0 && argv && argv[0]) ? argv[0] : "";
  const char* home = std::getenv("HOME");
  if (!InstallationFolderFor(home, &gInstallationFolder)) {
    std::printf("HOME (%s) is not an absolute path: nothing installed\n", home);
    std::fflush(stdout);
    Log("HOME \"%s\" is not an absolute path: nothing installed", home);
    return 1;
  }
  SetFixedFields(params);

  // 2.-4. Initial values and the parameter block.
  InitVars();
  if (!LoadComInfo(argc, argv, params)) {
    Log("No server address in the parameter block");
    return 1;
  }
  xstrlcpy(szPad, "0");

  // 5.-6. The component script's address and the service identifier.
  SetComponentUrl();
  WhoAmI();

  // 7. The wizard.
  int code = LaunchAPI(argc, argv, params, installInfo.szInstallationFolder);
  if (code == 0) {
    Log("The wizard was left without finishing: nothing installed");
    return 1;
  }
  Log("The wizard finished (code %d): installing into %s", code, gInstallationFolder.c_str());

  // 8. The wizard cleared the record: set the fixed fields again.
  SetFixedFields(params);
  SetComponentUrl();

  // 9. Download, unpack and place the service.
  if (!DownloadService(installInfo, waitPeriodMs)) {
    std::printf("Error!\n");
    std::fflush(stdout);
    Log("Error:%s", "Service download failed");
    return 0;
  }

  // 10.-11. The settings file.
  installInfo.szBundleId = kBundleId;
  gSettingsPath = std::string(kSettingsFolder) + "/" + installInfo.szBundleId;
  if (!xRegCreateDoc(gSettingsPath.c_str())) {
    Log("Error:%s", "Creation XML File Fail");
    return 1;
  }
  Log("Settings file %s written", gSettingsPath.c_str());

  // 12. The init script, its registration and the start.
  CreateServiceScript(installInfo);
  StartService(installInfo);
  Log("Installation finished");
  return 1;
}
