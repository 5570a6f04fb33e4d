// Where a request goes: the reading of a server address into its target
// (scheme, host, port, the text the request URL carries), the URL made
// from it, the proxy chosen for it, and what makes two targets one server.
#include "net/request_target.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseRequestUrl, ReadsSchemeHostAndPortOnce) {
  const struct {
    const char* url;
    bool ok;
    bool https;
    const char* host;
    int port;
    const char* hostText;
    const char* path;
  } cases[] = {
      {"https://diroverizo.example/", true, true, "diroverizo.example", 443, "diroverizo.example", "/"},
      {"HTTPS://Node.Example:8443/main/", true, true, "node.example", 8443, "Node.Example:8443", "/main/"},
      {"http://Node.Example:8081/main/", true, false, "node.example", 8081, "Node.Example:8081", "/main/"},
      {"http://node.example", true, false, "node.example", 80, "node.example", "/"},
      {"http://127.0.0.1:5000/x?y=1", true, false, "127.0.0.1", 5000, "127.0.0.1:5000", "/x?y=1"},
      {"https://10.1.2.3/", true, true, "10.1.2.3", 443, "10.1.2.3", "/"},
      {"https://9node.test:65535/", true, true, "9node.test", 65535, "9node.test:65535", "/"},
      {"node.example", true, false, "node.example", 80, "node.example", "/"},
      {"http://h:1/", true, false, "h", 1, "h:1", "/"},
      {"https:///", false, false, "", 0, "", ""},
      {"http://:8080/", false, false, "", 0, "", ""},
      {"http://node:0/", false, false, "", 0, "", ""},
      {"http://node:65536/", false, false, "", 0, "", ""},
      {"http://node:99999999999999999999/", false, false, "", 0, "", ""},
      {"http://node:80x/", false, false, "", 0, "", ""},
      {"http://node:/", false, false, "", 0, "", ""},
      {"http://node:-1/", false, false, "", 0, "", ""},
      {"http://no de/", false, false, "", 0, "", ""},
      {"http://node\r\nX-Injected: 1/", false, false, "", 0, "", ""},
      {"", false, false, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    RequestTarget t;
    t.hasPin = true;
    t.proxy.host = "stale";
    std::string path = "unchanged";
    ASSERT_EQ(c.ok, ParseRequestUrl(c.url, &t, &path));
    EXPECT_EQ(c.ok, t.Valid());
    // Nothing of an earlier value survives a reading.
    EXPECT_FALSE(t.hasPin);
    EXPECT_FALSE(t.proxy.Set());
    if (!c.ok) {
      EXPECT_EQ("unchanged", path);
      continue;
    }
    EXPECT_EQ(c.https, t.https);
    EXPECT_EQ(c.host, t.host);
    EXPECT_EQ(c.port, t.port);
    EXPECT_EQ(c.hostText, t.hostText);
    EXPECT_EQ(c.path, path);
  }
  RequestTarget t;
  EXPECT_FALSE(ParseRequestUrl(nullptr, &t));
  EXPECT_FALSE(ParseRequestUrl("http://a/", nullptr));
}

TEST(RequestTarget, UrlCarriesTheSchemeAndTheHostAsWritten) {
  const struct {
    const char* address;
    const char* path;
    const char* url;
  } cases[] = {
      {"https://Node.Example:8443/", "main/interfaces/login.asp?ran=1&psum=2",
       "https://Node.Example:8443/main/interfaces/login.asp?ran=1&psum=2"},
      {"http://127.0.0.1:5000/ignored/path", "main/execute.asp?AB",
       "http://127.0.0.1:5000/main/execute.asp?AB"},
      {"https://diroverizo.example/", "main/components/linux/default.asp",
       "https://diroverizo.example/main/components/linux/default.asp"},
  };
  for (const auto& c : cases) {
    RequestTarget t;
    ASSERT_TRUE(ParseRequestUrl(c.address, &t)) << c.address;
    EXPECT_EQ(c.url, t.Url(c.path));
  }
}

TEST(RequestTarget, SameServerComparesHostWithoutCaseAndTheEffectivePort) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://node.example/", "https://node.example/", true},
      {"https://Node.Example/", "https://node.example:443/", true},
      {"http://node.example/", "http://node.example:80/", true},
      {"https://node.example/", "http://node.example/", false},
      {"http://node.example:8080/", "http://node.example:8081/", false},
      {"https://node.example/", "https://central.example/", false},
      {"http://127.0.0.1:5000/", "http://127.0.0.1:5000/", true},
      {"http://node.example/", "http://:0/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    RequestTarget a, b;
    ParseRequestUrl(c.a, &a);
    ParseRequestUrl(c.b, &b);
    EXPECT_EQ(c.same, a.SameServer(b));
    EXPECT_EQ(c.same, b.SameServer(a));
  }
}

TEST(ChooseTargetProxy, TakesTheSchemesProxyUnlessTheHostBypassesIt) {
  ProxySetting s;
  ASSERT_TRUE(ParseProxyUrl("http://bob:pw@tls-proxy:3128", &s.https));
  ASSERT_TRUE(ParseProxyUrl("http://plain-proxy:8080", &s.http));
  s.noProxy = ParseNoProxy("inside.corp, 127.0.0.0/8");
  s.source = "https_proxy";
  const struct {
    const char* address;
    const char* proxy;  // Describe(), empty: direct
  } cases[] = {
      {"https://node.example/", "tls-proxy:3128"},
      {"http://node.example:81/", "plain-proxy:8080"},
      {"https://Server.Inside.Corp:8443/", ""},
      {"http://127.0.0.1:5000/", ""},
      {"https://128.0.0.1/", "tls-proxy:3128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    RequestTarget t;
    ASSERT_TRUE(ParseRequestUrl(c.address, &t));
    ChooseTargetProxy(s, &t);
    EXPECT_EQ(c.proxy, t.proxy.Set() ? t.proxy.Describe() : std::string());
    EXPECT_EQ(t.proxy.Set() ? "https_proxy" : "", t.proxySource);
    if (std::string(c.proxy) == "tls-proxy:3128") {
      EXPECT_EQ("bob:pw", t.proxy.credentials);
    }
    // A setting without a proxy clears the one chosen before.
    ChooseTargetProxy(ProxySetting(), &t);
    EXPECT_FALSE(t.proxy.Set());
    EXPECT_EQ("", t.proxySource);
  }
}

}  // namespace
