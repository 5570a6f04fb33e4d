// The name services the program asks for host names and accounts.
//
// The shipped installer file is linked statically with the C library, whose
// "files" and "dns" services are built in; any other service that a
// desktop's /etc/nsswitch.conf names (mdns, resolve, sss, ldap, ...) would be
// loaded as a shared module of the desktop's own C library into a program
// that already carries one, which is not safe. UseBuiltInNameServices()
// therefore fixes, in a static program, the host lookup to "files dns"
// (/etc/hosts, then the name servers of /etc/resolv.conf) and the account
// and group lookups to "files", whatever the desktop's nsswitch.conf says.
// In a dynamically linked program it does nothing: the desktop's own C
// library loads its own modules.
//
// Call it once at the start of main, before any thread or lookup; it
// returns false when the C library refused a setting (the lookups then
// follow nsswitch.conf).
#pragma once

bool UseBuiltInNameServices();
