// The deployment thread and its pipe.
#include "deployment/background_deploy.h"

#include <cstring>

#include "util/log.h"

BackgroundDeployment::BackgroundDeployment(Job job, unsigned waitPeriodMs)
    : m_job(job), m_waitPeriodMs(waitPeriodMs) {}

// The thread is joined before the pipe it writes to closes.
BackgroundDeployment::~BackgroundDeployment() { m_thread.Join(); }

bool BackgroundDeployment::Start() {
  if (m_job == nullptr || m_pipe.IsOpen()) return false;
  if (const int error = m_pipe.Open()) {
    Log("Cannot make the progress pipe (%s)", std::strerror(error));
    return false;
  }
  const int rc = m_thread.Start(
      [this] {
        const DeployResult result = m_job(m_waitPeriodMs, this);
        Send(kRecordEnd, static_cast<int>(result));
      },
      ThreadEnd::kJoined);
  if (rc != 0) {
    Log("Cannot start the deployment thread (%s)", std::strerror(rc));
    m_pipe.Close();
    return false;
  }
  return true;
}

void BackgroundDeployment::StepStarted(DeployStep step) { Send(kRecordStep, step); }

void BackgroundDeployment::BytesReceived(long received) {
  m_bytes.store(received);
  // One pointer record at a time: Update clears the flag before it reads
  // the number, so the last number is never missed.
  if (!m_bytesPending.exchange(true)) Send(kRecordBytes, 0);
}

void BackgroundDeployment::DownloadFinished(int result) { Send(kRecordDownload, result); }

void BackgroundDeployment::Send(int kind, int value) {
  const Record record{kind, value};
  // The reader drains the pipe, which holds only a few records.
  if (const int error = m_pipe.Send(&record, sizeof record))
    Log("Cannot pass the deployment's progress on (%s)", std::strerror(error));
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
        m_bytesPending.store(false);
        progress->bytes = m_bytes.load();
        break;
      case kRecordDownload:
        progress->transport = record.value;
        break;
      case kRecordEnd:
        progress->bytes = m_bytes.load();
        progress->finished = true;
        progress->result = static_cast<DeployResult>(record.value);
        m_ended = true;
        break;
    }
    changed = true;
    if (m_ended) break;
  }
  if (m_ended) m_thread.Join();
  return changed;
}
