// The places an installation writes and their writability.
#include "deployment/writable_places.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include "deployment/service_manager.h"
#include "util/log.h"

namespace {

// Follows links through stat, so a link to a folder counts as a folder; any stat failure, such as
// a missing path, gives false.
bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `folder`, or the nearest existing folder above it, with its links
// resolved.
std::string NearestExistingFolder(const std::string& folder) {
  // Drops the last component until a folder is found or / is reached: /root/KVO/new with only
  // /root existing steps to /root/KVO, then /root. A path with no slash, or a missing /opt, falls
  // to /.
  std::string at = folder.empty() ? "/" : folder;
  while (!IsFolder(at) && at != "/") {
    const size_t slash = at.rfind('/');
    at = (slash == 0 || slash == std::string::npos) ? "/" : at.substr(0, slash);
  }
  char resolved[PATH_MAX];
  // When realpath fails, the unresolved folder is returned, so the checks below still run on it.
  if (realpath(at.c_str(), resolved) == nullptr) return at;
  return resolved;
}

}  // namespace

std::vector<std::string> PlacesWrittenBy(InitSystem system, const std::string& installationFolder) {
  std::vector<std::string> places;
  // For kNone the list stays empty, so FirstUnwritablePlace returns its all-writable result.
  if (system == InitSystem::kNone) return places;
  places.push_back(installationFolder);
  if (const ServiceManager* row = ServiceManagerFor(system))
    for (const std::string& folder : row->foldersWritten(kStandardLayout)) places.push_back(folder);
  return places;
}

PlaceCheck CheckPlace(const std::string& folder) {
  PlaceCheck check;
  check.place = folder;
  check.judged = NearestExistingFolder(folder);
  struct statvfs fs;
  // A failing statvfs decides nothing here; the access test below then judges the folder alone.
  if (statvfs(check.judged.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
    check.access = PlaceAccess::kReadOnly;
    check.reason = "on a read-only file system";
    return check;
  }
  if (access(check.judged.c_str(), W_OK) != 0) {
    check.access = errno == EROFS ? PlaceAccess::kReadOnly : PlaceAccess::kNotWritable;
    check.reason = std::strerror(errno);
  }
  return check;
}

PlaceCheck FirstUnwritablePlace(InitSystem system, const std::string& installationFolder) {
  for (const std::string& place : PlacesWrittenBy(system, installationFolder)) {
    PlaceCheck check = CheckPlace(place);
    if (check.access == PlaceAccess::kWritable) continue;
    Log("%s cannot take new files: %s is %s", place.c_str(), check.judged.c_str(),
        check.reason.c_str());
    return check;
  }
  return PlaceCheck();
}
