// The unattended removal of DIRoverizo.
#include "installer/unattended_uninstall.h"

#include <string>

#include "installer/instance_lock.h"
#include "installer/startup.h"
#include "installer/unattended_status.h"
#include "road/uninstall_road.h"
#include "util/log.h"

namespace {

int Finish(FILE* stream, int status, const std::string& text) {
  std::fprintf(stream, "%s%s\n", status == kUaOk ? "" : "diroverizo-setup: ", text.c_str());
  std::fflush(stream);
  Log("Removal ends (status %d, %s): %s", status, UnattendedStatusName(status), text.c_str());
  return status;
}

// The removal's front end: its step on `out`, its end on `out` or `err`.
class UnattendedRemoval : public UninstallFrontEnd {
 public:
  UnattendedRemoval(FILE* out, FILE* err) : m_out(out), m_err(err) {}
  int status() const { return m_status; }

  RemovalOutcome Remove(const RemovalJob& removal) override {
    std::fprintf(m_out, "Removing DIRoverizo\n");
    std::fflush(m_out);
    return removal();
  }
  void Finished(const RemovalOutcome& outcome) override {
    switch (outcome.end) {
      case RemovalEnd::kNothingInstalled:
        m_status = Finish(m_err, kUaNothingInstalled, "DIRoverizo is not installed: nothing removed");
        return;
      case RemovalEnd::kRemoved:
        m_status = Finish(m_out, kUaOk, "DIRoverizo removed");
        return;
      case RemovalEnd::kRemovedServerNotTold:
        m_status = Finish(m_err, kUaNoticeFailed,
                          "DIRoverizo removed, but the server could not be told: " +
                              outcome.noticeError);
        return;
      case RemovalEnd::kCancelled:  // (never: this front end always confirms)
        m_status = Finish(m_out, kUaOk, "Removal cancelled: nothing changed");
        return;
      case RemovalEnd::kIncomplete:
        break;
    }
    m_status = Finish(m_err, kUaRemovalIncomplete,
                      std::string("parts of DIRoverizo could not be removed; see ") +
                          kUninstallLogPath);
  }

 private:
  FILE* m_out;
  FILE* m_err;
  int m_status = kUaOk;
};

}  // namespace

int RunUnattendedUninstall(int argc, char** argv, const char* params, unsigned waitPeriodMs,
                           FILE* out, FILE* err) {
  Log("Unattended removal started");
  if (!IsRoot()) return Finish(err, kUaNotRoot, "the removal must run as root");
  if (TakeInstanceLock() == kLockBusy)
    return Finish(err, kUaAnotherInstallation,
                  "another installation of DIRoverizo is running: nothing changed");
  UnattendedRemoval frontEnd(out, err);
  RunUninstallRoad({argc, argv, params, waitPeriodMs}, frontEnd);
  return frontEnd.status();
}
