// The proxy setting: proxy URLs, the no_proxy list, the environment's
// variables and their order, the basic-authentication field, and the
// assignments that hand the setting on to a relaunched copy.
#include "net/proxy_setting.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(ParseProxyUrl, ReadsHostPortAndCredentials) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    int port;
    const char* credentials;
  } cases[] = {
      {"http://proxy.corp:8080", true, "proxy.corp", 8080, ""},
      {"http://proxy.corp:8080/", true, "proxy.corp", 8080, ""},
      {"HTTP://Proxy.Corp", true, "proxy.corp", 80, ""},
      {"proxy.corp:3129", true, "proxy.corp", 3129, ""},
      {"proxy.corp", true, "proxy.corp", 3128, ""},
      {"http://bob:pa%40ss%3Aw@10.0.0.1:3128", true, "10.0.0.1", 3128, "bob:pa@ss:w"},
      {"http://bob@proxy:1", true, "proxy", 1, "bob:"},
      {"http://[::1]:8080", true, "::1", 8080, ""},
      {"https://proxy.corp:443", false, "", 0, ""},
      {"socks5://proxy:1080", false, "", 0, ""},
      {"http://", false, "", 0, ""},
      {"http://proxy:0", false, "", 0, ""},
      {"http://proxy:65536", false, "", 0, ""},
      {"http://proxy:80x", false, "", 0, ""},
      {"http://proxy:", false, "", 0, ""},
      {"http://proxy/path", false, "", 0, ""},
      {"http://pro xy:80", false, "", 0, ""},
      {"http://:pw@proxy:80", false, "", 0, ""},
      {"http://bob:%4@proxy:80", false, "", 0, ""},
      {"http://[::1:80", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ProxyEndpoint e;
    e.host = "unchanged";
    EXPECT_EQ(c.ok, ParseProxyUrl(c.text, &e));
    if (c.ok) {
      EXPECT_EQ(c.host, e.host);
      EXPECT_EQ(c.port, e.port);
      EXPECT_EQ(c.credentials, e.credentials);
      // Never the credentials in what the log and the outcome page show.
      EXPECT_EQ(std::string::npos, e.Describe().find('@'));
    } else {
      EXPECT_EQ("unchanged", e.host);
    }
  }
}

TEST(ProxySetting, NoProxyEntriesBypassTheProxy) {
  ProxySetting s;
  ASSERT_TRUE(ParseProxyUrl("http://proxy:3128", &s.https));
  s.noProxy = ParseNoProxy(" .Example.com, intra:8443 10.1.2.3,,[::1] 127.0.0.0/8");
  EXPECT_EQ((std::vector<std::string>{"example.com", "intra", "10.1.2.3", "::1", "127.0.0.0/8"}),
            s.noProxy);
  const struct {
    const char* host;
    bool https;
    bool proxied;
  } cases[] = {
      {"example.com", true, false},    {"node.example.com", true, false},
      {"NODE.EXAMPLE.COM", true, false}, {"badexample.com", true, true},
      {"intra", true, false},          {"intranet", true, true},
      {"10.1.2.3", true, false},       {"10.1.2.30", true, true},
      {"::1", true, false},            {"server.test", true, true},
      {"127.0.0.1", true, false},      {"127.255.0.9", true, false},
      {"128.0.0.1", true, true},       {"127.0.0.1.test", true, true},
      {"server.test", false, false},  // no http proxy set
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(c.proxied, s.For(c.https, c.host) != nullptr);
  }
  s.noProxy = ParseNoProxy("*");
  EXPECT_EQ(nullptr, s.For(true, "anything.test"));
}

std::map<std::string, std::string>* g_env = nullptr;
const char* FakeEnv(const char* name) {
  auto it = g_env->find(name);
  return it == g_env->end() ? nullptr : it->second.c_str();
}

TEST(ProxyFromEnvironment, LowerCaseFirstAndBrokenValuesIgnored) {
  std::map<std::string, std::string> env = {
      {"https_proxy", "http://low:1"},   {"HTTPS_PROXY", "http://up:2"},
      {"HTTP_PROXY", "http://up:3"},     {"NO_PROXY", "a.test"},
  };
  g_env = &env;
  ProxySetting s = ProxyFromEnvironment(FakeEnv);
  EXPECT_EQ("low:1", s.https.Describe());
  EXPECT_EQ("up:3", s.http.Describe());
  EXPECT_EQ(std::vector<std::string>{"a.test"}, s.noProxy);
  EXPECT_EQ("https_proxy, HTTP_PROXY", s.source);
  env = {{"https_proxy", "socks5://x:1"}, {"HTTPS_PROXY", "http://up:2"}};
  s = ProxyFromEnvironment(FakeEnv);
  EXPECT_FALSE(s.https.Set());  // the first one found decides, and it is broken
  env.clear();
  s = ProxyFromEnvironment(FakeEnv);
  EXPECT_FALSE(s.https.Set());
  EXPECT_FALSE(s.http.Set());
  g_env = nullptr;
}

TEST(ProxyAuthorization, IsBasicWithTheBase64OfUserAndPassword) {
  const struct {
    const char* url;
    const char* field;
  } cases[] = {
      {"http://Aladdin:open%20sesame@p:1", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"http://a:b@p:1", "Basic YTpi"},
      {"http://ab:c@p:1", "Basic YWI6Yw=="},
      {"http://p:1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ProxyEndpoint e;
    ASSERT_TRUE(ParseProxyUrl(c.url, &e));
    EXPECT_EQ(c.field, ProxyAuthorization(e));
  }
}

// What the relaunch passes on reads back as the same setting.
TEST(ProxyEnvironment, ReadsBackAsTheSameSetting) {
  ProxySetting s;
  ASSERT_TRUE(ParseProxyUrl("http://us%20er:p%40ss:word@proxy.corp:8080", &s.https));
  ASSERT_TRUE(ParseProxyUrl("http://plain:3128", &s.http));
  s.noProxy = {"a.test", "10.0.0.1"};
  std::map<std::string, std::string> env;
  for (const std::string& a : ProxyEnvironment(s)) {
    const size_t eq = a.find('=');
    ASSERT_NE(std::string::npos, eq);
    env[a.substr(0, eq)] = a.substr(eq + 1);
  }
  EXPECT_EQ(3u, env.size());
  g_env = &env;
  const ProxySetting back = ProxyFromEnvironment(FakeEnv);
  g_env = nullptr;
  EXPECT_EQ(s.https.Describe(), back.https.Describe());
  EXPECT_EQ(s.https.credentials, back.https.credentials);
  EXPECT_EQ(s.http.Describe(), back.http.Describe());
  EXPECT_EQ(s.noProxy, back.noProxy);
  EXPECT_TRUE(ProxyEnvironment(ProxySetting()).empty());
  // What the log shows of them.
  for (const std::string& a : ProxyEnvironment(s)) {
    SCOPED_TRACE(a);
    const std::string shown = WithoutProxyCredentials(a);
    EXPECT_EQ(std::string::npos, shown.find("p%40ss"));
    EXPECT_EQ(std::string::npos, shown.find("us%20er"));
    EXPECT_NE(std::string::npos, shown.find(a.substr(a.rfind('@') == std::string::npos ? 0 : a.rfind('@'))));
  }
  EXPECT_EQ("https_proxy=http://***@proxy.corp:8080/",
            WithoutProxyCredentials("https_proxy=http://u:p@w@proxy.corp:8080/"));
  EXPECT_EQ("DISPLAY=:0", WithoutProxyCredentials("DISPLAY=:0"));
  EXPECT_EQ("mail@example.com", WithoutProxyCredentials("mail@example.com"));
}

}  // namespace
