// The standalone removal's sequence (RunUninstallRoad) with a recording
// front end, inside the sandbox whose fresh /root holds an installation or
// none: nothing installed ends at once; a front end that does not confirm
// leaves everything in place; a confirmed removal runs through the front
// end's Remove, whose outcome is the sequence's.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "road/uninstall_road.h"
#include "tests/deployment/sandbox.h"

using namespace deploytest;

namespace {

using Calls = std::vector<std::string>;

class RecordingRemoval : public UninstallFrontEnd {
 public:
  RecordingRemoval(bool confirm, bool runTheJob, RemovalEnd scripted)
      : m_confirm(confirm), m_runTheJob(runTheJob), m_scripted(scripted) {}

  Calls calls;
  RemovalOutcome finished;

  bool ConfirmRemoval() override {
    calls.push_back("confirm?");
    return m_confirm;
  }
  RemovalOutcome Remove(const RemovalJob& removal) override {
    calls.push_back("remove");
    if (m_runTheJob) return removal();
    RemovalOutcome outcome;
    outcome.end = m_scripted;
    outcome.noticeError = "scripted";
    return outcome;
  }
  void Finished(const RemovalOutcome& outcome) override {
    calls.push_back("finished");
    finished = outcome;
  }

 private:
  bool m_confirm;
  bool m_runTheJob;
  RemovalEnd m_scripted;
};

}  // namespace

TEST(UninstallRoad, AsksBeforeRemovingAndEndsWithTheFrontEndsRemoval) {
  DV_IN_DEPLOY_SANDBOX(false);
  const struct {
    const char* name;
    bool installed;
    bool confirm;
    bool runTheJob;
    RemovalEnd scripted;
    Calls calls;
    RemovalEnd end;
    bool programLeft;
  } cases[] = {
      {"nothing installed", false, true, true, RemovalEnd::kRemoved, {"finished"},
       RemovalEnd::kNothingInstalled, false},
      {"not confirmed", true, false, true, RemovalEnd::kRemoved, {"confirm?", "finished"},
       RemovalEnd::kCancelled, true},
      {"the front end's removal", true, true, false, RemovalEnd::kRemovedServerNotTold,
       {"confirm?", "remove", "finished"}, RemovalEnd::kRemovedServerNotTold, true},
      {"the real removal", true, true, true, RemovalEnd::kIncomplete,
       {"confirm?", "remove", "finished"}, RemovalEnd::kRemoved, false},
  };
  static char arg0[] = "/tmp/diroverizo-setup";
  char* argv[] = {arg0, nullptr};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, Shell("rm -rf /root/KVO"));
    if (c.installed) {
      ASSERT_EQ(0, Shell("mkdir -p /root/KVO && echo old > /root/KVO/ZEZiduzude"));
    }
    RecordingRemoval frontEnd(c.confirm, c.runTheJob, c.scripted);
    const RemovalOutcome outcome =
        RunUninstallRoad({1, argv, "url(http://127.0.0.1:9/)own(77)", 1000}, frontEnd);
    EXPECT_EQ(c.calls, frontEnd.calls);
    EXPECT_EQ(c.end, outcome.end);
    EXPECT_EQ(c.end, frontEnd.finished.end);
    EXPECT_EQ(c.programLeft, Exists("/root/KVO/ZEZiduzude"));
  }
}
