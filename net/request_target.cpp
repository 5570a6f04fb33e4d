// RequestTarget: the one reading of a server address.
#include "net/request_target.h"

#include <strings.h>

#include <cctype>

namespace {
bool IsPlainText(const std::string& text) {
  // Space, control bytes and DEL are rejected; bytes from 0x80 up pass.
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

std::string Lower(std::string text) {
  // The cast to unsigned char keeps tolower defined for bytes above 0x7f.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

std::string RequestTarget::Url(const std::string& path) const {
  return std::string(Scheme()) + hostText + "/" + path;
}

std::string RequestTarget::Describe() const { return host + ":" + std::to_string(port); }

bool RequestTarget::SameServer(const RequestTarget& other) const {
  // The scheme is not compared, so http and https on one host and port match; an invalid side
  // never matches.
  return Valid() && other.Valid() && host == other.host && port == other.port;
}

bool ParseRequestUrl(const char* url, RequestTarget* target, std::string* path) {
  if (target == nullptr) return false;
  *target = RequestTarget();
  if (url == nullptr) return false;
  std::string rest(url);
  const bool https = strncasecmp(url, "https://", 8) == 0;
  const std::size_t slashes = rest.find("//");
  if (slashes != std::string::npos) rest.erase(0, slashes + 2);
  const std::size_t slash = rest.find('/');
  const std::string hostText = rest.substr(0, slash);
  const std::string pathText = slash != std::string::npos ? rest.substr(slash) : "/";

  std::string host = hostText;
  int port = https ? 443 : 80;
  const std::size_t colon = hostText.find(':');
  if (colon != std::string::npos) {
    const std::string digits = hostText.substr(colon + 1);
    long value = 0;
    for (char c : digits) {
      // Testing value before each new digit bounds it: after "99999" a sixth digit returns false,
      // so the long never overflows.
      if (c < '0' || c > '9' || value > 65535) return false;
      value = value * 10 + (c - '0');
    }
    // Empty digits ("h:") and port 0 fail; "h:8080" gives port 8080 and host "h".
    if (digits.empty() || value < 1 || value > 65535) return false;
    port = static_cast<int>(value);
    host.resize(colon);
  }
  if (host.empty() || !IsPlainText(hostText)) return false;
  target->https = https;
  target->host = Lower(host);
  target->port = port;
  target->hostText = hostText;
  if (path != nullptr) *path = pathText;
  return true;
}

void ChooseTargetProxy(const ProxySetting& setting, RequestTarget* target) {
  if (target == nullptr) return;
  const ProxyEndpoint* proxy = setting.For(target->https, target->host);
  target->proxy = proxy != nullptr ? *proxy : ProxyEndpoint();
  target->proxySource = proxy != nullptr ? setting.source : std::string();
}
