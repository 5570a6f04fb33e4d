// The service package on the disk: the private folder it is downloaded
// into, the unpacking of its one program, and the placement of that program.
//
// The package arrives inside the installation folder, in a fresh folder of
// its own (mode 0700, so nobody but root can reach what is being unpacked).
// Only the member "ZEZiduzude" is unpacked, there and nowhere else; every
// other member of the zip stays in the zip. The unpacked member must be a
// regular file (a link or a folder is refused without being followed); it
// becomes 0755, is flushed to the disk and is renamed into its place, so the
// program is at no moment writable by others nor half written. The private
// folder is removed on every road. All of this runs as root, on the thread
// that deploys; the caller owns the paths it passes.
#pragma once

#include <cstdint>
#include <string>

// The largest program the package may unpack to.
inline constexpr std::uint64_t kMaxUnpackedBytes = 64ull << 20;  // 64 MiB

// How the unpacking of the one member ended.
enum class UnpackResult {
  kOk,
  kNotZip,       // the package is not a zip archive
  kNoMember,     // the member is not in it
  kEncrypted,    // the member is password-protected: refused, never asked for
  kNotRegular,   // the archive marks the member as a link, folder or device
  kTooLarge,     // the member (by its header, or by what it unpacks to)
                 // exceeds the cap
  kNoSpace,      // not enough free space for it, before or while writing
  kWriteFailed,  // the unpacked file could not be created or written
  kCorrupt,      // the compressed data is wrong, its length or CRC is not
                 // the declared one, or the method is neither stored nor
                 // deflated
};

// "ok", "not a zip archive", "member missing", "encrypted member", "not a
// regular file", "too large", "no space left", "write failed", "corrupt
// member". A static text, never null.
const char* UnpackResultName(UnpackResult result);

// Limits of UnpackMember; the defaults are the deployment's.
struct UnpackLimits {
  std::uint64_t maxBytes = kMaxUnpackedBytes;
  // Compare the member's size with the free space of the target's file
  // system before writing anything.
  bool checkFreeSpace = true;
};

// Unpacks the member named exactly `member` of the zip `package` into the
// new file `target` (created exclusively, 0700, never through a link) with
// the zip library linked into the program: no other program runs, nothing
// is ever asked. The member is refused when its header declares more than
// limits.maxBytes; its stored bytes are then read raw and unpacked (stored
// or deflated) under the same cap counted as they come, so a header that
// declares less than the data holds stops at the cap (kTooLarge); what was
// unpacked must have exactly the declared size and CRC (else kCorrupt). On any failure `target` is removed again, so the disk is
// left as it was; the reason is logged.
UnpackResult UnpackMember(const std::string& package, const std::string& member,
                          const std::string& target, const UnpackLimits& limits = UnpackLimits());

// Makes a fresh private folder inside `folder` (".download-" and six random
// characters, mode 0700) and puts its path in *created. False (logged) when
// it cannot.
bool MakePackageFolder(const std::string& folder, std::string* created);

// Unpacks the member `member` of the zip `package` into `privateFolder` (the
// folder MakePackageFolder made) with UnpackMember; checks that what arrived is a non-empty
// regular file, makes it 0755, flushes it and renames it to `destination`.
// False, with what was wrong in the log, when the package does not unpack
// (any UnpackResult but kOk), or what arrived is not a non-empty regular
// file.
bool PlaceServiceProgram(const std::string& package, const std::string& privateFolder,
                         const std::string& member, const std::string& destination);

// Removes `path` and everything below it without following links; logs what
// cannot be removed. True when nothing is left.
bool RemoveTree(const std::string& path);

// Writes the whole of data to fd (retrying short writes); false on an error.
bool WriteWhole(int fd, const char* data, size_t size);

// Writes `text` to a fresh file beside `path`, gives it `mode`, flushes it
// and renames it over `path`: the file is either the old one or the whole
// new one. False (logged, nothing left behind) when it cannot.
bool WriteFileAtomically(const char* path, const char* text, unsigned mode);

// Flushes the folder holding `path` to the disk, so that a rename into it
// survives a power cut.
void SyncFolderOf(const std::string& path);
