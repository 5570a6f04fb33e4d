/*
 * Takes and keeps a non-blocking exclusive flock on a lock file. The lock lives in the descriptor
 * that InstanceLockHold owns, so closing it in the destructor, on move-assignment or in Release
 * frees the lock.
 */
#include "installer/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

#include "util/log.h"

const char kInstanceLockPath[] = "/run/diroverizo-setup.lock";

InstanceLockHold::~InstanceLockHold() { Release(); }

InstanceLockHold::InstanceLockHold(InstanceLockHold&& other) noexcept : m_fd(other.m_fd) {
  // The moved-from hold gets -1, so its destructor closes nothing and the lock stays with this
  // object.
  other.m_fd = -1;
}

InstanceLockHold& InstanceLockHold::operator=(InstanceLockHold&& other) noexcept {
  if (this != &other) {
    Release();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

void InstanceLockHold::Release() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

InstanceLock TakeInstanceLock(InstanceLockHold* hold, const char* path) {
  if (hold->Held()) return kLockHeld;
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    Log("Instance lock %s cannot be opened (%s): going on without it", path, std::strerror(errno));
    return kLockFailed;
  }
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK. A signal that interrupts
  // the call just retries it.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) {
      Log("Instance lock %s is held: another installation is running", path);
      return kLockBusy;
    }
    Log("Instance lock %s cannot be taken (%s): going on without it", path, std::strerror(error));
    return kLockFailed;
  }
  hold->m_fd = fd;
  Log("Instance lock %s taken", path);
  return kLockHeld;
}
