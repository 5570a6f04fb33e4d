// The pipe of a thread's news: made, written, read and closed.
#include "util/notify_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

// Close runs first so that opening an open pipe does not leak its old descriptors.
NotifyPipe::~NotifyPipe() { Close(); }

int NotifyPipe::Open() {
  Close();
  int fd[2];
  if (pipe2(fd, O_CLOEXEC) != 0) return errno;
  // Only the read end is made non-blocking, so Receive on an empty pipe returns at once, while
  // Send still waits when the pipe is full.
  fcntl(fd[0], F_SETFL, fcntl(fd[0], F_GETFL) | O_NONBLOCK);
  m_fd[0] = fd[0];
  m_fd[1] = fd[1];
  return 0;
}

int NotifyPipe::Send(const void* record, size_t size) {
  if (m_fd[1] < 0) return EBADF;
  for (;;) {
    const ssize_t n = write(m_fd[1], record, size);
    if (n == static_cast<ssize_t>(size)) return 0;
    if (n < 0 && errno == EINTR) continue;
    // A write that returned fewer bytes than asked is not resumed; it is reported as EIO.
    return n < 0 ? errno : EIO;
  }
}

bool NotifyPipe::Receive(void* record, size_t size) {
  if (m_fd[0] < 0) return false;
  ssize_t n;
  do {
    n = read(m_fd[0], record, size);
  } while (n < 0 && errno == EINTR);
  // An empty pipe (read fails with EAGAIN) and a short read both give false, and the bytes of a
  // short read are consumed.
  return n == static_cast<ssize_t>(size);
}

void NotifyPipe::Close() {
  for (int& fd : m_fd) {
    if (fd >= 0) close(fd);
    // Resetting to -1 keeps a later Close or the destructor from closing the same number again.
    fd = -1;
  }
}
