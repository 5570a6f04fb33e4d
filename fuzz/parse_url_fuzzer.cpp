// Fuzz harness: ParseUrl on arbitrary zero-terminated texts. Besides the
// sanitizers (and the leak check, since the out-parameters arrive holding
// texts that ParseUrl must release), it checks the split it promises.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/strings.h"

static void Check(bool ok, const char* what, const std::string& url) {
  if (!ok) {
    std::fprintf(stderr, "parse_url_fuzzer: %s (url of %zu bytes)\n", what, url.size());
    std::abort();
  }
}

static bool HasUpper(const char* s) {
  for (; *s; ++s)
    if (*s >= 'A' && *s <= 'Z') return true;
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  char* host = strdup("Stale/Host");
  char* path = strdup("/stale");
  int port = -7;
  const bool ok = ParseUrl(url.c_str(), &host, &path, &port);
  Check(port >= 0 && port <= 65535, "port out of range", url);
  if (ok) {
    Check(host && host[0], "success without a host", url);
    Check(!std::strchr(host, '/') && !std::strchr(host, ':'), "host keeps a slash or colon", url);
    Check(!HasUpper(host) && !HasUpper(path), "host or path not lower-cased", url);
    Check(port > 0, "success with port 0", url);
    Check(path && path[0] == '/', "path does not start with a slash", url);
    Check(std::strlen(host) + std::strlen(path) <= url.size() + 1, "parts longer than the URL", url);
  }
  if (host) Check(std::strcmp(host, "Stale/Host") != 0, "old host kept", url);
  // A second call on the same out-parameters releases the first results.
  ParseUrl(url.c_str(), &host, &path, &port);
  xclrstr(&host);
  xclrstr(&path);
  // Null arguments are refused without harm.
  Check(!ParseUrl(url.c_str(), nullptr, nullptr, nullptr), "success without out-parameters", url);
  return 0;
}
