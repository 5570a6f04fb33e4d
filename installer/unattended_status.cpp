// The unattended mode's exit statuses and the road's outcome as a status.
#include "installer/unattended_status.h"

#include "net/download.h"
#include "protocol/request.h"

const char* UnattendedStatusName(int status) {
  static const struct {
    int status;
    const char* name;
  } kNames[] = {
      {kUaOk, "ok"},
      {kUaBadOptions, "bad options"},
      {kUaNotRoot, "not root"},
      {kUaNoServer, "no server address"},
      {kUaLicense, "license not accepted"},
      {kUaPrevious, "earlier installation without --replace"},
      {kUaLoginRefused, "login refused"},
      {kUaRegistrationRefused, "registration refused"},
      {kUaDownloadFailed, "download failed"},
      {kUaSettingsFailed, "settings not written"},
      {kUaBadHome, "home folder not absolute"},
      {kUaStartFailed, "service not started"},
      {kUaServerNoAnswer, "no answer from the server"},
      {kUaUntrusted, "server identity not verified"},
      {kUaTlsFailed, "no secure connection"},
      {kUaDigestMismatch, "package digest mismatch"},
      {kUaAnotherInstallation, "another installation running"},
      {kUaProxyRefused, "proxy refused"},
      {kUaNoInitSystem, "no init system"},
      {kUaNothingInstalled, "nothing installed"},
      {kUaNoticeFailed, "server not told"},
      {kUaRemovalIncomplete, "removal incomplete"},
      {kUaReadOnlyPlace, "read-only place"},
      {kUaLabelFailed, "SELinux label not set"},
  };
  for (const auto& entry : kNames)
    if (entry.status == status) return entry.name;
  return "unknown status";
}

UnattendedStatus TransportFailureStatus(int result, UnattendedStatus otherwise) {
  switch (result) {
    case DL_UNTRUSTED:
    case DL_NO_CA_STORE:
      return kUaUntrusted;
    case DL_TLS_FAILED:
      return kUaTlsFailed;
    case DL_DIGEST_MISMATCH:
      return kUaDigestMismatch;
    case DL_PROXY_REFUSED:
      return kUaProxyRefused;
    default:
      return otherwise;
  }
}

namespace {

// A failed login or registration: its transport's own status, else no
// answer, else `refused`.
UnattendedStatus AccountRequestStatus(long result, UnattendedStatus refused) {
  const UnattendedStatus status = TransportFailureStatus(static_cast<int>(result), refused);
  if (status == refused && IsNoAnswerCode(static_cast<int32_t>(result))) return kUaServerNoAnswer;
  return status;
}

UnattendedStatus DeploymentStatus(const InstallOutcome& outcome) {
  switch (outcome.deployed) {
    case kDeployOk:
      return kUaOk;
    case kDeployDownloadFailed:
      if (outcome.packageResult != DL_OK)
        return TransportFailureStatus(outcome.packageResult, kUaDownloadFailed);
      return kUaDownloadFailed;
    case kDeploySettingsFailed:
      return kUaSettingsFailed;
    case kDeployLabelFailed:
      return kUaLabelFailed;
    case kDeployStartFailed:
      break;
  }
  return kUaStartFailed;
}

}  // namespace

UnattendedStatus UnattendedStatusOf(const InstallOutcome& outcome) {
  switch (outcome.end) {
    case InstallEnd::kNoServer:
      return kUaNoServer;
    case InstallEnd::kNoInitSystem:
      return kUaNoInitSystem;
    case InstallEnd::kReadOnlyPlace:
      return kUaReadOnlyPlace;
    case InstallEnd::kEarlierKept:
      return kUaPrevious;
    case InstallEnd::kLeftUnregistered:  // the unattended login is never left
    case InstallEnd::kLoginFailed:
      return AccountRequestStatus(outcome.requestResult, kUaLoginRefused);
    case InstallEnd::kRegistrationFailed:
      return AccountRequestStatus(outcome.requestResult, kUaRegistrationRefused);
    case InstallEnd::kDeploymentRan:
      break;
  }
  return DeploymentStatus(outcome);
}
