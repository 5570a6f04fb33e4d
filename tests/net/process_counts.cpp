#include "tests/net/process_counts.h"

#include "tests/support/files.h"

int CountOpenDescriptors() { return static_cast<int>(dvtest::ListFolder("/proc/self/fd").size()); }
int CountThreads() { return static_cast<int>(dvtest::ListFolder("/proc/self/task").size()); }
