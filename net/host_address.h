// ResolveHostAddress: the IPv4 address of the host that a connection goes
// to, for both socket classes (net/global_socket.h, net/http_connection.h).
//
// Runs on the calling thread and blocks for the lookup; the calling
// thread's resolver is bounded to two tries of two seconds per name server.
#pragma once

#include <netinet/in.h>

// Resolves host into *addr: a host that is a dotted IPv4 address in full
// as it is, any other by name, even when it begins with a digit ("9node.test";
// its first IPv4 address). False when it does not resolve.
bool ResolveHostAddress(const char* host, in_addr* addr);
