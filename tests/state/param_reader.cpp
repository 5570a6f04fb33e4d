// A tiny program that reads its own parameter block as the installer does
// and prints what it found: used to check that a stamped copy of a built
// program reads back the stamped server and owner.
#include <cstdio>

#include "state/params.h"

int main() {
  const StampedServer server = ReadStampedServer(ParamBlock());
  const bool found = server.hasAddress;
  std::printf("found=%d\nnode=%s\ncentral=%s\nport=%d\nowner=%s\n", found ? 1 : 0,
              found ? server.nodeHost.c_str() : "(null)",
              found ? server.centralNodeHost.c_str() : "(null)",
              static_cast<int>(server.nodePort), server.ownerId.c_str());
  return found ? 0 : 3;
}
