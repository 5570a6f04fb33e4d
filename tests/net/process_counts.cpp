#include "tests/net/process_counts.h"

#include <dirent.h>

#include <cstring>

static int CountEntries(const char* folder) {
  DIR* d = opendir(folder);
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
  }
  closedir(d);
  return n;
}

int CountOpenDescriptors() { return CountEntries("/proc/self/fd"); }
int CountThreads() { return CountEntries("/proc/self/task"); }
