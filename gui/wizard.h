// The wizard's start: the toolkit with the wizard's window, and the first
// page the wizard shows. The pages themselves are asked one by one by the
// installation road through the wizard's front end
// (installer/wizard_front_end.h): the previous-version page, the welcome,
// the license, the registration's pages (gui/registration_pages.h) and the
// Finish page, each a function or an object of gui/ that takes and returns
// plain values. Everything runs on the user-interface thread.
#pragma once

#include "gui/page_codes.h"

// The first page of the wizard: 30 (the previous-version page) when an
// installation is on the machine (ExistPreviousVersion), else 1 (Welcome);
// logged as "Wizard starts with page N (name)".
int PrepareWizard();

// PrepareWizard, then the toolkit's start with argc and argv (the wizard's
// framed window); returns the first page code.
int StartWizardWindow(int argc, char** argv);

// The installation folder, "/root/KVO" whatever root's home folder is.
const char* InstallationFolder();
