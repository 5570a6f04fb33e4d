// The installer program (installer/program.h) with a stand-in installation
// road, for the start-up tests: the road opens the wizard window with one
// page, as the real road does first, and reports on standard output that it
// ran and how the page ended.
#include <cstdio>

#include "gui/base_win.h"
#include "gui/inst_win.h"
#include "installer/program.h"

namespace {

int StandInInstallRoad(int argc, char** argv, const char* params, const ProxySetting&) {
  printf("InstallService ran (params %s)\n", params ? "given" : "null");
  fflush(stdout);
  BaseWin::InitGUI(argc, argv, true);
  InstWin page;
  page.Init("Welcome", "Step 1 of 5");
  page.AddLabel("Stand-in installation road", 0);
  page.AddButtons(0, 2, true);
  int code = page.Show();
  printf("wizard code %d\n", code);
  fflush(stdout);
  return code == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return RunInstallerProgram(argc, argv, StandInInstallRoad); }
