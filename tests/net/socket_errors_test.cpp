// SocketErrorFromErrno: system errors onto the socket error numbers, which keep the
// Windows Sockets values of the same conditions.
#include "net/socket_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(SocketErrorFromErrno, MapsSystemErrorsToSocketNumbers) {
  const struct {
    int system;
    int code;
    int number;  // the code's value, as the server's and the service's people know it
  } table[] = {
      {EINTR, GS_ERR_EINTR, 10004},
      {EACCES, GS_ERR_EACCES, 10013},
      {EAFNOSUPPORT, GS_ERR_EAFNOSUPPORT, 10047},
      {EADDRINUSE, GS_ERR_EADDRINUSE, 10048},
      {EADDRNOTAVAIL, GS_ERR_EADDRNOTAVAIL, 10049},
      {ECONNABORTED, GS_ERR_ECONNABORTED, 10053},
      {ECONNRESET, GS_ERR_ECONNRESET, 10054},
      {ETIMEDOUT, GS_ERR_ETIMEDOUT, 10060},
      {ECONNREFUSED, GS_ERR_ECONNREFUSED, 10061},
      {EHOSTUNREACH, GS_ERR_EHOSTUNREACH, 10065},
      {ENOENT, GS_ERR_OTHER, -1},
      {EPIPE, GS_ERR_OTHER, -1},
      {0, GS_ERR_OTHER, -1},
  };
  for (const auto& row : table) {
    EXPECT_EQ(SocketErrorFromErrno(row.system), row.code) << row.system;
    EXPECT_EQ(row.code, row.number) << row.system;
  }
}
