// The unattended removal, "diroverizo-setup --unattended --uninstall": the
// front end of the removal's sequence (road/uninstall_road.h) that prints
// its steps and maps its outcome to the unattended mode's statuses. The
// wizard's removal ("diroverizo-setup --uninstall") is the program's
// (installer/program.h), with the pages of gui/uninstall_pages.h.
//
// Runs as root on the process's main thread; the installer program
// (installer/program.h) relaunches an administrator's wizard copy as root
// first.
#pragma once

#include <cstdio>

#include "net/proxy_setting.h"
#include "util/language.h"

// The unattended removal: prints its steps to `out`, errors to `err`, and
// returns the unattended mode's status (installer/unattended_status.h):
// kUaOk, kUaNotRoot, kUaAnotherInstallation, kUaNothingInstalled,
// kUaNoticeFailed, kUaRemovalIncomplete. waitPeriodMs: the notice's wait for
// data (0: 30 s). The messages are in `language`, the install log's in
// English. `proxy`: the start-up's proxy choice, from which the notice's
// proxy is chosen (the default is none).
int RunUnattendedUninstall(int argc, char** argv, const char* params, unsigned waitPeriodMs,
                           FILE* out, FILE* err, Language language = Language::kEnglish,
                           const ProxySetting& proxy = ProxySetting());
