// The unattended removal of DIRoverizo.
#include "installer/unattended_uninstall.h"

#include <string>

#include "installer/instance_lock.h"
#include "installer/said.h"
#include "installer/startup.h"
#include "installer/unattended_status.h"
#include "road/uninstall_road.h"
#include "util/log.h"

namespace {

// Prints the shown text and logs the English one. Only a non-ok status gets the "diroverizo-setup:
// " prefix. Returning `status` lets callers end with a single return. Example: 20 gives
// "diroverizo-setup: DIRoverizo is not installed: nothing removed" and the log line "Removal ends
// (status 20, nothing installed): …".
int Finish(FILE* stream, int status, const Said& text) {
  std::fprintf(stream, "%s%s\n", status == kUaOk ? "" : "diroverizo-setup: ", text.shown.c_str());
  std::fflush(stream);
  Log("Removal ends (status %d, %s): %s", status, UnattendedStatusName(status),
      text.english.c_str());
  return status;
}

// The removal's front end: its step on `out`, its end on `out` or `err`.
class UnattendedRemoval : public UninstallFrontEnd {
 public:
  UnattendedRemoval(FILE* out, FILE* err, Language language)
      : m_out(out), m_err(err), m_language(language) {}
  int status() const { return m_status; }

  // The step line is flushed before the job runs, so it shows even while the removal is still
  // working; the job's outcome is passed back unchanged.
  RemovalOutcome Remove(const RemovalJob& removal) override {
    std::fprintf(m_out, "%s\n", Translate(m_language, "Removing DIRoverizo"));
    std::fflush(m_out);
    return removal();
  }
  // Successes end on `m_out`, failures on `m_err`. kIncomplete leaves the switch to the last
  // Finish.
  void Finished(const RemovalOutcome& outcome) override {
    switch (outcome.end) {
      case RemovalEnd::kNothingInstalled:
        m_status = Finish(m_err, kUaNothingInstalled,
                          Say(m_language, "DIRoverizo is not installed: nothing removed"));
        return;
      case RemovalEnd::kRemoved:
        m_status = Finish(m_out, kUaOk, Say(m_language, "DIRoverizo removed"));
        return;
      case RemovalEnd::kRemovedServerNotTold:
        m_status = Finish(m_err, kUaNoticeFailed,
                          Say(m_language, "DIRoverizo removed, but the server could not be told: %s",
                              outcome.noticeError.c_str()));
        return;
      case RemovalEnd::kCancelled:  // (never: this front end always confirms)
        m_status = Finish(m_out, kUaOk, Say(m_language, "Removal cancelled: nothing changed"));
        return;
      case RemovalEnd::kIncomplete:
        break;
    }
    m_status = Finish(m_err, kUaRemovalIncomplete,
                      Say(m_language, "parts of DIRoverizo could not be removed; see %s",
                          kUninstallLogPath));
  }

 private:
  FILE* m_out;
  FILE* m_err;
  Language m_language;
  // Starts at kUaOk, so status() reports ok when Finished never sets it.
  int m_status = kUaOk;
};

}  // namespace

int RunUnattendedUninstall(int argc, char** argv, const char* params, unsigned waitPeriodMs,
                           FILE* out, FILE* err, Language language,
                           const ProxySetting& proxy) {
  Log("Unattended removal started");
  if (!IsRoot()) return Finish(err, kUaNotRoot, Say(language, "the removal must run as root"));
  // Declared before it is taken so the lock lives until this function returns, across the whole
  // road.
  InstanceLockHold lock;  // held until the removal ends
  if (TakeInstanceLock(&lock) == kLockBusy)
    return Finish(err, kUaAnotherInstallation,
                  Say(language, "another installation of DIRoverizo is running: nothing changed"));
  UnattendedRemoval frontEnd(out, err, language);
  // The status returned is whatever Finished last stored, or kUaOk.
  RunUninstallRoad({argc, argv, params, waitPeriodMs, proxy}, frontEnd);
  return frontEnd.status();
}
