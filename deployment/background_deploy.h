// BackgroundDeployment: runs the deployment on a thread of its own so that
// the window stays alive, and passes its progress to the user-interface
// thread through a pipe.
//
// The deployment thread only writes small records into the pipe (a step
// started, new package bytes, the end with the result); the user-interface
// thread watches NotifyFd (XtAppAddInput) and calls Update, which reads the
// records without waiting and folds them into a DeployProgress. Package
// bytes arrive many times a second, so they travel as numbers the records
// only point at: at most one such record is in the pipe at any time, the
// pipe never fills, and a new one is written no sooner than newsGapMs after
// the last (200 ms: five a second at most), so the download does not write
// for each block. Update takes the latest numbers each time it is called,
// so a reader that calls it on a timer of its own sees them without a
// record, and the end of the download (and of the job) brings the last.
//
// The thread is a joined BackgroundThread and the pipe a NotifyPipe
// (util/background_thread.h, util/notify_pipe.h).
//
// Ownership: the object owns the pipe and the thread. It is used from one
// thread (the one that made it); the job runs on the other. The destructor
// waits for the job to end, so a caller that leaves early still waits for
// the deployment it started.
#pragma once

#include <atomic>
#include <functional>

#include "deployment/deploy_progress.h"
#include "util/background_thread.h"
#include "util/notify_pipe.h"

class BackgroundDeployment : private DeployObserver {
 public:
  // The deployment to run: the road hands a lambda that captures its
  // prepared installation and registered account (road/install_road.h);
  // whatever it captures must outlive the job.
  using Job = std::function<DeployResult(unsigned waitPeriodMs, DeployObserver* observer)>;

  // The clock of the records' spacing, in milliseconds (MonotonicMs in the
  // program; tests hand in their own).
  using Clock = long long (*)();
  static constexpr unsigned kDefaultNewsGapMs = 200;

  BackgroundDeployment(Job job, unsigned waitPeriodMs, unsigned newsGapMs = kDefaultNewsGapMs,
                       Clock clock = nullptr);
  ~BackgroundDeployment() override;
  BackgroundDeployment(const BackgroundDeployment&) = delete;
  BackgroundDeployment& operator=(const BackgroundDeployment&) = delete;

  // Makes the pipe and starts the thread; false when either cannot be made
  // (then nothing runs and the caller may run the job itself). Once only.
  bool Start();
  // Becomes readable when Update has news; -1 before Start.
  int NotifyFd() const { return m_pipe.ReadFd(); }
  // Reads the records that have arrived, without waiting, and the latest
  // byte counts into *progress; true when anything changed. The thread is
  // joined when the end arrives.
  bool Update(DeployProgress* progress);

 private:
  enum RecordKind : int { kRecordStep = 1, kRecordBytes = 2, kRecordEnd = 3, kRecordDownload = 4 };
  struct Record {
    int kind;
    int value;
  };

  void StepStarted(DeployStep step) override;
  void BytesReceived(long received) override;
  void PackageReceived(long bodyBytes, long length) override;
  void DownloadFinished(int result) override;
  void Send(int kind, int value);
  // Sends a bytes record unless one waits in the pipe or the last went
  // less than m_newsGapMs ago (the job's thread).
  void SendBytesNews();
  // Copies the byte counts into *progress; true when they differ.
  bool TakeCounts(DeployProgress* progress) const;

  Job m_job;
  unsigned m_waitPeriodMs;
  NotifyPipe m_pipe;
  BackgroundThread m_thread;  // declared after the pipe: joined before it closes
  bool m_ended = false;       // the end record was read
  unsigned m_newsGapMs;
  Clock m_clock;
  long long m_lastBytesNewsMs = 0;  // the job's thread only
  bool m_bytesNewsSent = false;     // the job's thread only
  std::atomic<long> m_bytes{0};
  std::atomic<long> m_bodyBytes{0};
  std::atomic<long> m_length{-1};
  std::atomic<bool> m_bytesPending{false};
};
