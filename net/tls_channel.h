// The TLS byte channel (OpenSSL 3) and the process-wide TLS policy.
//
// NewTlsChannel wraps a connected, non-blocking TCP descriptor in a TLS
// client channel (see net/byte_channel.h for the calling rules). The channel
// speaks TLS 1.3 and 1.2 only, sends the host name as SNI, and accepts the
// server only when its certificate chain leads to a certificate of the CA
// store, names the host (a host written as an IPv4 or IPv6 address must be
// among the certificate's IP address entries, and is not sent as SNI) and
// is inside its validity period; with a pin in the
// policy, the server certificate's public key must match it too. Any of
// those failing ends the handshake with kChannelUntrusted before a byte of
// the request is sent, and the reason is logged once. There is no
// fall-back to plain TCP.
//
// Sessions: after a full handshake whose verification passed, the channel
// saves the TLS session for its server (host name and port) and policy (CA
// file and pin), process-wide and thread-safe; a later channel to the same
// server under the same policy offers it, and a server that accepts resumes
// without sending its certificate again (it was verified when the session
// was made). SetTlsPolicy forgets every saved session, so a change of pin or
// CA store always leads to a full handshake verified under the new policy.
//
// The policy (CA store and pin) is set once at start-up and read by every
// channel created after it without a policy of its own; a request's pin (the
// parameter block's, net/request_target.h) comes with its own policy.
// SetTlsPolicy must not run while another thread creates a channel. The CA
// store is read on first use and kept for the process's lifetime (again after
// a SetTlsPolicy that names another file).
//
// The channel does not own the descriptor; the caller closes it after the
// channel is gone. Read may return fewer bytes than the channel already holds
// decrypted: after a positive count, call Read again before polling.
#pragma once

#include <memory>
#include <string>

#include "net/byte_channel.h"

struct TlsPolicy {
  // The CA bundle (PEM); empty: the first readable bundle of kCaBundlePaths,
  // else the certificates of kCaFolder.
  std::string caFile;
  // With hasPin, the SHA-256 of the server certificate's SubjectPublicKeyInfo
  // (DER) must equal pin.
  bool hasPin = false;
  unsigned char pin[32] = {};
};

// The usual CA bundles of the desktop distributions, in the order they are
// tried (Debian/Ubuntu/Arch, Fedora/RHEL twice, SUSE, Alpine); null-ended.
extern const char* const kCaBundlePaths[];
// The folder of single certificates tried when no bundle is readable.
extern const char kCaFolder[];  // "/etc/ssl/certs"

void SetTlsPolicy(const TlsPolicy& policy);
const TlsPolicy& CurrentTlsPolicy();

// A TLS client channel over fd (connected, O_NONBLOCK) for the server named
// host (its name without ":port", as in the URL) at port (the server's own
// port, which keys the saved sessions; the 3-argument form takes the port of
// fd's peer, for a direct connection). Null, with *error set to
// kChannelNoCaStore (no CA certificate could be read) or kChannelTlsFailed
// (the library could not be set up), when no channel could be made; error
// may be null.
std::unique_ptr<CByteChannel> NewTlsChannel(int fd, const char* host, int port, int* error);
// The same under `policy` instead of the process-wide one (a request's own
// pin over the process's CA store). The saved sessions are keyed by it too.
std::unique_ptr<CByteChannel> NewTlsChannel(int fd, const char* host, int port,
                                            const TlsPolicy& policy, int* error);
std::unique_ptr<CByteChannel> NewTlsChannel(int fd, const char* host, int* error);
