// The previous-version page (code 30): the first page when an earlier
// installation is on the machine. Next (31) lets the wizard driver remove it.
#include "gui/page_codes.h"
#include "gui/pages_install.h"
#include "util/catalog.h"

int PreviousVersionPage() {
  return ShowTextPage(N_("DIRoverizo Setup"), " ", 2,
                      {{N_("You currently have a previous version of DIRoverizo"), 0},
                       {N_("installed. If you continue, previous installation will be"), 0},
                       {N_("removed. Do you wish to continue anyway?"), 0}},
                      9, kCodeNone, kCodeRemove, true);
}
