// The previous-version page (code 30): the first page when an earlier
// installation is on the machine. Next (31) lets the wizard driver remove it.
#include "gui/page_codes.h"
#include "gui/pages_install.h"

int Remove1_1() {
  InstWin win;
  win.Init("DIRoverizo Setup", " ");
  win.AddNullLine(2);
  win.AddLabel("You currently have a previous version of DIRoverizo", 0);
  win.AddLabel("installed. If you continue, previous installation will be", 0);
  win.AddLabel("removed. Do you wish to continue anyway?", 0);
  win.AddNullLine(9);
  win.AddButtons(kCodeNone, kCodeRemove, true);
  return win.Show();
}
