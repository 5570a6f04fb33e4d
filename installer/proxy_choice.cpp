// The proxy choice of start-up: environment, --proxy, GNOME's setting.
#include "installer/proxy_choice.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "util/log.h"

namespace {

constexpr char kGsettingsPath[] = "/usr/bin/gsettings";

// Runs gsettings get schema key with the desktop user's own environment and
// returns its standard output (at most 4 KiB).
std::string RunGsettings(const char* schema, const char* key) {
  // Without an executable gsettings the reply is empty, and Unquote leaves it empty. The mode is
  // then not manual, so no proxy results.
  if (access(kGsettingsPath, X_OK) != 0) return "";
  int fds[2];
  // O_CLOEXEC keeps both ends out of gsettings. dup2 gives the child a standard output without
  // that flag, so only that copy survives exec.
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return "";
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execl(kGsettingsPath, kGsettingsPath, "get", schema, key, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its write end so that read returns 0 once gsettings exits and its copy of
  // the write end closes.
  close(fds[1]);
  std::string out;
  char block[512];
  ssize_t n;
  // The size check comes before each read, so the text can pass 4096 bytes by up to one 512-byte
  // block. A read interrupted by a signal (EINTR) is retried.
  while (out.size() < 4096 && (n = read(fds[0], block, sizeof block)) != 0) {
    if (n > 0) out.append(block, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  close(fds[0]);
  int status = 0;
  // The child is always reaped. Any status other than a normal exit with 0 throws the collected
  // output away.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  Log("Command \"gsettings get %s %s\" ended: %s", schema, key, ok ? "exit status 0" : "failed");
  return ok ? out : "";
}

// A gsettings value without its quotes and line break: "'a'\n" -> "a".
std::string Unquote(std::string v) {
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
  return v;
}

// "['localhost', '127.0.0.0/8']" -> "localhost,127.0.0.0/8".
std::string ListText(const std::string& v) {
  std::string out, item;
  // inside flips at each quote, so the characters between a pair form one item. Empty items are
  // dropped, and brackets, commas and spaces outside quotes are skipped.
  bool inside = false;
  for (char c : v) {
    if (c == '\'') {
      if (inside && !item.empty()) out += (out.empty() ? "" : ",") + item;
      item.clear();
      inside = !inside;
    } else if (inside) {
      item += c;
    }
  }
  return out;
}

void LogChoice(const ProxySetting& s) {
  if (!s.https.Set() && !s.http.Set()) {
    Log("Proxy: none (direct connections)");
    return;
  }
  Log("Proxy: https %s, http %s (from %s)%s", s.https.Set() ? s.https.Describe().c_str() : "direct",
      s.http.Set() ? s.http.Describe().c_str() : "direct", s.source.c_str(),
      s.noProxy.empty() ? "" : ", with hosts that bypass it");
}

}  // namespace

ProxySetting GnomeProxySetting(GsettingsReader read) {
  if (read == nullptr) read = RunGsettings;
  ProxySetting s;
  // Any other mode, such as none, auto or an empty reply, returns the empty setting.
  if (Unquote(read("org.gnome.system.proxy", "mode")) != "manual") return s;
  struct Scheme {
    const char* schema;
    ProxyEndpoint* endpoint;
  } const schemes[] = {{"org.gnome.system.proxy.https", &s.https},
                       {"org.gnome.system.proxy.http", &s.http}};
  // https comes first, then http. A scheme without a host, or with an empty or 0 port, stays
  // unset.
  for (const Scheme& k : schemes) {
    const std::string host = Unquote(read(k.schema, "host"));
    const std::string port = Unquote(read(k.schema, "port"));
    if (host.empty() || port.empty() || port == "0") continue;
    std::string url = "http://";
    // GNOME keeps the credentials with the http proxy.
    if (Unquote(read("org.gnome.system.proxy.http", "use-authentication")) == "true") {
      const std::string user = Unquote(read("org.gnome.system.proxy.http", "authentication-user"));
      const std::string password =
          Unquote(read("org.gnome.system.proxy.http", "authentication-password"));
      if (!user.empty()) {
        ProxyEndpoint e;
        if (ParseProxyUrl(url + host + ":" + port, &e)) {
          e.credentials = user + ":" + password;
          *k.endpoint = e;
        }
        continue;
      }
    }
    if (!ParseProxyUrl(url + host + ":" + port, k.endpoint))
      Log("Proxy: the GNOME setting of %s is no proxy; ignored", k.schema);
  }
  // ignore-hosts is read only when a scheme got a proxy: ['localhost', '::1'] goes to ParseNoProxy
  // as "localhost,::1".
  if (s.https.Set() || s.http.Set()) {
    s.source = "GNOME proxy setting";
    s.noProxy = ParseNoProxy(ListText(read("org.gnome.system.proxy", "ignore-hosts")));
  }
  return s;
}

ProxySetting ChooseProxySetting(const std::string& optionUrl, bool readDesktop,
                                GsettingsReader read, const char* optionSource) {
  ProxySetting s = ProxyFromEnvironment();
  // The option URL counts only when the environment set neither scheme. A URL that does not parse
  // is dropped without a log line, which leaves the GNOME setting as the fallback.
  if (!s.https.Set() && !s.http.Set() && !optionUrl.empty()) {
    ProxySetting option;
    if (ParseProxyUrl(optionUrl, &option.https)) {
      option.http = option.https;
      option.source = optionSource != nullptr ? optionSource : "--proxy";
      s = option;
    }
  }
  if (!s.https.Set() && !s.http.Set() && readDesktop) s = GnomeProxySetting(read);
  LogChoice(s);
  return s;
}

ProxySetting UseHandedProxySetting(const ProxySetting& handed) {
  LogChoice(handed);
  return handed;
}
