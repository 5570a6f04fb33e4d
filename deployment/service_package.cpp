#include "deployment/service_package.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <minizip/unzip.h>
#include <zlib.h>
#include <sys/statvfs.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "util/log.h"

namespace {

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  int rc = type == FTW_DP ? rmdir(path) : unlink(path);
  if (rc != 0 && errno != ENOENT) Log("Cannot remove %s (%s)", path, std::strerror(errno));
  return 0;
}

}  // namespace

bool WriteWhole(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t w = write(fd, data, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

bool WriteFileAtomically(const char* path, const char* text, unsigned mode) {
  const char* slash = std::strrchr(path, '/');
  std::string temporary = slash ? std::string(path, slash + 1) : std::string();
  temporary += std::string(".") + (slash ? slash + 1 : path) + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    Log("Cannot create a file beside %s (%s)", path, std::strerror(errno));
    return false;
  }
  bool ok = WriteWhole(fd, text, std::strlen(text));
  ok = fchmod(fd, static_cast<mode_t>(mode)) == 0 && ok;
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    Log("Cannot write %s; removing the partial file", temporary.c_str());
  } else if (rename(temporary.c_str(), path) != 0) {
    Log("Cannot put %s in place (%s)", path, std::strerror(errno));
    ok = false;
  }
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  SyncFolderOf(path);
  Log("%s written (0%o)", path, mode);
  return true;
}

void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (fsync(fd) != 0) Log("Cannot flush the folder %s (%s)", folder.c_str(), std::strerror(errno));
  close(fd);
}

bool RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool MakePackageFolder(const std::string& folder, std::string* created) {
  std::string name = folder + "/.download-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    Log("Cannot make a private download folder in %s (%s)", folder.c_str(), std::strerror(errno));
    return false;
  }
  *created = name;
  return true;
}

const char* UnpackResultName(UnpackResult result) {
  switch (result) {
    case UnpackResult::kOk: return "ok";
    case UnpackResult::kNotZip: return "not a zip archive";
    case UnpackResult::kNoMember: return "member missing";
    case UnpackResult::kEncrypted: return "encrypted member";
    case UnpackResult::kNotRegular: return "not a regular file";
    case UnpackResult::kTooLarge: return "too large";
    case UnpackResult::kNoSpace: return "no space left";
    case UnpackResult::kWriteFailed: return "write failed";
    case UnpackResult::kCorrupt: return "corrupt member";
  }
  return "unknown unpack result";
}

namespace {

// The archive's own file type of a member made on Unix (0 when it names
// none): the upper half of the external attributes.
unsigned UnixFileType(const unz_file_info64& info) {
  const unsigned madeOn = static_cast<unsigned>(info.version >> 8) & 0xff;
  if (madeOn != 3) return 0;
  return static_cast<unsigned>(info.external_fa >> 16) & S_IFMT;
}

// The free bytes of the file system holding `path` (for root the reserved
// blocks count: root may fill them); false when unknown.
bool FreeBytesBeside(const std::string& path, std::uint64_t* bytes) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct statvfs vfs;
  if (statvfs(folder.c_str(), &vfs) != 0) return false;
  const std::uint64_t blocks = geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
  *bytes = blocks * static_cast<std::uint64_t>(vfs.f_frsize);
  return true;
}

// Writes a block of the unpacked member to fd, counting it against the
// running cap first: nothing beyond `limit` bytes reaches the disk.
UnpackResult WriteUnpacked(int fd, const unsigned char* data, size_t size, std::uint64_t limit,
                           std::uint64_t* copied, uLong* crc) {
  *copied += size;
  if (*copied > limit) return UnpackResult::kTooLarge;
  *crc = crc32(*crc, data, static_cast<uInt>(size));
  while (size > 0) {
    const ssize_t w = write(fd, data, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return (w < 0 && (errno == ENOSPC || errno == EDQUOT)) ? UnpackResult::kNoSpace
                                                                    : UnpackResult::kWriteFailed;
    data += w;
    size -= static_cast<size_t>(w);
  }
  return UnpackResult::kOk;
}

// The member's bytes, read raw (as stored in the archive) from the member
// opened raw and unpacked here, into fd: at most `limit` bytes, whatever its
// header declares, so a member whose data is longer than its declared size
// stops at the cap instead of being trusted to end where it says. What was
// written must then be exactly the declared size with the declared CRC.
UnpackResult CopyMember(unzFile zip, int method, const unz_file_info64& info, int fd,
                        std::uint64_t limit, std::uint64_t* copied) {
  std::vector<unsigned char> in(64 * 1024), out(64 * 1024);
  *copied = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  z_stream stream{};
  const bool deflated = method == Z_DEFLATED;
  if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) return UnpackResult::kCorrupt;
  UnpackResult result = UnpackResult::kOk;
  bool ended = false;  // the deflated stream reached its end
  while (result == UnpackResult::kOk && !ended) {
    const int n = unzReadCurrentFile(zip, in.data(), static_cast<unsigned>(in.size()));
    if (n < 0) {
      result = UnpackResult::kCorrupt;
      break;
    }
    if (n == 0) {
      // The stored bytes are all read; a deflated stream must have ended.
      if (deflated) result = UnpackResult::kCorrupt;
      break;
    }
    if (!deflated) {
      result = WriteUnpacked(fd, in.data(), static_cast<size_t>(n), limit, copied, &crc);
      continue;
    }
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(n);
    // Inflate until the input is used up and the output block no longer
    // fills (a full block may leave output pending without more input).
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&stream, Z_NO_FLUSH);
      if (rc == Z_BUF_ERROR) break;  // no progress without more input
      if (rc != Z_OK && rc != Z_STREAM_END) {
        result = UnpackResult::kCorrupt;
        break;
      }
      ended = rc == Z_STREAM_END;
      const size_t made = out.size() - stream.avail_out;
      if (made > 0) result = WriteUnpacked(fd, out.data(), made, limit, copied, &crc);
    } while (result == UnpackResult::kOk && !ended &&
             (stream.avail_in > 0 || stream.avail_out == 0));
  }
  if (deflated) inflateEnd(&stream);
  if (result == UnpackResult::kOk && (*copied != info.uncompressed_size || crc != info.crc)) {
    Log("Service package: the member unpacked to %llu bytes with CRC %08lx, its header declares "
        "%llu bytes with CRC %08lx",
        static_cast<unsigned long long>(*copied), static_cast<unsigned long>(crc),
        static_cast<unsigned long long>(info.uncompressed_size),
        static_cast<unsigned long>(info.crc));
    result = UnpackResult::kCorrupt;
  }
  return result;
}

// *created: whether `target` was made here (and may be removed again).
UnpackResult UnpackOpened(unzFile zip, const std::string& member, const std::string& target,
                          const UnpackLimits& limits, bool* created) {
  if (unzLocateFile(zip, member.c_str(), 1) != UNZ_OK) return UnpackResult::kNoMember;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return UnpackResult::kNotZip;
  if (info.flag & 1u) return UnpackResult::kEncrypted;
  const unsigned type = UnixFileType(info);
  if (type != 0 && type != S_IFREG) return UnpackResult::kNotRegular;
  if (info.uncompressed_size > limits.maxBytes) {
    Log("Service package: the member %s would unpack to %llu bytes (at most %llu)",
        member.c_str(), static_cast<unsigned long long>(info.uncompressed_size),
        static_cast<unsigned long long>(limits.maxBytes));
    return UnpackResult::kTooLarge;
  }
  std::uint64_t free = 0;
  if (limits.checkFreeSpace && FreeBytesBeside(target, &free) && free < info.uncompressed_size) {
    Log("Service package: %llu bytes free beside %s, the member needs %llu",
        static_cast<unsigned long long>(free), target.c_str(),
        static_cast<unsigned long long>(info.uncompressed_size));
    return UnpackResult::kNoSpace;
  }
  // Opened raw: the zip library hands over the stored bytes and CopyMember
  // unpacks them under its own cap (the library would stop quietly at the
  // declared size).
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK) return UnpackResult::kCorrupt;
  if (method != 0 && method != Z_DEFLATED) {
    Log("Service package: the member %s uses the compression method %d", member.c_str(), method);
    unzCloseCurrentFile(zip);
    return UnpackResult::kCorrupt;
  }
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) {
    Log("Service package: cannot create %s (%s)", target.c_str(), std::strerror(errno));
    unzCloseCurrentFile(zip);
    return UnpackResult::kWriteFailed;
  }
  *created = true;
  std::uint64_t copied = 0;
  UnpackResult result = CopyMember(zip, method, info, fd, limits.maxBytes, &copied);
  // (A member read raw is not checked by the library: CopyMember checked
  // its length and CRC.)
  const int closed = unzCloseCurrentFile(zip);
  if (result == UnpackResult::kOk && closed != UNZ_OK) result = UnpackResult::kCorrupt;
  if (close(fd) != 0 && result == UnpackResult::kOk)
    result = errno == ENOSPC ? UnpackResult::kNoSpace : UnpackResult::kWriteFailed;
  if (result != UnpackResult::kOk)
    Log("Service package: unpacking stopped after %llu bytes",
        static_cast<unsigned long long>(copied));
  return result;
}

}  // namespace

UnpackResult UnpackMember(const std::string& package, const std::string& member,
                          const std::string& target, const UnpackLimits& limits) {
  unzFile zip = unzOpen64(package.c_str());
  UnpackResult result = UnpackResult::kNotZip;
  bool created = false;
  if (zip != nullptr) {
    result = UnpackOpened(zip, member, target, limits, &created);
    unzClose(zip);
  }
  if (result != UnpackResult::kOk) {
    // Whatever was written goes: the disk stays as it was (a file that was
    // there before is not this run's).
    if (created && unlink(target.c_str()) != 0 && errno != ENOENT)
      Log("Cannot remove %s (%s)", target.c_str(), std::strerror(errno));
    Log("Service package %s: the member %s was not unpacked (%s)", package.c_str(),
        member.c_str(), UnpackResultName(result));
  } else {
    Log("Service package %s: the member %s unpacked", package.c_str(), member.c_str());
  }
  return result;
}

bool PlaceServiceProgram(const std::string& package, const std::string& privateFolder,
                         const std::string& member, const std::string& destination) {
  if (UnpackMember(package, member, privateFolder + "/" + member) != UnpackResult::kOk)
    return false;

  const std::string unpacked = privateFolder + "/" + member;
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
  if (ok && (fchmod(fd, 0755) != 0 || fsync(fd) != 0)) {
    Log("Service package: the program cannot be made 0755 and flushed (%s)", std::strerror(errno));
    ok = false;
  }
  close(fd);
  if (!ok) return false;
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
