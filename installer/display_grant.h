// The display grant: lets the root copy of the installer, started through a
// root tool, show its window on the desktop user's X display, narrowly and
// only while it runs.
//
// The user's copy, before it relaunches, asks whether root can already
// connect (ProbeRootDisplayAccess). Only when it cannot does the user's copy
// add the server-interpreted entry "si:localuser:root" to the display's
// access list (GrantDisplayToRoot, "xhost +si:localuser:root"), and it takes
// exactly that entry away again (RemoveDisplayGrant, "xhost
// -si:localuser:root") when the root tool, and with it the root copy, has
// ended, whatever the way out: a normal end, Cancel, an error, a signal, a
// refused password; or at once when no root tool could be started. An entry
// that the display had before is never removed. A root installer grants
// nothing: either it can connect already, or it cannot change the list.
//
// xhost runs as a program of start-up (StartupRunOptions: logged with its
// outcome). Start-up's thread only; the probe forks a short-lived child and
// must run before the installer starts any thread.
#pragma once

#include <string>

// Whether root, given the DISPLAY and XAUTHORITY that the relaunch passes on
// (installer/startup.h RelaunchOptions: --xauthority), can connect to the display.
enum class RootDisplayAccess {
  kAdmitted,   // root connects already: no grant is needed
  kRefused,    // root would be refused: the grant is needed
  kNoDisplay,  // the user's own connection fails: there is nothing to grant
};

struct RootDisplayProbe {
  RootDisplayAccess access = RootDisplayAccess::kNoDisplay;
  std::string reason;  // for the log: why, in words
};

// Tells whether root can already connect to the display that DISPLAY names.
// Root is admitted when the display's access control is off, when its
// access list holds "si:localuser:root" or a "LOCAL:" entry, or when the
// user's own connection needs the key in the XAUTHORITY file (a connection
// without it is refused), since root is handed the same file. Otherwise
// (for instance the user is admitted by "si:localuser:USER" alone, as under
// a Wayland compositor's XWayland) root would be refused. Logs the answer.
RootDisplayProbe ProbeRootDisplayAccess();

// "xhost +si:localuser:root" on the user's display; true when it exited
// with status 0.
bool GrantDisplayToRoot();

// "xhost -si:localuser:root" on the user's display (its outcome is
// logged). Shaped to be RunOptions::whenEnded.
void RemoveDisplayGrant();

// The whole decision: probes and, when root would be refused, grants.
// True when the grant was added here (and so must be removed).
bool GrantDisplayIfNeeded();
