// Test support of the transport tests: how many descriptors and threads this
// test program has now (entries of /proc/self/fd and /proc/self/task; the
// descriptor count includes the one that reads the folder), to see that a
// transfer leaves none behind.
#pragma once

int CountOpenDescriptors();
int CountThreads();
