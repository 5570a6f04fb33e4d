// PipeWatch: the Xt input that watches a job's pipe calls its function each
// time the pipe has news, stops when told (also from inside the function),
// moves to a new pipe when watching again, and is gone with the object. An
// application context's inputs need no display, so no X server runs here.
// GoogleTest before the X headers, whose macros (None, Bool) it would trip on.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>

#include <vector>

#include "gui/pipe_watch.h"
#include "util/notify_pipe.h"

namespace {

class PipeWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    XtToolkitInitialize();
    m_app = XtCreateApplicationContext();
    ASSERT_EQ(m_pipe.Open(), 0);
  }
  void TearDown() override { XtDestroyApplicationContext(m_app); }

  // True when the context has an input ready to be dispatched.
  bool InputPending() { return (XtAppPending(m_app) & XtIMAlternateInput) != 0; }
  // Dispatches the ready inputs, one at a time.
  void DispatchInputs() {
    while (InputPending()) XtAppProcessEvent(m_app, XtIMAlternateInput);
  }
  void Send(int value) { ASSERT_EQ(m_pipe.Send(&value, sizeof value), 0); }

  XtAppContext m_app = nullptr;
  NotifyPipe m_pipe;
};

}  // namespace

TEST_F(PipeWatchTest, CallsBackForEachNewsUntilStoppedFromInside) {
  std::vector<int> seen;
  PipeWatch watch;
  EXPECT_FALSE(watch.Watching());
  watch.Watch(m_app, m_pipe.ReadFd(), [&] {
    int value;
    while (m_pipe.Receive(&value, sizeof value)) seen.push_back(value);
    if (!seen.empty() && seen.back() < 0) watch.Stop();  // the end record
  });
  EXPECT_TRUE(watch.Watching());
  EXPECT_FALSE(InputPending()) << "an empty pipe is not news";

  Send(1);
  Send(2);
  DispatchInputs();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  Send(3);
  Send(-1);
  DispatchInputs();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, -1}));
  EXPECT_FALSE(watch.Watching());

  // Stopped: news stays in the pipe, unseen.
  Send(4);
  EXPECT_FALSE(InputPending());
  EXPECT_EQ(seen.size(), 4u);
  watch.Stop();  // again: nothing happens
}

TEST_F(PipeWatchTest, WatchingAgainMovesToTheNewPipeAndTheObjectTakesItsInputAlong) {
  NotifyPipe second;
  ASSERT_EQ(second.Open(), 0);
  int first = 0, other = 0;
  {
    PipeWatch watch;
    watch.Watch(m_app, m_pipe.ReadFd(), [&] { ++first; });
    watch.Watch(m_app, second.ReadFd(), [&] {
      int value;
      while (second.Receive(&value, sizeof value)) ++other;
    });
    Send(1);
    EXPECT_FALSE(InputPending()) << "the first pipe is still watched";
    const int value = 2;
    ASSERT_EQ(second.Send(&value, sizeof value), 0);
    DispatchInputs();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(other, 1);
    ASSERT_EQ(second.Send(&value, sizeof value), 0);
  }
  EXPECT_FALSE(InputPending()) << "the input outlived its watch";
  EXPECT_EQ(other, 1);
}
