// Stand-in for the installation road, linked with the real program entry
// (installer/main.cpp) into the program that the start-up tests run: it
// opens the wizard window with one page, as the real road does first, and
// reports on standard output that it ran and how the page ended.
#include <cstdio>

#include "gui/base_win.h"
#include "gui/inst_win.h"
#include "installer/install_service.h"

int InstallService(int argc, char** argv, const char* params) {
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

int InstallService(int argc, char** argv, const char* params, unsigned) {
  return InstallService(argc, argv, params);
}
