// A tiny program that reads its own parameter block as the installer does
// and prints what it found: used to check that a stamped copy of a built
// program reads back the stamped server and owner.
#include <cstdio>

#include "state/init_vars.h"
#include "state/params.h"
#include "state/shared_state.h"

int main() {
  InitVars();
  const bool found = LoadComInfo(ParamBlock());
  std::printf("found=%d\nnode=%s\ncentral=%s\nport=%d\nowner=%s\n", found ? 1 : 0,
              szNode ? szNode : "(null)", szCentralNode ? szCentralNode : "(null)",
              static_cast<int>(iPortNode), accountOwnerId ? accountOwnerId : "(null)");
  return found ? 0 : 3;
}
