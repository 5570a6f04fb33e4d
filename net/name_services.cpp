// UseBuiltInNameServices: the C library's built-in name services in a static
// program (DV_STATIC_PROGRAM, set by cmake/release.cmake).
#include "net/name_services.h"

#include "util/log.h"

#ifdef DV_STATIC_PROGRAM
#include <nss.h>
#endif

bool UseBuiltInNameServices() {
#ifdef DV_STATIC_PROGRAM
  struct Setting {
    const char* database;
    const char* services;
  } const settings[] = {
      {"hosts", "files dns"},
      {"passwd", "files"},
      {"group", "files"},
  };
  bool ok = true;
  for (const Setting& s : settings) {
    if (__nss_configure_lookup(s.database, s.services) != 0) {
      Log("Name services: the C library refused \"%s: %s\"", s.database, s.services);
      ok = false;
    }
  }
  return ok;
#else
  return true;
#endif
}
