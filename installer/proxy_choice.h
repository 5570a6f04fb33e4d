// The proxy of the installer's requests, chosen once at start-up.
//
// ChooseProxySetting takes, first found wins: the environment
// (https_proxy / http_proxy / no_proxy and their upper-case forms), the
// unattended --proxy URL (for both schemes), then the desktop user's GNOME
// proxy setting (manual mode only), which is read with `gsettings` as that
// user before the relaunch as root (the relaunch hands the chosen setting,
// credentials included, to the root copy on its private input, never on a
// command line: RelaunchAsRoot, installer/startup.h). The choice is logged
// by host and port only, and returned: the program hands the value down to
// the parameter block's reader, which takes the proxy of the server's
// requests from it once (state/params.h), and to the relaunch. Runs on the
// main thread before any other thread exists.
#pragma once

#include <string>

#include "net/proxy_setting.h"

// The output of "gsettings get <schema> <key>" ("'manual'\n", "8080\n"),
// empty when gsettings could not run or failed.
using GsettingsReader = std::string (*)(const char* schema, const char* key);

// The desktop's GNOME proxy setting through `read` (null: runs
// /usr/bin/gsettings); no proxy unless the mode is 'manual'.
ProxySetting GnomeProxySetting(GsettingsReader read = nullptr);

// The choice described above; `optionUrl` is the --proxy value or the URL
// of the --proxy-file (empty when not given; checked by the option parser),
// named `optionSource` in the log, `readDesktop` whether the GNOME setting
// may be read (the user's own copy, before the relaunch).
ProxySetting ChooseProxySetting(const std::string& optionUrl, bool readDesktop,
                                GsettingsReader read = nullptr,
                                const char* optionSource = "--proxy");

// A relaunched root copy's proxy: `handed`, as the user's copy chose it and
// handed it on the private input (installer/startup.h), whatever root's
// environment names; logged as ChooseProxySetting does, and returned.
ProxySetting UseHandedProxySetting(const ProxySetting& handed);
