// RequestTarget: where a request goes, read once into one value.
//
// The server's address (scheme, host, port), the key the server must show
// over TLS (the pin), and the proxy the request goes through (resolved for
// this host once, from the proxy setting and its no_proxy list). The
// installer builds the value once at start-up from the parameter block's
// url(...) and pin(...) entries and the proxy choice (state/
// params.h), and hands it down to the account requests, the package download
// and the removal notice, which give it to the connection (HttpClient,
// HttpConnection): nothing below parses the address again.
//
// The TLS trust of https requests (CA store, the policy's pin, the saved
// sessions) comes with the target too, as a shared TlsClient
// (net/tls_channel.h): the targets of one run share one, so a second
// connection to a server resumes the first one's session.
//
// A plain value: copied freely (the TLS client is shared, not copied), no
// thread of its own. The credentials of the proxy are in `proxy`;
// Describe() and the log name it by host and port only.
#pragma once

#include <memory>
#include <string>

#include "net/proxy_setting.h"

class TlsClient;

struct RequestTarget {
  bool https = false;
  // The host as the Host field, the TLS name check and the name lookup take
  // it: lower case, without ":port".
  std::string host;
  // 1..65535: the port written after the host, else 443 (https) or 80.
  int port = 0;
  // The host as written in the address, case and ":port" kept: what request
  // URLs carry after the scheme ("Server.example:8080").
  std::string hostText;
  // With hasPin, the SHA-256 of the server key (SubjectPublicKeyInfo, DER)
  // that TLS connections must show besides a trusted chain.
  bool hasPin = false;
  unsigned char pin[32] = {};
  // The proxy of requests to this server; unset: straight to the server.
  ProxyEndpoint proxy;
  // Where the proxy setting came from ("https_proxy", "--proxy", ...), for
  // the log; empty without a proxy.
  std::string proxySource;
  // The TLS client of https requests to this server; null: the connection
  // makes one of the default policy (the desktop's CA store) for itself,
  // which keeps no session past it.
  std::shared_ptr<TlsClient> tls;

  // A host and a port: a request can be made.
  bool Valid() const { return !host.empty() && port > 0; }
  // "https://" or "http://".
  const char* Scheme() const { return https ? "https://" : "http://"; }
  // The absolute URL of `path` on this server: scheme, hostText, "/", path
  // (path without its leading slash, "main/execute.asp?...").
  std::string Url(const std::string& path) const;
  // "host:port" of the server (never credentials).
  std::string Describe() const;
  // Whether both name the same server: same scheme-independent host and port.
  bool SameServer(const RequestTarget& other) const;
};

// Reads an absolute address "http://host[:port][/path]" or "https://..."
// (the scheme in any case). A text without "//" is taken whole as a host of
// an http address. The port, when written, is 1 to 65535 in decimal digits.
// On success *target (https, host, port, hostText; pin, proxy and TLS client
// cleared)
// and, when given, *path (from the first "/" after the host, "/" when there
// is none) are set and the result is true. False, with *target invalid,
// when there is no host, the port is not a number in range, or the host has
// spaces or control characters. `url` null: false.
bool ParseRequestUrl(const char* url, RequestTarget* target, std::string* path = nullptr);

// The proxy of `setting` for `target` (its scheme and host, no_proxy
// honoured) into target->proxy and target->proxySource; cleared when the
// setting has none for it.
void ChooseTargetProxy(const ProxySetting& setting, RequestTarget* target);
