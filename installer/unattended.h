// Unattended installation: the installer's road without a window, for
// administrators who install on many machines; its command line is in
// installer/unattended_options.h, its statuses in
// installer/unattended_status.h.
//
// RunUnattended checks what the road itself does not (the license, root,
// the instance lock, the passwords read and checked before anything is
// changed or sent) and then runs the installation road
// (road/install_road.h) with the unattended front end: each step is printed
// on standard output; a failure ends the road with its own exit status and,
// when the server gave one, the server's message on standard error. The
// display is never used. docs/UNATTENDED.md lists the options and the
// statuses. Runs on the process's main thread.
#pragma once

#include <cstdio>

#include "installer/unattended_options.h"
#include "installer/unattended_status.h"
#include "net/proxy_setting.h"
#include "util/language.h"

// Runs the whole mode for parsed options: --help and --version print and
// return 0; --uninstall the unattended removal
// (installer/unattended_uninstall.h);
// otherwise the installation road. `params` is the embedded
// parameter block; waitPeriodMs the transport's wait for data (0: 30 s), for
// the account requests and the download alike.
// `out` and `err` receive the steps and the errors, in `language`; the
// install log keeps them in English. `proxy` is the start-up's proxy choice
// (installer/proxy_choice.h), from which the requests' proxy is chosen; the
// default is none.
int RunUnattended(const UnattendedOptions& options, int argc, char** argv, const char* params,
                  unsigned waitPeriodMs, FILE* in, FILE* out, FILE* err,
                  Language language = Language::kEnglish,
                  const ProxySetting& proxy = ProxySetting());
