// The deployment thread and its pipe.
#include "deployment/background_deploy.h"

#include <cstring>

#include "util/clock.h"
#include "util/log.h"

BackgroundDeployment::BackgroundDeployment(Job job, unsigned waitPeriodMs, unsigned newsGapMs,
                                           Clock clock)
    : m_job(job),
      m_waitPeriodMs(waitPeriodMs),
      m_newsGapMs(newsGapMs),
      m_clock(clock ? clock : MonotonicMs) {}

// The thread is joined before the pipe it writes to closes.
BackgroundDeployment::~BackgroundDeployment() { m_thread.Join(); }

bool BackgroundDeployment::Start() {
  // A second Start finds the pipe open and returns false.
  if (m_job == nullptr || m_pipe.IsOpen()) return false;
  if (const int error = m_pipe.Open()) {
    Log("Cannot make the progress pipe (%s)", std::strerror(error));
    return false;
  }
  const int rc = m_thread.Start(
      [this] {
        // Runs on the new thread with this as observer, so StepStarted and the other callbacks run
        // on that thread.
        const DeployResult result = m_job(m_waitPeriodMs, this);
        // Sent after the job returns, so it is the job's last record.
        Send(kRecordEnd, static_cast<int>(result));
      },
      ThreadEnd::kJoined);
  if (rc != 0) {
    Log("Cannot start the deployment thread (%s)", std::strerror(rc));
    // Closed so that Update returns false, since no thread will write.
    m_pipe.Close();
    return false;
  }
  return true;
}

void BackgroundDeployment::StepStarted(DeployStep step) { Send(kRecordStep, step); }

void BackgroundDeployment::BytesReceived(long received) {
  m_bytes.store(received);
  SendBytesNews();
}

void BackgroundDeployment::PackageReceived(long bodyBytes, long length) {
  m_bodyBytes.store(bodyBytes);
  m_length.store(length);
  SendBytesNews();
}

void BackgroundDeployment::SendBytesNews() {
  const long long now = m_clock();
  // The first news always passes; with a 200 ms gap and the last at 1000, a call at 1150 is
  // skipped and one at 1200 goes on.
  if (m_bytesNewsSent && now - m_lastBytesNewsMs < static_cast<long long>(m_newsGapMs)) return;
  // One pointer record at a time: Update clears the flag before it reads
  // the numbers, so the last numbers are never missed.
  if (m_bytesPending.exchange(true)) return;
  m_bytesNewsSent = true;
  m_lastBytesNewsMs = now;
  Send(kRecordBytes, 0);
}

void BackgroundDeployment::DownloadFinished(int result) { Send(kRecordDownload, result); }

void BackgroundDeployment::Send(int kind, int value) {
  const Record record{kind, value};
  // The reader drains the pipe, which holds only a few records.
  if (const int error = m_pipe.Send(&record, sizeof record))
    Log("Cannot pass the deployment's progress on (%s)", std::strerror(error));
}

bool BackgroundDeployment::TakeCounts(DeployProgress* progress) const {
  const long bytes = m_bytes.load();
  const long body = m_bodyBytes.load();
  const long length = m_length.load();
  const bool changed =
      bytes != progress->bytes || body != progress->bodyBytes || length != progress->length;
  progress->bytes = bytes;
  progress->bodyBytes = body;
  progress->length = length;
  return changed;
}

bool BackgroundDeployment::Update(DeployProgress* progress) {
  if (!m_pipe.IsOpen() || m_ended) return false;
  bool changed = false;
  for (;;) {
    Record record;
    if (!m_pipe.Receive(&record, sizeof record)) break;
    switch (record.kind) {
      case kRecordStep:
        progress->step = record.value;
        break;
      case kRecordBytes:
        // Cleared before TakeCounts below reads, so numbers stored after this let the job write a
        // new record.
        m_bytesPending.store(false);
        break;
      case kRecordDownload:
        progress->transport = record.value;
        break;
      case kRecordEnd:
        progress->finished = true;
        progress->result = static_cast<DeployResult>(record.value);
        m_ended = true;
        break;
    }
    changed = true;
    // Nothing is read after the end record.
    if (m_ended) break;
  }
  // The counts after the records: those of the end are the last.
  if (TakeCounts(progress)) changed = true;
  // The job has returned, and later calls return false at the first check.
  if (m_ended) m_thread.Join();
  return changed;
}
