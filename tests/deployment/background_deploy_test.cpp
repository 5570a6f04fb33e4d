// BackgroundDeployment: the deployment on its own thread and its progress
// through the pipe, read the way the window reads it (poll, then Update).
// Runs in the ThreadSanitizer build too.
#include "deployment/background_deploy.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gate.h"

namespace {

constexpr long kByteReports = 200000;
std::atomic<bool> gJobEnded{false};
// When set, BusyJob waits there after announcing the download, so that the
// reader can see the first step on its own however late it is scheduled.
std::atomic<dvtest::Gate*> gAfterDownload{nullptr};

// Reports the bytes from a thread of its own (the pipe must take reports
// from any thread), between the first two steps; then every other step.
DeployResult BusyJob(unsigned waitPeriodMs, DeployObserver* o) {
  EXPECT_EQ(1234u, waitPeriodMs);
  o->StepStarted(kStepDownload);
  if (dvtest::Gate* gate = gAfterDownload.load()) gate->Wait();
  std::thread receiver([o] {
    for (long i = 1; i <= kByteReports; ++i) o->BytesReceived(i * 10);
  });
  receiver.join();
  for (int s = kStepUnpack; s < kStepCount; ++s) o->StepStarted(static_cast<DeployStep>(s));
  gJobEnded.store(true);
  return kDeployOk;
}

DeployResult FailingJob(unsigned, DeployObserver* o) {
  o->StepStarted(kStepDownload);
  o->BytesReceived(99);
  gJobEnded.store(true);
  return kDeployDownloadFailed;
}

// Polls the descriptor and folds the news in until the end (or 10 s);
// records the steps as the reader saw them.
std::vector<int> ReadToTheEnd(BackgroundDeployment& d, DeployProgress* p) {
  std::vector<int> seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!p->finished && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{d.NotifyFd(), POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    long before = p->bytes;
    if (d.Update(p)) {
      if (seen.empty() || seen.back() != p->step) seen.push_back(p->step);
      EXPECT_GE(p->bytes, before);
    }
  }
  return seen;
}

}  // namespace

TEST(BackgroundDeployment, ReaderSeesTheStepsInOrderTheLastByteCountAndTheResult) {
  gJobEnded.store(false);
  dvtest::Gate afterDownload;
  gAfterDownload.store(&afterDownload);
  BackgroundDeployment d(BusyJob, 1234);
  ASSERT_TRUE(d.Start());
  DeployProgress p;
  // The job is held after its first step: the reader's first news is that
  // step alone.
  pollfd first{d.NotifyFd(), POLLIN, 0};
  ASSERT_EQ(1, poll(&first, 1, 10000));
  ASSERT_TRUE(d.Update(&p));
  EXPECT_EQ(kStepDownload, p.step);
  std::vector<int> seen{p.step};
  afterDownload.Open();
  std::vector<int> rest = ReadToTheEnd(d, &p);
  gAfterDownload.store(nullptr);
  for (int step : rest)
    if (step != seen.back()) seen.push_back(step);
  ASSERT_TRUE(p.finished);
  EXPECT_EQ(kDeployOk, p.result);
  EXPECT_EQ(kByteReports * 10, p.bytes);
  EXPECT_EQ(kStepStart, p.step);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(kStepDownload, seen.front());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  // Nothing comes after the end.
  EXPECT_FALSE(d.Update(&p));
}

TEST(BackgroundDeployment, JobNeverWaitsForAReaderAndItsNewsWait) {
  gJobEnded.store(false);
  BackgroundDeployment d(BusyJob, 1234);
  ASSERT_TRUE(d.Start());
  // Nobody reads while 200,000 byte reports are made: the pipe must not
  // fill up and stop the job.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!gJobEnded.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(gJobEnded.load());
  DeployProgress p;
  ReadToTheEnd(d, &p);
  EXPECT_TRUE(p.finished);
  EXPECT_EQ(kByteReports * 10, p.bytes);
  EXPECT_EQ(kStepStart, p.step);
}

TEST(BackgroundDeployment, FailureEndsWithItsResultAtTheStepThatFailed) {
  gJobEnded.store(false);
  BackgroundDeployment d(FailingJob, 0);
  ASSERT_TRUE(d.Start());
  DeployProgress p;
  ReadToTheEnd(d, &p);
  ASSERT_TRUE(p.finished);
  EXPECT_EQ(kDeployDownloadFailed, p.result);
  EXPECT_EQ(kStepDownload, p.step);
  EXPECT_EQ(99, p.bytes);
}

namespace {

std::atomic<long long> gNow{0};
long long TestClock() { return gNow.load(); }
dvtest::Gate* gPaced[3] = {};

// Reports the package in blocks between gates, each stage held until the
// test opens the next gate: the first block; two more blocks at the same
// time; one more after the clock moved on.
DeployResult PacedJob(unsigned, DeployObserver* o) {
  o->StepStarted(kStepDownload);
  o->BytesReceived(110);
  o->PackageReceived(10, 100);
  gPaced[0]->Wait();
  o->BytesReceived(120);
  o->PackageReceived(20, 100);
  o->BytesReceived(130);
  o->PackageReceived(30, 100);
  gPaced[1]->Wait();
  o->BytesReceived(140);
  o->PackageReceived(40, 100);
  gPaced[2]->Wait();
  return kDeployOk;
}

bool Readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

// Folds the news in until the package's bytes reach `body` (or 10 s).
void UpdateUntilBody(BackgroundDeployment& d, DeployProgress* p, long body) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (p->bodyBytes < body && std::chrono::steady_clock::now() < deadline) {
    Readable(d.NotifyFd(), 10);
    d.Update(p);
  }
}

}  // namespace

// The download's blocks reach the pipe no more often than the gap allows,
// even when the reader drains it at once; the reader still has the latest
// numbers whenever it asks.
TEST(BackgroundDeployment, BytesNewsComesNoSoonerThanTheGapAfterTheLast) {
  dvtest::Gate gates[3];
  for (int i = 0; i < 3; ++i) gPaced[i] = &gates[i];
  gNow.store(1000);
  BackgroundDeployment d(PacedJob, 0, 200, TestClock);
  ASSERT_TRUE(d.Start());
  DeployProgress p;
  // The step and the first block's news.
  ASSERT_TRUE(Readable(d.NotifyFd(), 5000));
  UpdateUntilBody(d, &p, 10);
  EXPECT_EQ(10, p.bodyBytes);
  EXPECT_EQ(100, p.length);
  EXPECT_EQ(110, p.bytes);
  gates[0].Open();
  // Two blocks at the same time: no record, but the numbers are there.
  EXPECT_FALSE(Readable(d.NotifyFd(), 300)) << "a record for a block within the gap";
  UpdateUntilBody(d, &p, 30);
  EXPECT_EQ(30, p.bodyBytes);
  EXPECT_EQ(130, p.bytes);
  gNow.store(1200);
  gates[1].Open();
  // Once the gap has passed, the next block is news again.
  EXPECT_TRUE(Readable(d.NotifyFd(), 5000));
  UpdateUntilBody(d, &p, 40);
  EXPECT_EQ(40, p.bodyBytes);
  gates[2].Open();
  while (!p.finished && Readable(d.NotifyFd(), 5000)) d.Update(&p);
  EXPECT_TRUE(p.finished);
  for (auto& gate : gPaced) gate = nullptr;
}

TEST(BackgroundDeployment, StartsOnceAndNeverWithoutAJob) {
  BackgroundDeployment none(nullptr, 0);
  EXPECT_FALSE(none.Start());
  EXPECT_EQ(-1, none.NotifyFd());
  DeployProgress p;
  EXPECT_FALSE(none.Update(&p));

  gJobEnded.store(false);
  BackgroundDeployment d(FailingJob, 0);
  ASSERT_TRUE(d.Start());
  EXPECT_FALSE(d.Start());
  // Leaving without reading still waits for the job (the destructor joins).
}
