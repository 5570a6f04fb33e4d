// The proxy choice of start-up: the desktop user's GNOME setting as gsettings
// prints it, the order of the sources, and the relaunch that hands the
// choice on to the root copy.
#include "installer/proxy_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "installer/startup.h"

namespace {

// What gsettings prints, per "schema key"; anything else fails (empty).
std::map<std::string, std::string>* g_values = nullptr;
std::string FakeGsettings(const char* schema, const char* key) {
  auto it = g_values->find(std::string(schema) + " " + key);
  return it == g_values->end() ? "" : it->second;
}

class ProxyChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      if (const char* v = getenv(name)) m_saved[name] = v;
      unsetenv(name);
    }
    g_values = &m_gnome;
  }
  void TearDown() override {
    for (const auto& e : m_saved) setenv(e.first.c_str(), e.second.c_str(), 1);
    g_values = nullptr;
  }
  std::map<std::string, std::string> m_saved;
  std::map<std::string, std::string> m_gnome = {
      {"org.gnome.system.proxy mode", "'manual'\n"},
      {"org.gnome.system.proxy.https host", "'secure.corp'\n"},
      {"org.gnome.system.proxy.https port", "8443\n"},
      {"org.gnome.system.proxy.http host", "'plain.corp'\n"},
      {"org.gnome.system.proxy.http port", "3128\n"},
      {"org.gnome.system.proxy ignore-hosts", "['localhost', '127.0.0.0/8', '.intra']\n"},
  };
};

TEST_F(ProxyChoice, GnomeManualModeGivesBothProxiesAndTheIgnoredHosts) {
  ProxySetting s = GnomeProxySetting(FakeGsettings);
  EXPECT_EQ("secure.corp:8443", s.https.Describe());
  EXPECT_EQ("plain.corp:3128", s.http.Describe());
  EXPECT_EQ((std::vector<std::string>{"localhost", "127.0.0.0/8", "intra"}), s.noProxy);
  EXPECT_EQ("", s.https.credentials);
  // With authentication (GNOME keeps it with the http proxy).
  m_gnome["org.gnome.system.proxy.http use-authentication"] = "true\n";
  m_gnome["org.gnome.system.proxy.http authentication-user"] = "'bob'\n";
  m_gnome["org.gnome.system.proxy.http authentication-password"] = "'pw:1'\n";
  s = GnomeProxySetting(FakeGsettings);
  EXPECT_EQ("bob:pw:1", s.https.credentials);
  EXPECT_EQ("bob:pw:1", s.http.credentials);
  // Other modes, or no gsettings at all: no proxy.
  for (const char* mode : {"'none'\n", "'auto'\n", ""}) {
    SCOPED_TRACE(mode);
    m_gnome["org.gnome.system.proxy mode"] = mode;
    s = GnomeProxySetting(FakeGsettings);
    EXPECT_FALSE(s.https.Set());
    EXPECT_FALSE(s.http.Set());
  }
}

// First found wins: the environment, then --proxy, then the desktop's
// setting (only where it may be read).
TEST_F(ProxyChoice, EnvironmentThenOptionThenDesktop) {
  const struct {
    const char* env;  // https_proxy, or null
    const char* option;
    bool desktop;
    const char* https;  // the chosen https proxy, "" for none
  } cases[] = {
      {"http://env:1", "http://opt:2", true, "env:1"},
      {nullptr, "http://opt:2", true, "opt:2"},
      {nullptr, "", true, "secure.corp:8443"},
      {nullptr, "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "-") + " " + c.option);
    if (c.env) setenv("https_proxy", c.env, 1); else unsetenv("https_proxy");
    const ProxySetting chosen = ChooseProxySetting(c.option, c.desktop, FakeGsettings);
    EXPECT_EQ(c.https, chosen.https.Set() ? chosen.https.Describe() : std::string());
  }
  unsetenv("https_proxy");
}

// pkexec clears the environment: the relaunch passes the chosen proxy on
// the root copy's private input, never on its command line.
TEST_F(ProxyChoice, RelaunchThroughPkexecPassesTheProxyOnPrivately) {
  setenv("https_proxy", "http://bob:se%20cret@proxy.corp:8080/", 1);
  setenv("no_proxy", "localhost", 1);
  const ProxySetting chosen = ChooseProxySetting("", false);
  unsetenv("https_proxy");
  unsetenv("no_proxy");
  const std::vector<std::string> argv =
      RelaunchCommand({RootTool::kPkexec, kPkexecPath}, "/x/setup");
  for (const std::string& word : argv) {
    EXPECT_EQ(std::string::npos, word.find("cret")) << word;
    EXPECT_EQ(std::string::npos, word.find("proxy")) << word;
  }
  ASSERT_GE(argv.size(), 4u);
  EXPECT_EQ((std::vector<std::string>{"/usr/bin/pkexec", "/x/setup", "--relaunched",
                                      "--private-input"}),
            std::vector<std::string>(argv.begin(), argv.begin() + 4));
  ProxySetting handed;
  std::string error;
  ASSERT_TRUE(ParseRelaunchInput(RelaunchInput(chosen), &handed, &error)) << error;
  EXPECT_EQ("bob:se cret", handed.https.credentials);
  EXPECT_EQ(std::vector<std::string>{"localhost"}, handed.noProxy);
  const ProxySetting used = UseHandedProxySetting(handed);
  EXPECT_EQ("proxy.corp:8080", used.https.Describe());
  EXPECT_EQ("the relaunch", used.source);
}

}  // namespace
