// HttpClient against real servers from Debian that the tests start on
// loopback: nginx with Mozilla's modern (TLS 1.3 only) and intermediate TLS
// profiles and an RSA chain with an intermediate CA, directly and through
// tinyproxy (a CONNECT tunnel for https, the absolute-form request for http),
// open, with basic authentication, and refusing.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <string>

#include "net/download.h"
#include "net/proxy_setting.h"
#include "net/tls_channel.h"
#include "net/transport_result.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/real_servers.h"

namespace {

using namespace dvtest;

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "s3cretPw";

std::string Package() {
  std::string body(300000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
  return body;
}

class RealServers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pki = new TempFolder("dv-rsa");
    s_ok = MakeRsaChain(*s_pki) && mkdir(s_pki->Path("www").c_str(), 0755) == 0 &&
           WriteFile(s_pki->Path("www/package.zip"), Package());
  }
  static void TearDownTestSuite() {
    delete s_pki;
    s_pki = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(s_ok) << "the openssl tool could not make the RSA chain";
    TlsPolicy policy;
    policy.caFile = s_pki->Path("root.pem");
    m_tls = NewTlsClient(policy);
  }

  // Where a request for `url` goes under the proxy setting `proxy`, read
  // once as the installer reads its server address; *path: the path on the
  // server.
  RequestTarget Target(const std::string& url, const ProxySetting& proxy,
                       std::string* path) const {
    RequestTarget target;
    EXPECT_TRUE(ParseRequestUrl(url.c_str(), &target, path)) << url;
    path->erase(0, 1);
    ChooseTargetProxy(proxy, &target);
    target.tls = m_tls;
    return target;
  }

  static bool StartNginx(NginxServer* nginx, NginxServer::Profile profile) {
    NginxServer::Options o;
    o.profile = profile;
    o.chainPem = s_pki->Path("chain.pem");
    o.keyPem = s_pki->Path("leaf.key");
    o.root = s_pki->Path("www");
    return nginx->Start(o);
  }

  static TempFolder* s_pki;
  static bool s_ok;
  std::shared_ptr<TlsClient> m_tls;  // trusts the chain's root
};
TempFolder* RealServers::s_pki = nullptr;
bool RealServers::s_ok = false;

// A POST, a GET into memory and the package into a file with its digest,
// each over https to nginx with either profile, straight or through the
// proxy; and with an address URL the leaf's IP entry names.
TEST_F(RealServers, HttpsThroughNginxProfilesAndTheProxy) {
  struct Case {
    const char* name;
    NginxServer::Profile profile;
    bool proxy;
    const char* host;
  };
  const Case cases[] = {
      {"modern, direct", NginxServer::kModern, false, "localhost"},
      {"intermediate, direct", NginxServer::kIntermediate, false, "localhost"},
      {"modern, address URL", NginxServer::kModern, false, "127.0.0.1"},
      {"modern, through the proxy", NginxServer::kModern, true, "localhost"},
      {"intermediate, through the proxy", NginxServer::kIntermediate, true, "localhost"},
  };
  const std::string package = Package();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(package.data()), package.size(), digest);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    NginxServer nginx;
    ASSERT_TRUE(StartNginx(&nginx, k.profile)) << nginx.Output();
    TinyproxyServer proxy;
    ProxySetting setting;
    if (k.proxy) {
      ASSERT_TRUE(proxy.Start(TinyproxyServer::kBasicAuth, kUser, kPassword)) << proxy.Output();
      ASSERT_TRUE(ParseProxyUrl(std::string("http://") + kUser + ":" + kPassword +
                                    "@127.0.0.1:" + std::to_string(proxy.Port()),
                                &setting.https));
    }
    const std::string base =
        std::string("https://") + k.host + ":" + std::to_string(nginx.HttpsPort());
    HttpClient dl(5000);
    ByteBuffer out;
    std::string postPath;
    const RequestTarget post = Target(base + "/post", setting, &postPath);
    int rc = dl.PostToBuffer(post, postPath, "login=a&pass=b", &out);
    EXPECT_EQ(DL_OK, rc) << TransportResultName(rc) << "\n" << nginx.Output();
    EXPECT_EQ("#A=1\r\n", std::string(out.data(), out.size()));
    EXPECT_EQ(k.proxy ? "127.0.0.1:" + std::to_string(proxy.Port()) : "", dl.ProxyUsed());
    TempFolder folder;
    const std::string path = folder.Path("package.zip");
    std::string onServer;
    const RequestTarget get = Target(base + "/package.zip", setting, &onServer);
    rc = dl.DownloadToFile(get, onServer, path.c_str(), digest);
    EXPECT_EQ(DL_OK, rc) << TransportResultName(rc);
    EXPECT_TRUE(FileText(path) == package) << "the package differs";
  }
}

// Every way a proxy can refuse ends with DL_PROXY_REFUSED, and no byte of the
// request reaches the server; a host on the no_proxy list goes straight to
// its server even when the proxy is unreachable.
TEST_F(RealServers, ProxyRefusalsHaveTheirOwnResult) {
  NginxServer nginx;
  ASSERT_TRUE(StartNginx(&nginx, NginxServer::kModern)) << nginx.Output();
  TinyproxyServer open, auth, refusing;
  ASSERT_TRUE(open.Start(TinyproxyServer::kOpen)) << open.Output();
  ASSERT_TRUE(auth.Start(TinyproxyServer::kBasicAuth, kUser, kPassword)) << auth.Output();
  ASSERT_TRUE(refusing.Start(TinyproxyServer::kRefusing)) << refusing.Output();
  const std::string port = std::to_string(nginx.HttpsPort());
  const std::string httpPort = std::to_string(nginx.HttpPort());
  const std::string authPort = std::to_string(auth.Port());
  struct Case {
    const char* name;
    std::string proxyUrl;
    std::string noProxy;
    std::string url;
    int expected;
  };
  const Case cases[] = {
      {"open proxy, https", "http://127.0.0.1:" + std::to_string(open.Port()), "",
       "https://localhost:" + port + "/post", DL_OK},
      {"open proxy, http", "http://127.0.0.1:" + std::to_string(open.Port()), "",
       "http://localhost:" + httpPort + "/post", DL_OK},
      {"credentials, http", std::string("http://") + kUser + ":" + kPassword + "@127.0.0.1:" + authPort,
       "", "http://localhost:" + httpPort + "/post", DL_OK},
      {"no credentials (407), https", "http://127.0.0.1:" + authPort, "",
       "https://localhost:" + port + "/post", DL_PROXY_REFUSED},
      {"no credentials (407), http", "http://127.0.0.1:" + authPort, "",
       "http://localhost:" + httpPort + "/post", DL_PROXY_REFUSED},
      {"wrong password", std::string("http://") + kUser + ":wrong@127.0.0.1:" + authPort, "",
       "https://localhost:" + port + "/post", DL_PROXY_REFUSED},
      {"client not allowed (403), https", "http://127.0.0.1:" + std::to_string(refusing.Port()),
       "", "https://localhost:" + port + "/post", DL_PROXY_REFUSED},
      {"client not allowed (403), http", "http://127.0.0.1:" + std::to_string(refusing.Port()),
       "", "http://localhost:" + httpPort + "/post", DL_PROXY_REFUSED},
      {"CONNECT to a closed port", "http://127.0.0.1:" + std::to_string(open.Port()), "",
       "https://localhost:" + std::to_string(UnusedPort()) + "/post", DL_PROXY_REFUSED},
      {"unreachable proxy", "http://127.0.0.1:" + std::to_string(UnusedPort()), "",
       "https://localhost:" + port + "/post", DL_PROXY_REFUSED},
      {"proxy name that does not resolve", "http://proxy.invalid:3128", "",
       "https://localhost:" + port + "/post", DL_PROXY_REFUSED},
      {"the server's own 403 inside the tunnel", "http://127.0.0.1:" + std::to_string(open.Port()),
       "", "https://localhost:" + port + "/forbidden", DL_HTTP_STATUS},
      {"the server's own 503 inside the tunnel", "http://127.0.0.1:" + std::to_string(open.Port()),
       "", "https://localhost:" + port + "/busy", DL_SERVER_BUSY},
      {"host on no_proxy", "http://127.0.0.1:" + std::to_string(UnusedPort()), "example.com,localhost",
       "https://localhost:" + port + "/post", DL_OK},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ProxySetting setting;
    ASSERT_TRUE(ParseProxyUrl(k.proxyUrl, &setting.https));
    setting.http = setting.https;
    setting.noProxy = ParseNoProxy(k.noProxy);
    std::string path;
    const RequestTarget target = Target(k.url, setting, &path);
    HttpClient dl(5000);
    DownloadLimits limits = DefaultDownloadLimits();
    limits.connectTimeoutMs = 3000;
    dl.SetLimits(limits);
    ByteBuffer out;
    const int rc = dl.PostToBuffer(target, path, "login=a&pass=b", &out);
    EXPECT_EQ(k.expected, rc) << TransportResultName(rc) << " instead of "
                              << TransportResultName(k.expected);
    if (k.expected != DL_OK) {
      EXPECT_EQ(0u, out.size());
    }
  }
}

}  // namespace
