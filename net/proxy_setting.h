// ProxySetting: the HTTP proxy that the installer's requests go through,
// where it came from, and the hosts that bypass it.
//
// A proxy is written as a URL, "http://[user[:password]@]host[:port][/]"
// (the scheme may be left out; the port defaults to 80 for http and 3128 when
// the scheme is missing, credentials are percent-decoded). ParseProxyUrl reads
// one into a ProxyEndpoint once; the transport (net/http_connection.h) takes an
// https request through a CONNECT tunnel, inside which TLS verifies the real
// server as on a direct connection, and an http request as the absolute-form
// request to the proxy. Credentials go only into the Proxy-Authorization
// field (basic authentication): Describe() and every log line name the proxy
// by host and port alone.
//
// The setting is a value, chosen once at start-up (installer/proxy_choice.h,
// called by installer/program.cpp: the environment, an unattended --proxy
// option, or the desktop user's GNOME setting, first found wins) and handed
// down by the program to what reads it: the parameter block's reader, which
// chooses from it the proxy of the server's requests once (ChooseTargetProxy,
// net/request_target.h) and keeps it with the server's targets for the
// removal notice, and the relaunch, which hands it to the root copy on its
// private input, in the form of ProxyEnvironment, never on a command line
// (installer/startup.h). The setting's source names "--proxy-file" or "the
// relaunch" too. The transport never reads it: a request's proxy comes with
// its RequestTarget.
#pragma once

#include <string>
#include <vector>

struct ProxyEndpoint {
  std::string host;         // empty: no proxy
  int port = 0;
  std::string credentials;  // "user:password" as sent (basic), empty: none
  bool Set() const { return !host.empty(); }
  // "host:port", never the credentials.
  std::string Describe() const;
};

struct ProxySetting {
  ProxyEndpoint https;  // for https requests
  ProxyEndpoint http;   // for http requests
  // Hosts that are reached directly: "*" (every host), a name or address
  // (itself and, for a name, its sub-domains; a leading dot is the same),
  // an IPv4 range ("127.0.0.0/8"), lower case.
  std::vector<std::string> noProxy;
  std::string source;  // where it came from, for the log ("https_proxy", "--proxy", ...)

  // The proxy for a request to host over https or http; null when there is
  // none or host bypasses it.
  const ProxyEndpoint* For(bool https, const std::string& host) const;
};

// Reads a proxy URL; false (out unchanged) when it is not one: another scheme
// than http, no host, a port outside 1..65535, spaces or control characters.
bool ParseProxyUrl(const std::string& text, ProxyEndpoint* out);

// Splits a no_proxy list (commas and/or spaces) into lower-case entries;
// ports after a name are dropped.
std::vector<std::string> ParseNoProxy(const std::string& text);

// The proxy setting of the environment: https_proxy / HTTPS_PROXY,
// http_proxy / HTTP_PROXY, no_proxy / NO_PROXY (lower case first). A variable
// that does not parse is logged (by name, never its value) and ignored.
// `getenvFn` reads one variable (tests pass their own); null: getenv.
ProxySetting ProxyFromEnvironment(const char* (*getenvFn)(const char*) = nullptr);

// The value of the Proxy-Authorization field for endpoint ("Basic <base64>"),
// empty without credentials.
std::string ProxyAuthorization(const ProxyEndpoint& endpoint);

// The assignments that hand `setting` on to a relaunched copy
// ("https_proxy=...", "http_proxy=...", "no_proxy=..."), the lines of its
// private input; empty without a proxy. They carry the credentials: never
// log them, and never put them on a command line.
std::vector<std::string> ProxyEnvironment(const ProxySetting& setting);

// `word` for the log: an assignment of ProxyEnvironment with its credentials
// replaced by "***" ("https_proxy=http://***@proxy:3128/"); any other word
// as it is.
std::string WithoutProxyCredentials(const std::string& word);
