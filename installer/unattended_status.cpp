// The unattended mode's exit statuses and the road's outcome as a status.
#include "installer/unattended_status.h"

#include <cstring>
#include <utility>

#include "net/download.h"
#include "net/transport_result.h"
#include "protocol/request.h"
#include "util/catalog.h"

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

namespace {

// How a failure of one status is told.
enum class Telling {
  kDirect,          // the requests went straight to the server
  kThroughProxy,    // they went through the proxy
  kUnusableAnswer,  // a refusal status for an answer that the transport
                    // could not use (an error status, too large, malformed)
};

// The messages of the failed account requests. In the texts, {node},
// {central}, {proxy} and {reason} stand for the servers, the proxy
// ("host:port") and the reason: the transport's message, or the server's.
// They are looked up in the user's catalog with their placeholders checked
// (TranslateNamed, util/catalog.h), then filled.
struct AccountFailureRow {
  UnattendedStatus status;
  Telling telling;
  const char* login;
  const char* registration;
};

const AccountFailureRow kAccountFailureTexts[] = {
    {kUaLoginRefused, Telling::kDirect, N_("login refused: {reason}"), nullptr},
    {kUaRegistrationRefused, Telling::kDirect, nullptr, N_("registration refused: {reason}")},
    {kUaLoginRefused, Telling::kUnusableAnswer,
     N_("the DIRoverizo server's answer to the login could not be used: {reason}"), nullptr},
    {kUaRegistrationRefused, Telling::kUnusableAnswer, nullptr,
     N_("the DIRoverizo server's answer to the registration could not be used: {reason}")},
    {kUaServerNoAnswer, Telling::kDirect,
     N_("the DIRoverizo server did not answer the login (node {node}, central node {central}): "
        "{reason}"),
     N_("the DIRoverizo server did not answer the registration (node {node}, central node "
        "{central}): {reason}")},
    {kUaServerNoAnswer, Telling::kThroughProxy,
     N_("the DIRoverizo server did not answer the login through the proxy {proxy} (node {node}, "
        "central node {central}): {reason}"),
     N_("the DIRoverizo server did not answer the registration through the proxy {proxy} (node "
        "{node}, central node {central}): {reason}")},
    // The reason tells an identity that could not be verified (14) from a
    // connection that could not be secured (15).
    {kUaUntrusted, Telling::kDirect,
     N_("the login was not sent to the DIRoverizo server (node {node}): {reason}"),
     N_("the registration was not sent to the DIRoverizo server (node {node}): {reason}")},
    {kUaTlsFailed, Telling::kDirect,
     N_("the login was not sent to the DIRoverizo server (node {node}): {reason}"),
     N_("the registration was not sent to the DIRoverizo server (node {node}): {reason}")},
    {kUaProxyRefused, Telling::kThroughProxy,
     N_("the login did not get through the proxy {proxy}: {reason}"),
     N_("the registration did not get through the proxy {proxy}: {reason}")},
};

// The messages when no row fits (a status that no account request ends
// with): one sentence for each request, so that a translation never has to
// fit the request's name into a sentence of its own.
const AccountFailureRow kAccountFailureFallback = {
    kUaOk, Telling::kDirect, N_("the login failed: {reason}"),
    N_("the registration failed: {reason}")};

Telling TellingOf(const AccountFailure& f) {
  switch (f.status) {
    case kUaLoginRefused:
    case kUaRegistrationRefused:
      return f.requestResult > 0 ? Telling::kUnusableAnswer : Telling::kDirect;
    case kUaServerNoAnswer:
    case kUaProxyRefused:
      return f.proxy.empty() ? Telling::kDirect : Telling::kThroughProxy;
    default:
      return Telling::kDirect;
  }
}

const char* TextFor(const AccountFailure& f) {
  const Telling telling = TellingOf(f);
  // The exact row first, then the status told directly.
  for (const Telling wanted : {telling, Telling::kDirect})
    for (const auto& row : kAccountFailureTexts) {
      if (row.status != f.status || row.telling != wanted) continue;
      const char* text = f.request == AccountRequestKind::kLogin ? row.login : row.registration;
      if (text != nullptr) return text;
    }
  return f.request == AccountRequestKind::kLogin ? kAccountFailureFallback.login
                                                 : kAccountFailureFallback.registration;
}

std::string Reason(const AccountFailure& f, Language language) {
  if (f.requestResult > 0) return TransportResultText(static_cast<int>(f.requestResult));
  return f.serverMessage.empty() ? Translate(language, N_("(no message from the server)"))
                                 : f.serverMessage;
}

// `text` with its placeholders filled (a translation has the English
// text's placeholders: TranslateNamed).
std::string Filled(const char* text, const AccountFailure& f, Language language) {
  const std::pair<const char*, std::string> values[] = {
      {"{node}", f.node},
      {"{central}", f.centralNode},
      {"{proxy}", f.proxy.empty() ? std::string("(none)") : f.proxy},
      {"{reason}", Reason(f, language)},
  };
  std::string out;
  for (const char* p = text; *p != '\0';) {
    bool replaced = false;
    for (const auto& value : values) {
      const size_t len = std::strlen(value.first);
      if (std::strncmp(p, value.first, len) == 0) {
        out += value.second;
        p += len;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += *p++;
  }
  return out;
}

}  // namespace

std::string AccountFailureText(const AccountFailure& failure, Language language) {
  return Filled(TranslateNamed(language, TextFor(failure)), failure, language);
}
