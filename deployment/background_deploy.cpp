// The deployment thread and its pipe.
#include "deployment/background_deploy.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "util/log.h"

BackgroundDeployment::BackgroundDeployment(Job job, unsigned waitPeriodMs)
    : m_job(job), m_waitPeriodMs(waitPeriodMs) {}

BackgroundDeployment::~BackgroundDeployment() {
  Join();
  for (int& fd : m_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool BackgroundDeployment::Start() {
  if (m_job == nullptr || m_pipe[0] >= 0) return false;
  if (pipe2(m_pipe, O_CLOEXEC) != 0) {
    Log("Cannot make the progress pipe (%s)", std::strerror(errno));
    m_pipe[0] = m_pipe[1] = -1;
    return false;
  }
  fcntl(m_pipe[0], F_SETFL, fcntl(m_pipe[0], F_GETFL) | O_NONBLOCK);
  int rc = pthread_create(&m_thread, nullptr, ThreadMain, this);
  if (rc != 0) {
    Log("Cannot start the deployment thread (%s)", std::strerror(rc));
    for (int& fd : m_pipe) {
      close(fd);
      fd = -1;
    }
    return false;
  }
  m_running = true;
  return true;
}

void* BackgroundDeployment::ThreadMain(void* arg) {
  auto* self = static_cast<BackgroundDeployment*>(arg);
  DeployResult result = self->m_job(self->m_waitPeriodMs, self);
  self->Send(kRecordEnd, static_cast<int>(result));
  return nullptr;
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
  // A record is far smaller than PIPE_BUF, so it is written whole or not at
  // all; the reader drains the pipe, which holds only a few records.
  for (;;) {
    ssize_t n = write(m_pipe[1], &record, sizeof record);
    if (n == static_cast<ssize_t>(sizeof record)) return;
    if (n < 0 && errno == EINTR) continue;
    Log("Cannot pass the deployment's progress on (%s)", std::strerror(errno));
    return;
  }
}

bool BackgroundDeployment::Update(DeployProgress* progress) {
  if (m_pipe[0] < 0 || m_ended) return false;
  bool changed = false;
  for (;;) {
    Record record;
    ssize_t n = read(m_pipe[0], &record, sizeof record);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof record)) break;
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
  if (m_ended) Join();
  return changed;
}

void BackgroundDeployment::Join() {
  if (!m_running) return;
  pthread_join(m_thread, nullptr);
  m_running = false;
}
