#include "installer/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

#include "util/log.h"

const char kInstanceLockPath[] = "/run/diroverizo-setup.lock";

namespace {
int gLockFd = -1;  // open for the rest of the process once the lock is held
}  // namespace

InstanceLock TakeInstanceLock(const char* path) {
  if (gLockFd >= 0) return kLockHeld;
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    Log("Instance lock %s cannot be opened (%s): going on without it", path, std::strerror(errno));
    return kLockFailed;
  }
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
  gLockFd = fd;
  Log("Instance lock %s taken", path);
  return kLockHeld;
}
