// The install log: time-stamped lines in kLogFolder + LogName().
//
// Each Log call opens the file, writes exactly one line with a single write
// call (so lines from several threads never interleave) and closes it again.
// A line is the ctime-style stamp ("Wed Jun  5 09:04:01 2024"), a space, the
// message and a line feed; carriage returns and line feeds inside the line
// become '?', and a line is at most 4093 bytes including its terminator. A
// file larger than 100000 bytes is emptied before the next line. Nothing is
// logged while LogName() is empty. By default lines are silently lost while
// the installation folder does not exist; the installer, once it runs as
// root, has the log make its missing folders (SetLogFolder), so that a run
// keeps its log from the first line, also one that fails before anything is
// installed.
#pragma once

#include <cstddef>
#include <string>

#include "util/installation_layout.h"

// Sets the log file's name (ASCII; null gives the empty name), empty at
// program start; the program sets the layout's installLogName. Set it
// before the threads that log start: single-threaded writers only.
void SetLogName(const char* name);
// The log file's name as SetLogName last set it.
const std::string& LogName();

enum : unsigned {
  kLogPathUnits = 520,      // the buffer CreateLogFile composes the path in
  kLogSizeLimit = 100000,   // larger files are emptied before a line
  kLogLineLimit = 4093,     // longest line, stamp and line feed included
};

// The log folder, with its trailing slash.
inline constexpr const char* kLogFolder = kStandardLayout.installLogFolder;

// Who may read the log file.
enum class LogAccess {
  kShared,   // created 0644 (the install log, inside root's folder)
  kPrivate,  // created 0600, an existing file made 0600; never opened
             // through a symbolic link (O_NOFOLLOW) nor when it is not a
             // regular file: the line is then lost (a log in a folder
             // that others may share, such as /var/log)
};

// Where the log goes from now on: `folder` (absolute, with its trailing
// slash; null: kLogFolder) and, when makeFolders, every missing folder of
// that path is made (0755) before a line is written; otherwise only the
// last one, as by default; `access` as above. Set once, before any thread
// logs. The text must outlive its use (a literal).
void SetLogFolder(const char* folder, bool makeFolders,
                  LogAccess access = LogAccess::kShared);

// Composes the log path in buffer (kLogPathUnits units), creates the log
// folder (one level), and opens the file as WinWPathMakeRef does (a private
// log as LogAccess::kPrivate says). Returns the descriptor, or -1 (also for
// a null buffer).
int CreateLogFile(char16_t* buffer, bool truncate);

// Appends one line to the install log. Errors are ignored.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
