// ByteChannel: one connected stream that the HTTP client reads and writes
// without blocking, either the plain TCP socket or TLS over it.
//
// The client owns the socket (connects it, sets O_NONBLOCK, waits with poll
// and closes it); a channel only moves bytes over the descriptor it is given
// and never blocks or sleeps. Every call returns at once:
// - a positive count of bytes moved;
// - 0 from Read: the peer closed the stream in order (for TLS, after its
//   close_notify or a plain end of the TCP stream, both read as the end);
// - kChannelWantRead / kChannelWantWrite: nothing moved yet; poll the
//   descriptor for that direction and call again with the same arguments;
// - a negative kChannel* failure code below.
// Handshake must return kChannelOk before the first Read or Write; for the
// plain channel it does so at once. One channel serves one connection and is
// used from one thread.
#pragma once

#include <cstddef>

enum : int {
  kChannelOk = 0,
  kChannelWantRead = -1,
  kChannelWantWrite = -2,
  kChannelBroken = -3,       // reset, write error, TLS alert or bad record
  kChannelTlsFailed = -4,    // the TLS handshake failed for another reason
                             // (no common version or cipher, bad message)
  kChannelUntrusted = -5,    // the server's identity could not be verified:
                             // chain, host name, validity period or pin
  kChannelNoCaStore = -6,    // https, but no CA bundle could be read
};

class ByteChannel {
 public:
  virtual ~ByteChannel() = default;
  // Completes the channel's set-up over the connected descriptor.
  virtual int Handshake() = 0;
  virtual long Read(unsigned char* buf, size_t len) = 0;
  virtual long Write(const unsigned char* buf, size_t len) = 0;
  // The descriptor to poll; the channel does not own it.
  virtual int Fd() const = 0;
};
