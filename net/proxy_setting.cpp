// The proxy setting: its URL form, the no_proxy list, the environment.
#include "net/proxy_setting.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "util/log.h"

namespace {

// Returns -1 for a character that is not a hex digit, which PercentDecode treats as a broken
// escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoding of a URL's user information; false on a broken escape.
bool PercentDecode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    // Two characters must follow the '%': "%4" (size 2) fails because i + 2 = 2 is not below 2.
    if (i + 2 >= in.size()) return false;
    const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // "%3A" gives 3 * 16 + 10 = 58, a ':'; a decoded byte may take any value.
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Base64(const std::string& in) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Each full group of three bytes becomes four digits; the loop stops when fewer than three bytes
  // remain.
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 |
                       static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One leftover byte gives two digits and "==", two give three digits and "=": "ab" is 0x616200,
  // which gives the digits 24, 22, 8, so "YWI=".
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// "a.b" is b itself or a sub-domain of b.
bool NameWithin(const std::string& host, const std::string& entry) {
  // The '.' before the suffix is required, so "a.example.com" is within "example.com" but
  // "badexample.com" is not; an address entry matches only by equality.
  if (host == entry) return true;
  return host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
         host[host.size() - entry.size() - 1] == '.';
}

// "10.0.0.0/8" holds host when host is an IPv4 address inside that range.
bool InRange(const std::string& host, const std::string& entry) {
  const size_t slash = entry.find('/');
  if (slash == std::string::npos) return false;
  in_addr net, addr;
  const std::string bits = entry.substr(slash + 1);
  // Only one or two digits are taken after the '/', so atoi cannot overflow, and a prefix above 32
  // is rejected below.
  if (bits.empty() || bits.size() > 2 || bits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int prefix = std::atoi(bits.c_str());
  if (prefix > 32 || inet_pton(AF_INET, entry.substr(0, slash).c_str(), &net) != 1 ||
      inet_pton(AF_INET, host.c_str(), &addr) != 1)
    return false;
  const uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
  return (ntohl(net.s_addr) & mask) == (ntohl(addr.s_addr) & mask);
}

}  // namespace

std::string ProxyEndpoint::Describe() const {
  // A host containing ':' is an IPv6 address and is bracketed, as in "[::1]:3128", so that the
  // port stays separable.
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

const ProxyEndpoint* ProxySetting::For(bool useHttps, const std::string& host) const {
  const ProxyEndpoint& endpoint = useHttps ? https : http;
  if (!endpoint.Set()) return nullptr;
  // The entries are lower case, so the host is lowered before comparing; a "*" entry bypasses the
  // proxy for every host.
  const std::string name = Lower(host);
  for (const std::string& entry : noProxy) {
    if (entry == "*") return nullptr;
    if (NameWithin(name, entry) || InRange(name, entry)) return nullptr;
  }
  return &endpoint;
}

bool ParseProxyUrl(const std::string& text, ProxyEndpoint* out) {
  for (char c : text)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  std::string rest = text;
  int defaultPort = 3128;
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) {
    if (Lower(rest.substr(0, scheme)) != "http") return false;
    rest.erase(0, scheme + 3);
    defaultPort = 80;
  }
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    // Trailing slashes are accepted, a path is not: "proxy:8080/" parses, "proxy/x" fails.
    if (rest.find_first_not_of('/', slash) != std::string::npos) return false;  // no path
    rest.resize(slash);
  }
  ProxyEndpoint made;
  // The last '@' separates the host, so an unescaped '@' earlier stays in the user information.
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    std::string user = rest.substr(0, at), password;
    // The first ':' splits user and password, so the password may hold ':'; "user@host" yields the
    // credentials "user:", and an empty user fails.
    const size_t colon = user.find(':');
    if (colon != std::string::npos) {
      password = user.substr(colon + 1);
      user.resize(colon);
    }
    std::string u, p;
    if (!PercentDecode(user, &u) || !PercentDecode(password, &p) || u.empty()) return false;
    made.credentials = u + ":" + p;
    rest.erase(0, at + 1);
  }
  std::string host = rest, port;
  // A bracketed host must parse as an IPv6 address, and a port is taken only after "]:".
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    host = rest.substr(1, close - 1);
    in6_addr v6;
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return false;
      port = rest.substr(close + 2);
      if (port.empty()) return false;
    }
  } else {
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      if (port.empty()) return false;
    }
    // Host names are limited to letters, digits, '.', '-' and '_', so an unbracketed IPv6 address
    // is rejected.
    for (char c : host)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
        return false;
  }
  if (host.empty()) return false;
  long value = defaultPort;
  if (!port.empty()) {
    // At most five digits keeps strtol within range; "0" and "65536" still fail the range check.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::strtol(port.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) return false;
  }
  // *out is written only here, so every failed parse leaves it unchanged.
  made.host = Lower(host);
  made.port = static_cast<int>(value);
  *out = made;
  return true;
}

std::vector<std::string> ParseNoProxy(const std::string& text) {
  std::vector<std::string> out;
  std::string entry;
  auto flush = [&] {
    if (entry.empty()) return;
    std::string e = Lower(entry);
    entry.clear();
    // A port after a name (not inside an IPv6 address) is dropped.
    const size_t colon = e.rfind(':');
    // The port is cut only when the entry has a single ':': "host:8080" becomes "host", while
    // "::1" keeps all its colons.
    if (colon != std::string::npos && e.find(':') == colon) e.resize(colon);
    while (!e.empty() && e[0] == '.') e.erase(0, 1);
    if (e.size() > 2 && e[0] == '[' && e.back() == ']') e = e.substr(1, e.size() - 2);
    if (!e.empty()) out.push_back(e);
  };
  // Commas, spaces and tabs all separate entries; runs of separators leave empty entries, which
  // flush skips.
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t') flush();
    else entry.push_back(c);
  }
  flush();
  return out;
}

ProxySetting ProxyFromEnvironment(const char* (*getenvFn)(const char*)) {
  auto get = [getenvFn](const char* name) -> const char* {
    return getenvFn != nullptr ? getenvFn(name) : std::getenv(name);
  };
  ProxySetting setting;
  struct Source {
    const char* names[2];
    ProxyEndpoint* endpoint;
  } const sources[] = {{{"https_proxy", "HTTPS_PROXY"}, &setting.https},
                       {{"http_proxy", "HTTP_PROXY"}, &setting.http}};
  for (const Source& s : sources) {
    for (const char* name : s.names) {
      // For each scheme the first non-empty spelling decides: if it does not parse, it is logged
      // and the other spelling is not tried.
      const char* value = get(name);
      if (value == nullptr || value[0] == '\0') continue;
      if (ParseProxyUrl(value, s.endpoint)) {
        if (!setting.source.empty()) setting.source += ", ";
        setting.source += name;
      } else {
        Log("Proxy: the variable %s is no proxy URL; ignored", name);
      }
      break;
    }
  }
  // The first non-empty no_proxy variable is taken as it is, with no check and no log.
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* value = get(name);
    if (value == nullptr || value[0] == '\0') continue;
    setting.noProxy = ParseNoProxy(value);
    break;
  }
  return setting;
}

std::string ProxyAuthorization(const ProxyEndpoint& endpoint) {
  return endpoint.credentials.empty() ? std::string() : "Basic " + Base64(endpoint.credentials);
}

std::vector<std::string> ProxyEnvironment(const ProxySetting& setting) {
  auto url = [](const ProxyEndpoint& e) {
    std::string text = "http://";
    if (!e.credentials.empty()) {
      static const char kHex[] = "0123456789ABCDEF";
      // Only unreserved characters and ':' stay literal: the password "p@ss" becomes "p%40ss".
      // ParseProxyUrl splits at the first ':' and decodes both parts, so the credentials come back
      // unchanged.
      for (unsigned char c : e.credentials) {
        // user:password, each escaped as needed (the one ':' is kept).
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':') {
          text += static_cast<char>(c);
        } else {
          text += '%';
          text += kHex[c >> 4];
          text += kHex[c & 15];
        }
      }
      text += '@';
    }
    // The bracketed form from Describe and the trailing "/" are both forms that ParseProxyUrl
    // accepts.
    return text + e.Describe() + "/";
  };
  std::vector<std::string> out;
  if (setting.https.Set()) out.push_back("https_proxy=" + url(setting.https));
  if (setting.http.Set()) out.push_back("http_proxy=" + url(setting.http));
  // no_proxy is handed on only together with a proxy, and its entries are joined with commas.
  if (!out.empty() && !setting.noProxy.empty()) {
    std::string list;
    for (const std::string& e : setting.noProxy) list += (list.empty() ? "" : ",") + e;
    out.push_back("no_proxy=" + list);
  }
  return out;
}

std::string WithoutProxyCredentials(const std::string& word) {
  const size_t scheme = word.find("_proxy=http://");
  const size_t at = word.rfind('@');
  if (scheme == std::string::npos || at == std::string::npos || at < scheme) return word;
  return word.substr(0, scheme + 14) + "***" + word.substr(at);
}
