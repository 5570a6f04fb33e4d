// The wizard's removal while it runs: the removal is held at a gate on its
// own thread, and the window must go on handling its events meanwhile
// (timers fire, the "removing" line is shown), hold back a close through the
// window manager, and end by itself with the removal's outcome.
#include <gtest/gtest.h>
#include <pthread.h>
#include <Xm/Xm.h>

#include <atomic>
#include <chrono>

#include "gui/uninstall_pages.h"
#include "state/account_texts.h"
#include "tests/gui/gui_driver.h"
#include "tests/support/gate.h"

namespace {

dvtest::Gate gGate;
std::atomic<bool> gRemovalRunning{false};
pthread_t gRemovalThread{};

RemovalOutcome HeldRemoval() {
  gRemovalThread = pthread_self();
  gRemovalRunning = true;
  // Bounded: a removal run on the window's thread would otherwise wait for
  // a gate that only the window's timers open.
  gGate.WaitAtMost(std::chrono::seconds(10));
  gRemovalRunning = false;
  RemovalOutcome outcome;
  outcome.end = RemovalEnd::kRemovedServerNotTold;
  outcome.noticeError = "no answer";
  return outcome;
}

class RemovalRunningPageTest : public gui_test::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    gGate.Close();
  }
  void TearDown() override { gGate.Open(); }
};

}  // namespace

TEST_F(RemovalRunningPageTest, WindowLivesWhileTheRemovalRunsAndACloseWaitsForItsEnd) {
  bool lineShownWhileRunning = false;
  bool closeHeldBack = false;
  // While the removal waits at the gate, the page's loop still runs these
  // timers: the line is on the page and a close does not end it.
  gui_test::Later(
      [&] {
        lineShownWhileRunning =
            gRemovalRunning && gui_test::FindByName(topLevel, kUninstallRunning) != nullptr;
        gui_test::SendWmDelete(topLevel);
        gui_test::Later([&] {
          closeHeldBack = gRemovalRunning;
          gGate.Open();
        }, 100);
      },
      200);
  const RemovalOutcome outcome = RunRemovalShowingProgress(HeldRemoval);

  EXPECT_EQ(RemovalEnd::kRemovedServerNotTold, outcome.end);
  EXPECT_EQ("no answer", outcome.noticeError);
  EXPECT_TRUE(lineShownWhileRunning) << "the page did not show \"" << kUninstallRunning
                                     << "\" while the removal ran";
  EXPECT_TRUE(closeHeldBack) << "a close ended the page during the removal";
  EXPECT_FALSE(pthread_equal(gRemovalThread, pthread_self()))
      << "the removal ran on the window's thread";
}
