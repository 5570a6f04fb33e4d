// Test support: whole files, folders and the working folder, for test bodies
// and fixtures. Paths are plain strings; nothing here throws. A failure is a
// false result, an empty text or an empty list, so that the calling test
// states what it expected.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dvtest {

// Reads a whole file; false when it cannot be opened.
bool ReadFile(const std::string& path, std::string* content);
// The whole content of a file; empty when it cannot be opened.
std::string FileText(const std::string& path);
// Writes a whole file (created or truncated) and gives it `mode`; false on
// failure.
bool WriteFile(const std::string& path, const std::string& content, int mode = 0644);
// Everything written to `f` (a std::tmpfile the code under test wrote to),
// read from its start; `f` is closed.
std::string ReadAndClose(FILE* f);
// True when something (a link included, not followed) is at `path`.
bool Exists(const std::string& path);
// The entries of a folder, sorted ("." and ".." left out); empty when the
// folder cannot be read.
std::vector<std::string> ListFolder(const std::string& path);
// Runs a shell command line (fixture building only); its exit status, or -1
// when it did not exit normally.
int Shell(const std::string& line);

// A fresh folder below /tmp named after `prefix`, removed with all its
// content by the destructor (a removal that fails is a test failure).
// path() is empty when no folder could be made.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "dv-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Changes the working folder for the lifetime of the object and changes back
// to the one before at its end.
class InFolder {
 public:
  explicit InFolder(const std::string& path);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

}  // namespace dvtest
