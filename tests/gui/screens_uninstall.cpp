// The wizard's removal pages for screenshots ("diroverizo-setup
// --uninstall"): the question, and the closing pages.
#include "gui/alerts.h"
#include "gui/uninstall_pages.h"
#include "tests/gui/screens.h"

DV_SCREEN(uninstall_question) { UninstallQuestionPage(); }
DV_SCREEN(uninstall_removed) {
  UninstallDonePage(RemovalEnd::kRemoved, "/var/log/diroverizo_uninstall.log");
}
DV_SCREEN(uninstall_server_not_told) {
  UninstallDonePage(RemovalEnd::kRemovedServerNotTold, "/var/log/diroverizo_uninstall.log");
}
DV_SCREEN(uninstall_not_installed) { UninstallNotInstalledPage(); }
DV_SCREEN(alert_no_init_system) { ShowNoInitSystemMessage(argc, argv); }
