// The places an installation writes to and whether each can take new files,
// found before anything is sent or written: the folder of the init
// system's registration file (the systemd unit folder, or /etc/init.d for
// OpenRC and SysV init, with the run-level folders rc-update, update-rc.d
// and chkconfig write) and the installation folder. On atomic and image-based
// systems some of them are read-only (a read-only /etc/systemd/system, /etc
// or /root); the installation road refuses there before its login.
//
// Writability is asked of the file system, never read from a path's name:
// the mount holding the folder must not be read-only (statvfs ST_RDONLY)
// and the folder must be writable for this process (access W_OK). A folder
// that does not exist yet is judged by the nearest folder above it that
// does, reached through links (/root as a link to var/roothome is judged by
// /var/roothome). Nothing is created. Pure reads, on any thread.
#pragma once

#include <string>
#include <vector>

#include "state/installation_record.h"

// Whether a folder can take new files.
enum class PlaceAccess {
  kWritable,
  kReadOnly,     // on a read-only mount (or the file system says EROFS)
  kNotWritable,  // writable mount, but this process may not write there
};

struct PlaceCheck {
  PlaceAccess access = PlaceAccess::kWritable;
  std::string place;   // the folder as the installation names it
  std::string judged;  // the existing folder that was checked (resolved)
  std::string reason;  // why it is not writable, for the log; empty when it is
};

// The folders that the registration through `system` and the installation
// into `installationFolder` write, in the order they are written: the
// installation folder, then the registration's folders (for OpenRC also
// /etc/runlevels/default, for SysV init the run-level link folders
// /etc/rc?.d, where they exist). None for kNone.
std::vector<std::string> PlacesWrittenBy(InitSystem system, const std::string& installationFolder);

// Checks `folder` (see above).
PlaceCheck CheckPlace(const std::string& folder);

// The first of PlacesWrittenBy(system, installationFolder) that cannot take
// new files, each check logged when it fails; kWritable with an empty place
// when all can.
PlaceCheck FirstUnwritablePlace(InitSystem system, const std::string& installationFolder);
