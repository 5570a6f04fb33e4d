#include "installer/display_grant.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "deployment/run_command.h"
#include "installer/startup.h"  // StartupRunOptions
#include "util/log.h"

namespace {

// The protocol's family of the "LOCAL:" entry (every local connection).
const int kFamilyLocalHost = 252;
const char kRootEntryType[] = "localuser";
const char kRootEntryValue[] = "root";

bool Equals(const char* data, int length, const char* text) {
  return length == static_cast<int>(strlen(text)) && memcmp(data, text, strlen(text)) == 0;
}

// True when the access list lets every local client in, or root by name;
// `reason` says which.
bool AccessListAdmitsRoot(Display* display, std::string* reason) {
  int count = 0;
  Bool enabled = True;
  XHostAddress* hosts = XListHosts(display, &count, &enabled);
  bool admitted = false;
  if (!enabled) {
    admitted = true;
    *reason = "access control is disabled";
  }
  for (int i = 0; hosts != nullptr && i < count && !admitted; ++i) {
    if (hosts[i].family == kFamilyLocalHost) {
      admitted = true;
      *reason = "the access list admits every local client (LOCAL:)";
    } else if (hosts[i].family == FamilyServerInterpreted && hosts[i].address != nullptr) {
      const auto* entry = reinterpret_cast<const XServerInterpretedAddress*>(hosts[i].address);
      if (Equals(entry->type, entry->typelength, kRootEntryType) &&
          Equals(entry->value, entry->valuelength, kRootEntryValue)) {
        admitted = true;
        *reason = "the access list holds SI:localuser:root";
      }
    }
  }
  if (hosts != nullptr) XFree(hosts);
  return admitted;
}

// True when a connection that presents no key (an empty authority file) is
// accepted: the access list lets this user in without the key.
bool ConnectsWithoutKey(const char* name) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return true;  // unknown: treated as "the key is not needed"
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    setenv("XAUTHORITY", "/dev/null", 1);
    Display* display = XOpenDisplay(name);
    _exit(display != nullptr ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

}  // namespace

RootDisplayProbe ProbeRootDisplayAccess() {
  RootDisplayProbe probe;
  const char* name = getenv("DISPLAY");
  const std::string shown = name ? name : "(unset)";
  Display* display = name && name[0] ? XOpenDisplay(name) : nullptr;
  if (display == nullptr) {
    probe.access = RootDisplayAccess::kNoDisplay;
    probe.reason = "the display cannot be opened";
  } else if (AccessListAdmitsRoot(display, &probe.reason)) {
    probe.access = RootDisplayAccess::kAdmitted;
  } else if (!ConnectsWithoutKey(name)) {
    probe.access = RootDisplayAccess::kAdmitted;
    probe.reason = "the display admits by the key in the XAUTHORITY file, which root is given";
  } else {
    probe.access = RootDisplayAccess::kRefused;
    probe.reason = "the access list admits this user but not root, and no key is needed";
  }
  if (display != nullptr) XCloseDisplay(display);
  Log("Display %s for root: %s (%s)", shown.c_str(),
      probe.access == RootDisplayAccess::kAdmitted  ? "admitted"
      : probe.access == RootDisplayAccess::kRefused ? "refused"
                                                     : "no display",
      probe.reason.c_str());
  return probe;
}

bool GrantDisplayToRoot() {
  return ExitedWithZero(RunCommand({"xhost", "+si:localuser:root"}, StartupRunOptions(true)));
}

void RemoveDisplayGrant() { RunCommand({"xhost", "-si:localuser:root"}, StartupRunOptions(true)); }

bool GrantDisplayIfNeeded() {
  if (ProbeRootDisplayAccess().access != RootDisplayAccess::kRefused) return false;
  return GrantDisplayToRoot();
}
