// ResolveHostAddress: a dotted address as it is, any other host by name.
#include "net/host_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <resolv.h>
#include <sys/socket.h>

#include <cstring>

bool ResolveHostAddress(const char* host, in_addr* addr) {
  // An address only when the whole text is one ("9node.test" is a name).
  if (inet_pton(AF_INET, host, addr) == 1) return true;
  // This thread's resolver gives up after two tries of two seconds per name
  // server, instead of its default of up to half a minute. Set once per
  // thread, never cleared: a fact of this thread's resolver, not state.
  static thread_local bool bounded = false;
  if (!bounded && res_init() == 0) {
    _res.retrans = 2;
    _res.retry = 2;
    bounded = true;
  }
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}
