// The TLS byte channel (OpenSSL 3), the TLS policy and the client that holds
// them with its saved sessions.
//
// TlsClient::NewChannel wraps a connected, non-blocking TCP descriptor in a TLS
// client channel (see net/byte_channel.h for the calling rules). The channel
// speaks TLS 1.3 and 1.2 only, sends the host name as SNI, and accepts the
// server only when its certificate chain leads to a certificate of the CA
// store, names the host (a host written as an IPv4 or IPv6 address must be
// among the certificate's IP address entries, and is not sent as SNI) and
// is inside its validity period; with a pin (the policy's, or the request's
// own), the server certificate's public key must match it too. Any of
// those failing ends the handshake with kChannelUntrusted before a byte of
// the request is sent, and the reason is logged once. There is no
// fall-back to plain TCP.
//
// The trust is a value, TlsClient: a policy (CA store and pin), the client
// context made from its CA store (read on the first channel and kept while
// the client lives) and the sessions saved under it. Whoever builds a
// RequestTarget gives it one (net/request_target.h), usually shared by
// std::shared_ptr between all the targets of a run; every channel made from
// it shares its context and its saved sessions. A client is thread-safe:
// channels may be made from it on several threads at once. Its policy never
// changes; a change of policy is a new client, which starts without a saved
// session and reads its CA store again.
//
// Sessions: after a full handshake whose verification passed, the channel
// saves the TLS session for its server (host name and port) and effective
// policy (CA file and pin) in its client; a later channel of the same
// client to the same server under the same pin offers it, and a server that
// accepts resumes without sending its certificate again (it was verified
// when the session was made). A session is saved as its serialised form,
// never as a shared library object, so no session object is touched by two
// threads. A channel keeps what it uses of its client (context and session
// store) alive by itself: it may outlive the client.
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

class TlsClient {
 public:
  explicit TlsClient(const TlsPolicy& policy = TlsPolicy());
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  const TlsPolicy& Policy() const { return m_policy; }

  // A TLS client channel over fd (connected, O_NONBLOCK) for the server
  // named host (its name without ":port", as in the URL) at port (the
  // server's own port, which keys the saved sessions; the form without a
  // port takes the port of fd's peer, for a direct connection), under the
  // policy with `pin` (32 bytes: the request's own, which replaces the
  // policy's; null: the policy's). Null, with *error set to
  // kChannelNoCaStore (no CA certificate could be read) or kChannelTlsFailed
  // (the library could not be set up), when no channel could be made; error
  // may be null.
  std::unique_ptr<ByteChannel> NewChannel(int fd, const char* host, int port, int* error,
                                           const unsigned char* pin = nullptr);
  std::unique_ptr<ByteChannel> NewChannel(int fd, const char* host, int* error);

  // A new client of the same policy that shares this one's context (its CA
  // store is not read again) but none of its saved sessions: its first
  // connection to each server is a full handshake. For measurements.
  std::shared_ptr<TlsClient> WithoutSessions() const;

 private:
  struct Caches;  // the context and the saved sessions, each under its lock

  const TlsPolicy m_policy;
  const std::shared_ptr<Caches> m_caches;
};

// A client of `policy`, to be shared by the targets that trust it.
std::shared_ptr<TlsClient> NewTlsClient(const TlsPolicy& policy = TlsPolicy());
