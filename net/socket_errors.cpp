// SocketErrorFromErrno: system errors onto the transport's socket error numbers.
#include "net/socket_errors.h"

#include <cerrno>

int SocketErrorFromErrno(int systemError) {
  // Each listed errno maps to the Windows Sockets number of the same condition; any other value, 0
  // included, gives GS_ERR_OTHER (-1), so the mapping cannot be reversed.
  switch (systemError) {
    case EINTR: return GS_ERR_EINTR;
    case EACCES: return GS_ERR_EACCES;
    case EAFNOSUPPORT: return GS_ERR_EAFNOSUPPORT;
    case EADDRINUSE: return GS_ERR_EADDRINUSE;
    case EADDRNOTAVAIL: return GS_ERR_EADDRNOTAVAIL;
    case ECONNABORTED: return GS_ERR_ECONNABORTED;
    case ECONNRESET: return GS_ERR_ECONNRESET;
    case ETIMEDOUT: return GS_ERR_ETIMEDOUT;
    case ECONNREFUSED: return GS_ERR_ECONNREFUSED;
    case EHOSTUNREACH: return GS_ERR_EHOSTUNREACH;
    default: return GS_ERR_OTHER;
  }
}
