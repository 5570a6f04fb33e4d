// The wizard's front end of the standalone removal ("diroverizo-setup
// --uninstall", road/uninstall_road.h): the question page, the page shown
// while the removal runs on a thread of its own, and the closing pages
// (gui/uninstall_pages.h). Starts the toolkit with the wizard's frame when
// made; runs on the user-interface thread.
#pragma once

#include "road/uninstall_road.h"

class WizardUninstallFrontEnd : public UninstallFrontEnd {
 public:
  WizardUninstallFrontEnd(int argc, char** argv);

  // The question page: Next removes, Cancel leaves everything as it is.
  bool ConfirmRemoval() override;
  // The removal on its own thread while its page is shown.
  RemovalOutcome Remove(const RemovalJob& removal) override;
  // The not-installed page, or the page that says how the removal ended
  // and where its log is; nothing after a cancel.
  void Finished(const RemovalOutcome& outcome) override;
};
