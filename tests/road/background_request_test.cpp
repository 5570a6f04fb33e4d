// BackgroundRequest: the request on its own thread, its end through the pipe
// (read the way the window reads it: poll, then Poll), and the abandoned
// request that nobody waits for. Runs in the ThreadSanitizer build too.
#include "road/background_request.h"

#include <poll.h>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "net/download.h"
#include "protocol/request.h"
#include "tests/support/gate.h"

namespace {

using dvtest::Gate;

// What a job writes besides its end: plain globals, whose writes the end
// orders before the reader (the account requests write none).
char gFilled[32];
int gCode = 0;

// Waits for the descriptor the way the window's input watch does, at most
// timeoutMs; true when it became readable.
bool Readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

}  // namespace

TEST(BackgroundRequest, EndArrivesWithTheJobsResultAndWhatItFilled) {
  struct Case {
    const char* name;
    RequestEnd end;
  };
  const Case cases[] = {
      {"accepted", {true, 0}},
      {"no answer (a transport result)", {false, DL_TIMEOUT}},
      {"refused (an answer code)", {false, kErrServerMessage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gFilled[0] = '\0';
    BackgroundRequest request;
    EXPECT_EQ(request.NotifyFd(), -1);
    ASSERT_TRUE(request.Start([&c] {
      std::snprintf(gFilled, sizeof gFilled, "%s", c.name);
      gCode = c.end.code;
      return c.end;
    }));
    ASSERT_GE(request.NotifyFd(), 0);
    ASSERT_TRUE(Readable(request.NotifyFd(), 10000)) << "the end never arrived";
    RequestEnd end;
    ASSERT_TRUE(request.Poll(&end));
    EXPECT_EQ(end.ok, c.end.ok);
    EXPECT_EQ(end.code, c.end.code);
    // What the job wrote before it ended is seen once the end is read.
    EXPECT_STREQ(gFilled, c.name);
    EXPECT_EQ(gCode, c.end.code);
    // The end stays readable; the pipe is gone.
    RequestEnd again;
    EXPECT_TRUE(request.Poll(&again));
    EXPECT_EQ(again.code, c.end.code);
    EXPECT_EQ(request.NotifyFd(), -1);
  }
}

// An account request's answer comes back in the end record, by value: the
// job writes nothing that the reader shares.
TEST(BackgroundRequest, AnAccountAnswerTravelsInTheEndRecord) {
  BackgroundRequest request;
  ASSERT_TRUE(request.Start([] {
    AccountAnswer answer;
    answer.userId = "4711";
    answer.computerId = "M-1";
    answer.sequence = 42;
    answer.result.status = RequestStatus::kServerMessage;
    answer.result.serverMessage = "No";
    return RequestEnd(answer);
  }));
  ASSERT_TRUE(Readable(request.NotifyFd(), 10000)) << "the end never arrived";
  RequestEnd end;
  ASSERT_TRUE(request.Poll(&end));
  EXPECT_FALSE(end.ok);
  EXPECT_EQ(kErrServerMessage, end.code);
  EXPECT_EQ("4711", end.answer.userId);
  EXPECT_EQ("M-1", end.answer.computerId);
  EXPECT_EQ(42u, end.answer.sequence);
  EXPECT_EQ("No", end.answer.result.serverMessage);
}

TEST(BackgroundRequest, NothingToReadWhileTheJobRuns) {
  Gate gate;
  BackgroundRequest request;
  ASSERT_TRUE(request.Start([&gate] {
    gate.Wait();
    return RequestEnd{true, 0};
  }));
  RequestEnd end;
  EXPECT_FALSE(Readable(request.NotifyFd(), 50));
  EXPECT_FALSE(request.Poll(&end));
  gate.Open();
  ASSERT_TRUE(Readable(request.NotifyFd(), 10000));
  EXPECT_TRUE(request.Poll(&end));
  EXPECT_TRUE(end.ok);
}

// Abandon, and the destructor, return while the job still waits; the job
// then ends on its own and lets go of what it holds.
TEST(BackgroundRequest, AbandonedJobIsNeverWaitedForAndEndsOnItsOwn) {
  for (bool byDestructor : {false, true}) {
    SCOPED_TRACE(byDestructor ? "destructor" : "Abandon");
    auto gate = std::make_shared<Gate>();
    std::weak_ptr<Gate> held = gate;
    {
      BackgroundRequest request;
      // The job holds the only share of the gate besides the test's.
      ASSERT_TRUE(request.Start([gate] {
        gate->Wait();
        gFilled[0] = 'x';
        return RequestEnd{false, 2};
      }));
      if (!byDestructor) {
        request.Abandon();
        RequestEnd end;
        EXPECT_FALSE(request.Poll(&end));
        EXPECT_EQ(request.NotifyFd(), -1);
      }
    }  // returns at once: the job is still held at the gate
    EXPECT_FALSE(BackgroundRequest::WaitForAbandoned(50));
    auto opener = held.lock();
    ASSERT_NE(opener, nullptr);
    gate.reset();
    opener->Open();
    opener.reset();
    EXPECT_TRUE(BackgroundRequest::WaitForAbandoned(10000));
    // The job's captures went with it.
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(gFilled[0], 'x');
  }
}

TEST(BackgroundRequest, EndedJobIsNotCountedAsAbandoned) {
  BackgroundRequest request;
  ASSERT_TRUE(request.Start([] { return RequestEnd{true, 0}; }));
  ASSERT_TRUE(Readable(request.NotifyFd(), 10000));
  // The end is in the pipe but not read: letting go now waits for nothing.
  request.Abandon();
  EXPECT_TRUE(BackgroundRequest::WaitForAbandoned(0));
}

TEST(BackgroundRequest, StartsOnceAndNeverWithoutAJob) {
  BackgroundRequest request;
  EXPECT_FALSE(request.Start(nullptr));
  RequestEnd end;
  EXPECT_FALSE(request.Poll(&end));
  ASSERT_TRUE(request.Start([] { return RequestEnd{true, 0}; }));
  EXPECT_FALSE(request.Start([] { return RequestEnd{false, 1}; }));
  ASSERT_TRUE(Readable(request.NotifyFd(), 10000));
  ASSERT_TRUE(request.Poll(&end));
  EXPECT_TRUE(end.ok);
  EXPECT_FALSE(request.Start([] { return RequestEnd{false, 1}; }));
}
