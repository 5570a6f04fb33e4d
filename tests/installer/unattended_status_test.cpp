// The unattended mode's exit statuses: their numbers and names, the
// transport's own statuses, and the installation road's outcome as a status.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/unattended_options.h"
#include "installer/unattended_status.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "protocol/request.h"
#include "tests/support/name_table.h"

// Each row gives a transport result, the status the caller would use otherwise, and the status
// expected. In these rows the untrusted, missing CA store, TLS, digest and proxy results take a
// status of their own. A busy server, a timeout, an HTTP status and a server message keep the
// fallback, so DL_TIMEOUT with kUaLoginRefused stays kUaLoginRefused.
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
    // The raw transport result tags any failure. The proxy result appears twice with different
    // fallbacks, and both rows must give kUaProxyRefused.
    SCOPED_TRACE(c.result);
    EXPECT_EQ(c.status, TransportFailureStatus(c.result, c.otherwise));
  }
  // --help lists the new statuses.
  const std::string usage = UnattendedUsage();
  // Each fragment is the start of a --help entry for statuses 13 to 16. A fragment such as "14
  // the" only checks that 14 is listed before a text starting with "the".
  for (const char* text : {"13 the server did not answer", "14 the", "15 no secure", "16 package digest mismatch"})
    EXPECT_NE(std::string::npos, usage.find(text)) << text;
}

// The exit statuses are part of the command's interface: each keeps its
// number and --help lists it under that number; the install log names each
// status with a name of its own, any other value "unknown status".
TEST(UnattendedStatusName, EveryStatusHasItsOwnNameAndOthersTheFallback) {
  // Each row ties an enumerator to its fixed exit number, its --help wording and its install-log
  // name. Status 1 has no row, and the fallback check below expects it to have no name of its own.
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
  // Turning every newline into a space lets a listing that --help wrapped still match as one run
  // of text, as long as the wrap fell where the expected text has a space.
  for (char& ch : usage)
    if (ch == '\n') ch = ' ';
  std::vector<dvtest::CodeName> named;
  for (const auto& s : statuses) {
    SCOPED_TRACE(s.number);
    // Comparing each enumerator with its literal number pins the exit status, so moving an
    // enumerator (kUaNothingInstalled must stay 20) fails here.
    EXPECT_EQ(s.status, s.number);
    if (s.help) {
      // The leading space stops a number from matching as the tail of a longer one. Without it, "
      // 2 bad options" could also be found after "12".
      const std::string listed = " " + std::to_string(s.number) + " " + s.help;
      EXPECT_NE(std::string::npos, usage.find(listed)) << listed;
    } else {
      // A status with no help text, here kUaBadHome (11), must not appear as " 11 " anywhere in
      // the usage text.
      EXPECT_EQ(std::string::npos, usage.find(" " + std::to_string(s.number) + " ")) << s.number;
    }
    named.push_back({s.status, s.name});
  }
  std::set<std::string> names;
  // The same names set is passed on to the fallback check below, so both checks work from whatever
  // the own-name check left in it.
  dvtest::ExpectOwnNames(UnattendedStatusName, named, &names);
  // Every fallback value lies outside the table: a negative value, the unused 1, one past the last
  // status (25), and 255, the largest value a POSIX exit status can carry.
  const char* fallback = "unknown status";
  dvtest::ExpectFallbackNames(UnattendedStatusName,
                              {{-1, fallback},
                               {1, fallback},
                               {kUaLabelFailed + 1, fallback},
                               {255, fallback}},
                              names);
}

namespace {

// The defaults describe a successful deployment with a clean package download, so each case sets
// only the fields its end depends on. For example, Outcome(InstallEnd::kLoginFailed, DL_TIMEOUT)
// leaves deployed at kDeployOk and packageResult at DL_OK.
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
  // Here a login or registration that timed out or found the server busy becomes
  // kUaServerNoAnswer, while a server message stays a refusal. A failed download turns
  // DL_DIGEST_MISMATCH into its own status, but DL_OK or DL_TIMEOUT into kUaDownloadFailed.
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
    // The streamed name shows which status came back, not just its number.
    EXPECT_EQ(c.status, UnattendedStatusOf(c.outcome))
        << UnattendedStatusName(UnattendedStatusOf(c.outcome));
  }
}

// Each way a login or registration fails is told as what it is: never a
// secure connection or a silent server as a refusal, and the proxy named
// where the requests went through one.
TEST(AccountFailureText, EachStatusTellsItsOwnFailure) {
  const std::string proxy = "10.0.0.9:3128";
  // Each case's expected value is the whole sentence, so any change of wording fails here. An
  // empty proxy means the request went direct. Refusals quote the server's message, or "(no
  // message from the server)" when it is empty. An unanswered request names the node, the central
  // node and any proxy. Untrusted and TLS failures name only the node, even with a proxy set. A
  // refusing proxy names only the proxy.
  const struct {
    const char* name;
    AccountRequestKind request;
    UnattendedStatus status;
    long result;
    const char* serverMessage;
    std::string proxy;
    std::string expected;
  } cases[] = {
      {"refused login", AccountRequestKind::kLogin, kUaLoginRefused, kErrServerMessage,
       "Incorrect username or password.", "",
       "login refused: Incorrect username or password."},
      {"refused registration without a message", AccountRequestKind::kRegistration,
       kUaRegistrationRefused, kErrMissingKey, "", "",
       "registration refused: (no message from the server)"},
      {"login answered with a malformed length", AccountRequestKind::kLogin, kUaLoginRefused,
       DL_BAD_ANSWER, "", "",
       std::string("the DIRoverizo server's answer to the login could not be used: ") +
           TransportResultText(DL_BAD_ANSWER)},
      {"silent server", AccountRequestKind::kLogin, kUaServerNoAnswer, DL_TIMEOUT, "", "",
       "the DIRoverizo server did not answer the login (node n.example:8080, central node "
       "c.example): The server stopped answering."},
      {"silent proxy", AccountRequestKind::kLogin, kUaServerNoAnswer, DL_TIMEOUT, "", proxy,
       "the DIRoverizo server did not answer the login through the proxy 10.0.0.9:3128 (node "
       "n.example:8080, central node c.example): The server stopped answering."},
      {"registration cut short through a proxy", AccountRequestKind::kRegistration,
       kUaServerNoAnswer, DL_BROKEN, "", proxy,
       std::string("the DIRoverizo server did not answer the registration through the proxy "
                   "10.0.0.9:3128 (node n.example:8080, central node c.example): ") +
           TransportResultText(DL_BROKEN)},
      {"busy server", AccountRequestKind::kRegistration, kUaServerNoAnswer, DL_SERVER_BUSY, "",
       "",
       std::string("the DIRoverizo server did not answer the registration (node n.example:8080, "
                   "central node c.example): ") +
           TransportResultText(DL_SERVER_BUSY)},
      {"identity not verified", AccountRequestKind::kLogin, kUaUntrusted, DL_UNTRUSTED, "", "",
       std::string("the login was not sent to the DIRoverizo server (node n.example:8080): ") +
           TransportResultText(DL_UNTRUSTED)},
      {"no CA store", AccountRequestKind::kRegistration, kUaUntrusted, DL_NO_CA_STORE, "", proxy,
       std::string("the registration was not sent to the DIRoverizo server (node "
                   "n.example:8080): ") +
           TransportResultText(DL_NO_CA_STORE)},
      {"no secure connection", AccountRequestKind::kLogin, kUaTlsFailed, DL_TLS_FAILED, "", "",
       std::string("the login was not sent to the DIRoverizo server (node n.example:8080): ") +
           TransportResultText(DL_TLS_FAILED)},
      {"refusing proxy", AccountRequestKind::kLogin, kUaProxyRefused, DL_PROXY_REFUSED, "", proxy,
       std::string("the login did not get through the proxy 10.0.0.9:3128: ") +
           TransportResultText(DL_PROXY_REFUSED)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFailure failure;
    failure.request = c.request;
    failure.status = c.status;
    failure.requestResult = c.result;
    failure.serverMessage = c.serverMessage;
    failure.node = "n.example:8080";
    failure.centralNode = "c.example";
    failure.proxy = c.proxy;
    const std::string text = AccountFailureText(failure);
    EXPECT_EQ(c.expected, text);
    // Any status other than the two refusals must not produce "refused:", whatever the expected
    // sentence says.
    if (c.status != kUaLoginRefused && c.status != kUaRegistrationRefused) {
      EXPECT_EQ(std::string::npos, text.find("refused:")) << text;
    }
  }
}

// In every language of the catalogs each account failure is told in that
// language with every value in it (the servers, the proxy, the reason) and
// no placeholder left; a status that no row names falls back to its own
// sentence for each request, translated too.
TEST(AccountFailureText, SpeaksEveryLanguageWithEveryValueFilled) {
  const std::string proxy = "10.0.0.9:3128";
  const std::string reason = "Incorrect username or password.";
  struct Case {
    AccountRequestKind request;
    UnattendedStatus status;
    long result;
    std::string proxy;
    // Each value must be found verbatim in the translated sentence.
    std::vector<std::string> values;  // each shown in the text
  };
  std::vector<Case> cases;
  // Both request kinds get the same cases, so each status is paired with both a login and a
  // registration.
  for (AccountRequestKind request : {AccountRequestKind::kLogin, AccountRequestKind::kRegistration}) {
    // The transport texts are taken without a language, yet each must still appear unchanged in
    // every language's sentence.
    const std::string transport = TransportResultText(DL_TIMEOUT);
    cases.push_back({request, kUaLoginRefused, kErrServerMessage, "", {reason}});
    cases.push_back({request, kUaRegistrationRefused, kErrServerMessage, "", {reason}});
    cases.push_back({request, kUaLoginRefused, DL_BAD_ANSWER, "",
                     {TransportResultText(DL_BAD_ANSWER)}});
    cases.push_back({request, kUaRegistrationRefused, DL_BAD_ANSWER, "",
                     {TransportResultText(DL_BAD_ANSWER)}});
    cases.push_back({request, kUaServerNoAnswer, DL_TIMEOUT, "",
                     {"n.example:8080", "c.example", transport}});
    cases.push_back({request, kUaServerNoAnswer, DL_TIMEOUT, proxy,
                     {proxy, "n.example:8080", "c.example", transport}});
    cases.push_back({request, kUaUntrusted, DL_UNTRUSTED, "",
                     {"n.example:8080", TransportResultText(DL_UNTRUSTED)}});
    cases.push_back({request, kUaTlsFailed, DL_TLS_FAILED, "",
                     {"n.example:8080", TransportResultText(DL_TLS_FAILED)}});
    cases.push_back({request, kUaProxyRefused, DL_PROXY_REFUSED, proxy,
                     {proxy, TransportResultText(DL_PROXY_REFUSED)}});
    // No row: the request's own fallback sentence.
    cases.push_back({request, kUaDownloadFailed, kErrServerMessage, "", {reason}});
  }
  for (Language language : kAllLanguages) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(LanguageCode(language)) + " " + UnattendedStatusName(c.status) +
                   (c.request == AccountRequestKind::kLogin ? " login" : " registration") +
                   (c.proxy.empty() ? "" : " through a proxy"));
      AccountFailure failure;
      failure.request = c.request;
      failure.status = c.status;
      failure.requestResult = c.result;
      // The server message is always the reason, even in rows whose result is a transport failure.
      failure.serverMessage = reason;
      failure.node = "n.example:8080";
      failure.centralNode = "c.example";
      failure.proxy = c.proxy;
      // The call without a language is the reference that every language other than English must
      // differ from.
      const std::string english = AccountFailureText(failure);
      const std::string text = AccountFailureText(failure, language);
      for (const std::string& value : c.values)
        EXPECT_NE(text.find(value), std::string::npos) << value << " missing from: " << text;
      // Any '{' left in the text marks a placeholder that was never filled.
      EXPECT_EQ(text.find('{'), std::string::npos) << text;
      if (language != Language::kEnglish) {
        EXPECT_NE(text, english);
      }
    }
  }
}
