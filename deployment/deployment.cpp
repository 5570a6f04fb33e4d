// Service deployment: download and placement of the service program, the
// init script and its registration, start and stop.
#include "deployment/deployment.h"

#include <dirent.h>
#include <signal.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "deployment/run_command.h"
#include "deployment/service_manager.h"
#include "deployment/service_package.h"
#include "state/params.h"
#include "state/account_texts.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "crypto/md5.h"
#include "protocol/encrypt_data.h"
#include "util/log.h"
#include "util/strings.h"
#include "util/system.h"

namespace {

// The service package type that the download asks for.
const char kPackageType[] = "PLUGIN";

// Makes the installation folder when it is missing. An existing one must be
// a real folder (not a link) of this user that nobody else may write to:
// root's program is placed in it.
bool UsableInstallationFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    Log("Cannot create the installation folder %s (%s)", folder.c_str(), std::strerror(errno));
    return false;
  }
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Log("The installation folder %s is not a folder", folder.c_str());
    return false;
  }
  if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    Log("The installation folder %s belongs to user %u or others may write to it (mode %o): "
        "nothing is placed there", folder.c_str(), static_cast<unsigned>(st.st_uid),
        static_cast<unsigned>(st.st_mode & 07777));
    return false;
  }
  return true;
}

}  // namespace


std::string ServiceTypeValue() { return EncryptTextToHex(kPackageType, kDefaultPwdW); }

std::string ServiceCheckValue() {
  std::string plain = std::string(kPackageType) + kDefaultPwdA;
  char digest[33] = {};
  DigestMD5Hex(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                           digest);
  return EncryptTextToHex(digest, kDefaultPwdW);
}

std::string ServiceDownloadUrl(const char* componentUrl, const char* componentCode,
                               const std::string& type, const std::string& check, int hostId) {
  return std::string(componentUrl ? componentUrl : "") + "?mod=service&ac=" +
         (componentCode ? componentCode : "") + "&type=" + type + "&check=" + check +
         "&host=" + std::to_string(hostId);
}

const char kComponentScript[] = "main/components/linux/default.asp";

bool DownloadService(InstallationRecord& info) { return DownloadService(info, 0); }

namespace {
// Where the package download's progress goes: its observer, which is also
// told the body's share.
struct PackageWatch {
  const HttpClient* download;
  DeployObserver* observer;
};
void ForwardBytes(long received, void* context) {
  const PackageWatch* watch = static_cast<const PackageWatch*>(context);
  watch->observer->BytesReceived(received);
  watch->observer->PackageReceived(static_cast<long>(watch->download->BodyBytes()),
                                   static_cast<long>(watch->download->AnnouncedLength()));
}
}  // namespace

bool DownloadService(InstallationRecord& info, unsigned waitPeriodMs, DeployObserver* observer) {
  const std::string folder = info.installationFolder ? info.installationFolder : "";
  const std::string name = info.serviceName ? info.serviceName : "";
  if (folder.empty() || name.empty()) {
    Log("DownloadService: no installation folder or service name");
    return false;
  }
  // The record's path buffer is bounded; a cut path would name another file.
  const std::string servicePath = info.GetServicePath();
  if (servicePath != folder + "/" + name) {
    Log("DownloadService: the installation folder name is too long (%zu bytes)", folder.size());
    return false;
  }

  if (!UsableInstallationFolder(folder)) return false;

  // The package goes to a private folder inside the installation folder;
  // whatever happens below, that folder goes again.
  std::string privateFolder;
  if (!MakePackageFolder(folder, &privateFolder)) return false;
  const std::string package = privateFolder + "/" + name + ".zip";
  // The component script on the stamped server (the record's component URL
  // names the same), through its proxy and under its pin.
  static const StampedServer kNone;
  const StampedServer& stamped = info.server ? *info.server : kNone;
  const RequestTarget& server = stamped.targets.node;
  const std::string onServer = ServiceDownloadUrl(kComponentScript, info.componentCode,
                                                  ServiceTypeValue(), ServiceCheckValue(),
                                                  static_cast<int>(gethostid()));
  const std::string url = server.Url(onServer);
  if (observer) observer->StepStarted(kStepDownload);
  int rc;
  {
    HttpClient download(waitPeriodMs);
    PackageWatch watch{&download, observer};
    if (observer) download.SetProgressHook(ForwardBytes, &watch);
    // With a digest in the parameter block, only the package that the
    // server published is kept: another is removed before anything unpacks.
    rc = download.DownloadToFile(server, onServer, package.c_str(),
                                 stamped.hasPackageDigest ? stamped.packageDigest : nullptr);
    if (rc == DL_OK && stamped.hasPackageDigest) Log("Service package digest matches the parameter block");
  }
  Log("Service package download from %s: %s", url.c_str(), TransportResultName(rc));
  if (observer) observer->DownloadFinished(rc);
  bool placed = false;
  if (rc == DL_OK) {
    if (observer) observer->StepStarted(kStepUnpack);
    placed = PlaceServiceProgram(package, privateFolder, name, servicePath);
  } else {
    Log("Error: %s", TransportResultText(rc));
  }
  if (!RemoveTree(privateFolder))
    Log("The download folder %s could not be removed whole", privateFolder.c_str());
  if (!placed) Log("The service program did not arrive at %s", servicePath.c_str());
  return placed;
}

LabelOutcome LabelDeployedService(const InstallationRecord& info, const char* enforceFile) {
  const InstallationLayout layout = RecordLayout(info);
  const std::string folder = info.installationFolder ? info.installationFolder : "";
  std::vector<std::string> registration;
  if (const ServiceManager* row = ServiceManagerFor(info.initSystem))
    registration.push_back(row->registrationFile(layout));
  return LabelInstallation(folder, folder + "/" + layout.bundleId, registration, enforceFile);
}
