/*
 * Helpers that put the service program in place: unpacking one member of the downloaded package
 * into a private folder, checking it, then renaming it onto its destination, plus writing,
 * flushing and tree-removal helpers. MakePackageFolder creates the private folder that
 * PlaceServiceProgram unpacks into.
 */
#include "installer/deploy/service_package.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "installer/deploy/run_command.h"
#include "util/log.h"

namespace {

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  // With FTW_DEPTH a folder is reported as FTW_DP after its contents, so rmdir finds it empty.
  int rc = type == FTW_DP ? rmdir(path) : unlink(path);
  if (rc != 0 && errno != ENOENT) Log("Cannot remove %s (%s)", path, std::strerror(errno));
  // Returning 0 keeps nftw walking past an entry that could not be removed; RemoveTree judges the
  // result afterwards.
  return 0;
}

}  // namespace

bool WriteWhole(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t w = write(fd, data, size);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes or any error other than EINTR ends the loop as a failure, so it cannot
    // spin.
    if (w <= 0) return false;
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // For example "/opt/kvo/svc" gives "/opt/kvo", "/svc" gives "/", and a bare "svc" gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Flushing the folder makes a rename into it durable, not only the file's data.
  if (fsync(fd) != 0) Log("Cannot flush the folder %s (%s)", folder.c_str(), std::strerror(errno));
  close(fd);
}

bool RemoveTree(const std::string& path) {
  struct stat st;
  // A path that is already gone counts as removed.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  // FTW_PHYS removes a symbolic link itself instead of following it. The outcome is taken from the
  // second lstat, so a partial removal returns false.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool MakePackageFolder(const std::string& folder, std::string* created) {
  std::string name = folder + "/.download-XXXXXX";
  // mkdtemp replaces the XXXXXX and creates the folder with mode 0700. `created` is set only on
  // success.
  if (mkdtemp(name.data()) == nullptr) {
    Log("Cannot make a private download folder in %s (%s)", folder.c_str(), std::strerror(errno));
    return false;
  }
  *created = name;
  return true;
}

bool PlaceServiceProgram(const std::string& package, const std::string& privateFolder,
                         const std::string& member, const std::string& destination) {
  // unzip is taken only from the system folders, so PATH cannot choose which program unpacks.
  const std::string unzip = FindSystemProgram("unzip");
  if (unzip.empty()) {
    Log("Service package not unpacked: no unzip in the system folders");
    return false;
  }
  // Only the one member, into the private folder; the working folder is
  // the private folder too, so nothing can land anywhere else.
  const int unzipped = RunCommand({unzip, "-qq", "-o", package, member, "-d", privateFolder},
                                  std::string(), privateFolder.c_str());
  // unzip exits with 1 for warnings only; anything above is a failed unpack
  // (11: the member is not in the package).
  if (unzipped == kRunNotStarted || !WIFEXITED(unzipped) || WEXITSTATUS(unzipped) > 1) {
    Log("Service package %s: the member %s could not be unpacked (%s)", package.c_str(),
        member.c_str(), DescribeStatus(unzipped).c_str());
    return false;
  }

  const std::string unpacked = privateFolder + "/" + member;
  // O_NOFOLLOW fails with ELOOP on a symbolic link. O_NONBLOCK keeps a FIFO from blocking the
  // open, so the S_ISREG test can reject it.
  int fd = open(unpacked.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Log("Service package: the member %s cannot be opened (%s%s)", member.c_str(),
        std::strerror(errno), errno == ELOOP ? ": it is a symbolic link" : "");
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    Log("Service package: the member %s is not a regular file (mode %o)", member.c_str(),
        static_cast<unsigned>(st.st_mode));
    ok = false;
  } else if (ok && st.st_size == 0) {
    Log("Service package: the member %s is empty", member.c_str());
    ok = false;
  }
  // The mode and the flush go through the descriptor, so they apply to the file that was checked.
  if (ok && (fchmod(fd, 0755) != 0 || fsync(fd) != 0)) {
    Log("Service package: the program cannot be made 0755 and flushed (%s)", std::strerror(errno));
    ok = false;
  }
  close(fd);
  if (!ok) return false;
  // rename fails with EXDEV across file systems, so the private folder must lie on the
  // destination's file system.
  if (rename(unpacked.c_str(), destination.c_str()) != 0) {
    Log("Cannot put the service program in place at %s (%s)", destination.c_str(),
        std::strerror(errno));
    return false;
  }
  SyncFolderOf(destination);
  Log("Service program placed at %s (0755, %lld bytes)", destination.c_str(),
      static_cast<long long>(st.st_size));
  return true;
}
