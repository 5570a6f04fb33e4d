// The socket error numbers of the transport, and the mapping of system
// errors onto them.
//
// A failure of the network (a refused or timed-out connect, a reset, a name
// that does not resolve) is reported with the Windows Sockets number of the
// same condition, as the server's and the service's people know them; a few
// numbers of the socket class's own (bad argument, wrong state, a send queue
// that refused the data) sit below them. Both socket classes leave these
// numbers: the threaded socket (net/global_socket.h) and the HTTP
// connection (net/http_connection.h), whose own HC_ERR_* numbers come on top.
#pragma once

// Error numbers.
enum : int {
  GS_ERR_NONE = 0,
  GS_ERR_PARAM = 100,    // bad argument
  GS_ERR_STATE = 101,    // not allowed in the current state
  GS_ERR_BUFFER = 103,   // the send queue refused the data
  GS_ERR_EINTR = 10004,
  GS_ERR_EACCES = 10013,
  GS_ERR_EAFNOSUPPORT = 10047,
  GS_ERR_EADDRINUSE = 10048,
  GS_ERR_EADDRNOTAVAIL = 10049,
  GS_ERR_ECONNABORTED = 10053,
  GS_ERR_ECONNRESET = 10054,
  GS_ERR_ETIMEDOUT = 10060,
  GS_ERR_ECONNREFUSED = 10061,
  GS_ERR_EHOSTUNREACH = 10065,
  // A host name that the resolver cannot turn into an IPv4 address, or a
  // host beginning with a digit that is not a valid dotted address: the
  // Windows Sockets "host not found" number.
  GS_ERR_HOSTNOTFOUND = 11001,
  GS_ERR_OTHER = -1,     // any other system error
};

// Maps a system error value (errno) to its error number, as in the table
// above; anything not listed gives -1.
int SocketErrorFromErrno(int systemError);
