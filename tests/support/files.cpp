/*
 * Small POSIX and iostream helpers for tests: whole-file reads and writes, folder listing, shell
 * commands, and two scope guards. TempFolder makes a scratch folder below /tmp and removes it at
 * its end; InFolder switches the working folder and switches back. Failures come back as values,
 * except that TempFolder's destructor reports a failed removal through GoogleTest.
 */
#include "tests/support/files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace dvtest {

bool ReadFile(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  // Streaming the whole buffer reads binary content, NUL bytes included, in one step.
  all << in.rdbuf();
  *content = all.str();
  return true;
}

std::string FileText(const std::string& path) {
  std::string content;
  return ReadFile(path, &content) ? content : std::string();
}

std::string ReadAndClose(FILE* f) {
  std::string text;
  // Rewinds first because the writer leaves the position at the end, then reads 512-byte chunks
  // until fread returns 0.
  std::rewind(f);
  char chunk[512];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  std::fclose(f);
  return text;
}

bool WriteFile(const std::string& path, const std::string& content, int mode) {
  {
    // The inner scope closes the stream before chmod, so the mode is set on the finished file; a
    // failed open leaves failbit set, so it also shows up as a failed flush.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) return false;
  }
  return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat rather than stat, so a dangling link still counts as present.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> out;
  DIR* dir = opendir(path.c_str());
  if (!dir) return out;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      out.push_back(e->d_name);
  }
  closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

int Shell(const std::string& line) {
  int status = std::system(line.c_str());
  // system gives -1 when no shell could start, and a death by signal also maps to -1, so 0 means
  // only a normal exit with status 0.
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempFolder::TempFolder(const std::string& prefix) {
  // mkdtemp replaces the six X's in place, so the pattern is copied into a writable,
  // NUL-terminated buffer.
  std::string pattern = "/tmp/" + prefix + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  if (Shell("rm -rf '" + path_ + "'") != 0) ADD_FAILURE() << "could not remove " << path_;
}

InFolder::InFolder(const std::string& path) {
  char buf[4096];
  // saved_ stays empty when getcwd fails (a path longer than 4096 bytes, for example), and then
  // the destructor does not change back.
  if (getcwd(buf, sizeof buf)) saved_ = buf;
  ok_ = chdir(path.c_str()) == 0;
}

InFolder::~InFolder() {
  if (!saved_.empty() && chdir(saved_.c_str()) != 0) {
    // The test's next steps report the wrong folder.
  }
}

}  // namespace dvtest
