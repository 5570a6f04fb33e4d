// The unattended mode's exit statuses: their numbers and names, the
// transport's own statuses, and the installation road's outcome as a status.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/unattended_options.h"
#include "installer/unattended_status.h"
#include "net/download.h"
#include "protocol/request.h"
#include "tests/support/name_table.h"

TEST(TransportFailureStatus, GivesTheSecureConnectionAndDigestTheirOwnStatus) {
  const struct {
    int result;
    UnattendedStatus otherwise;
    UnattendedStatus status;
  } cases[] = {
      {DL_UNTRUSTED, kUaLoginRefused, kUaUntrusted},
      {DL_NO_CA_STORE, kUaRegistrationRefused, kUaUntrusted},
      {DL_TLS_FAILED, kUaDownloadFailed, kUaTlsFailed},
      {DL_DIGEST_MISMATCH, kUaDownloadFailed, kUaDigestMismatch},
      {DL_PROXY_REFUSED, kUaLoginRefused, kUaProxyRefused},
      {DL_PROXY_REFUSED, kUaDownloadFailed, kUaProxyRefused},
      {DL_SERVER_BUSY, kUaDownloadFailed, kUaDownloadFailed},
      {DL_TIMEOUT, kUaLoginRefused, kUaLoginRefused},
      {DL_HTTP_STATUS, kUaDownloadFailed, kUaDownloadFailed},
      {kErrServerMessage, kUaRegistrationRefused, kUaRegistrationRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(c.status, TransportFailureStatus(c.result, c.otherwise));
  }
  // --help lists the new statuses.
  const std::string usage = UnattendedUsage();
  for (const char* text : {"13 the server did not answer", "14 the", "15 no secure", "16 package digest mismatch"})
    EXPECT_NE(std::string::npos, usage.find(text)) << text;
}

// The exit statuses are part of the command's interface: each keeps its
// number and --help lists it under that number; the install log names each
// status with a name of its own, any other value "unknown status".
TEST(UnattendedStatusName, EveryStatusHasItsOwnNameAndOthersTheFallback) {
  const struct {
    int status;
    int number;        // the exit status
    const char* help;  // what --help says after the number (null: not listed)
    const char* name;  // the log name
  } statuses[] = {
      {kUaOk, 0, "installed", "ok"},
      {kUaBadOptions, 2, "bad options", "bad options"},
      {kUaNotRoot, 3, "not root", "not root"},
      {kUaNoServer, 4, "no server address", "no server address"},
      {kUaLicense, 5, "license not accepted", "license not accepted"},
      {kUaPrevious, 6, "earlier installation without --replace",
       "earlier installation without --replace"},
      {kUaLoginRefused, 7, "login refused", "login refused"},
      {kUaRegistrationRefused, 8, "registration refused", "registration refused"},
      {kUaDownloadFailed, 9, "download failed", "download failed"},
      {kUaSettingsFailed, 10, "settings not written", "settings not written"},
      // No longer returned: the installation folder is fixed.
      {kUaBadHome, 11, nullptr, "home folder not absolute"},
      {kUaStartFailed, 12, "service not registered or not started", "service not started"},
      {kUaServerNoAnswer, 13, "the server did not answer", "no answer from the server"},
      {kUaUntrusted, 14, "the server's identity could not be verified",
       "server identity not verified"},
      {kUaTlsFailed, 15, "no secure connection to the server", "no secure connection"},
      {kUaDigestMismatch, 16, "package digest mismatch", "package digest mismatch"},
      {kUaAnotherInstallation, 17, "another installation is running (nothing changed)",
       "another installation running"},
      {kUaProxyRefused, 18, "the proxy could not be reached or refused the request",
       "proxy refused"},
      {kUaNoInitSystem, 19, "no init system that starts services at boot (nothing changed)",
       "no init system"},
      {kUaNothingInstalled, 20, "nothing installed", "nothing installed"},
      {kUaNoticeFailed, 21, "removed but the server could not be told", "server not told"},
      {kUaRemovalIncomplete, 22, "parts could not be removed", "removal incomplete"},
      {kUaReadOnlyPlace, 23, "a place the installation writes is read-only (nothing changed)",
       "read-only place"},
      {kUaLabelFailed, 24, "SELinux enforces and the service could not be labelled (not started)",
       "SELinux label not set"},
  };
  // --help breaks its lines anywhere in the list.
  std::string usage = UnattendedUsage();
  for (char& ch : usage)
    if (ch == '\n') ch = ' ';
  std::vector<dvtest::CodeName> named;
  for (const auto& s : statuses) {
    SCOPED_TRACE(s.number);
    EXPECT_EQ(s.status, s.number);
    if (s.help) {
      const std::string listed = " " + std::to_string(s.number) + " " + s.help;
      EXPECT_NE(std::string::npos, usage.find(listed)) << listed;
    } else {
      EXPECT_EQ(std::string::npos, usage.find(" " + std::to_string(s.number) + " ")) << s.number;
    }
    named.push_back({s.status, s.name});
  }
  std::set<std::string> names;
  dvtest::ExpectOwnNames(UnattendedStatusName, named, &names);
  const char* fallback = "unknown status";
  dvtest::ExpectFallbackNames(UnattendedStatusName,
                              {{-1, fallback},
                               {1, fallback},
                               {kUaLabelFailed + 1, fallback},
                               {255, fallback}},
                              names);
}

namespace {

InstallOutcome Outcome(InstallEnd end, long requestResult = 0, DeployResult deployed = kDeployOk,
                       int packageResult = DL_OK) {
  InstallOutcome outcome;
  outcome.end = end;
  outcome.requestResult = requestResult;
  outcome.deployed = deployed;
  outcome.packageResult = packageResult;
  return outcome;
}

}  // namespace

// Each way the road ends has its status: a failed request or download takes
// its transport's status where it has one of its own; a request no server
// answered is neither refused nor a transport failure.
TEST(UnattendedStatusOf, EachOutcomeHasItsStatus) {
  const struct {
    const char* name;
    InstallOutcome outcome;
    UnattendedStatus status;
  } cases[] = {
      {"installed", Outcome(InstallEnd::kDeploymentRan), kUaOk},
      {"no server address", Outcome(InstallEnd::kNoServer), kUaNoServer},
      {"no init system", Outcome(InstallEnd::kNoInitSystem), kUaNoInitSystem},
      {"earlier installation kept", Outcome(InstallEnd::kEarlierKept), kUaPrevious},
      {"login refused", Outcome(InstallEnd::kLoginFailed, kErrServerMessage), kUaLoginRefused},
      {"login unanswered", Outcome(InstallEnd::kLoginFailed, DL_TIMEOUT), kUaServerNoAnswer},
      {"login, server busy", Outcome(InstallEnd::kLoginFailed, DL_SERVER_BUSY), kUaServerNoAnswer},
      {"login, untrusted", Outcome(InstallEnd::kLoginFailed, DL_UNTRUSTED), kUaUntrusted},
      {"login through a refusing proxy", Outcome(InstallEnd::kLoginFailed, DL_PROXY_REFUSED),
       kUaProxyRefused},
      {"registration refused", Outcome(InstallEnd::kRegistrationFailed, kErrServerMessage),
       kUaRegistrationRefused},
      {"registration unanswered", Outcome(InstallEnd::kRegistrationFailed, DL_TIMEOUT),
       kUaServerNoAnswer},
      {"registration, no secure connection",
       Outcome(InstallEnd::kRegistrationFailed, DL_TLS_FAILED), kUaTlsFailed},
      {"download failed, unwatched",
       Outcome(InstallEnd::kDeploymentRan, 0, kDeployDownloadFailed, DL_OK), kUaDownloadFailed},
      {"download timed out",
       Outcome(InstallEnd::kDeploymentRan, 0, kDeployDownloadFailed, DL_TIMEOUT),
       kUaDownloadFailed},
      {"package digest mismatch",
       Outcome(InstallEnd::kDeploymentRan, 0, kDeployDownloadFailed, DL_DIGEST_MISMATCH),
       kUaDigestMismatch},
      {"settings not written", Outcome(InstallEnd::kDeploymentRan, 0, kDeploySettingsFailed),
       kUaSettingsFailed},
      {"service not started", Outcome(InstallEnd::kDeploymentRan, 0, kDeployStartFailed),
       kUaStartFailed},
      {"read-only place", Outcome(InstallEnd::kReadOnlyPlace), kUaReadOnlyPlace},
      {"SELinux label not set", Outcome(InstallEnd::kDeploymentRan, 0, kDeployLabelFailed),
       kUaLabelFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status, UnattendedStatusOf(c.outcome))
        << UnattendedStatusName(UnattendedStatusOf(c.outcome));
  }
}
