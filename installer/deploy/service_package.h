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

#include <string>

// Makes a fresh private folder inside `folder` (".download-" and six random
// characters, mode 0700) and puts its path in *created. False (logged) when
// it cannot.
bool MakePackageFolder(const std::string& folder, std::string* created);

// Unpacks the member `member` of the zip `package` into `privateFolder` (the
// folder MakePackageFolder made) with unzip, found in the folders of kRootPath
// (never through PATH) and
// run with a clean environment; checks that what arrived is a non-empty
// regular file, makes it 0755, flushes it and renames it to `destination`.
// False, with what was wrong in the log, when the package does not unpack,
// lacks the member, or the member is not a regular file.
bool PlaceServiceProgram(const std::string& package, const std::string& privateFolder,
                         const std::string& member, const std::string& destination);

// Removes `path` and everything below it without following links; logs what
// cannot be removed. True when nothing is left.
bool RemoveTree(const std::string& path);

// Writes the whole of data to fd (retrying short writes); false on an error.
bool WriteWhole(int fd, const char* data, size_t size);

// Flushes the folder holding `path` to the disk, so that a rename into it
// survives a power cut.
void SyncFolderOf(const std::string& path);
