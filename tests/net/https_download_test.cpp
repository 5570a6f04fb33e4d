// HttpClient over https against loopback OpenSSL servers: the request inside
// TLS is byte for byte the plain HTTP one, the package arrives whole with its
// digest, and each refused server ends the call with its own result before
// a byte of the request leaves.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>

#include "net/download.h"
#include "net/request_target.h"
#include "net/tls_channel.h"
#include "net/transport_result.h"
#include "tests/net/transfer_checks.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/tls_server.h"

namespace {

using namespace dvtest;

constexpr char kHost[] = "localhost";  // resolves to 127.0.0.1
const std::string kAnswer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n#A=1\r\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct Pki {
  TestCertificate ca, good, expired, otherKey;
};
const Pki* pki = nullptr;

class HttpsDownload : public TlsPolicyTest {
 protected:
  static void SetUpTestSuite() {
    static Pki made;
    bool ok = MakeCertificate({"Test Root CA", {}, true, -1, 365}, nullptr, &made.ca) &&
              MakeCertificate({kHost, {kHost}, false, -1, 30}, &made.ca, &made.good) &&
              MakeCertificate({kHost, {kHost}, false, -30, -1}, &made.ca, &made.expired) &&
              MakeCertificate({kHost, {kHost}, false, -1, 30}, &made.ca, &made.otherKey);
    pki = ok ? &made : nullptr;
  }
  void SetUp() override {
    ASSERT_NE(nullptr, pki) << "OpenSSL could not make the test certificates";
    ASSERT_TRUE(TrustCa(pki->ca));
  }

  std::string Url(int port, const char* scheme, const char* path) const {
    return std::string(scheme) + "://" + kHost + ":" + std::to_string(port) + path;
  }
};

// The same POST over http and over https: the server behind TLS receives
// the plain request's bytes (only the URL's scheme and port differ), and
// the answer's body comes back the same.
TEST_F(HttpsDownload, PostCarriesThePlainRequestInsideTls) {
  LoopbackServer plain;
  ASSERT_TRUE(plain.Start([&](int& fd) {
    plain.Record(ReadRequest(fd));
    WriteAll(fd, kAnswer);
  }));
  TlsTestServer tls;
  ASSERT_TRUE(tls.Start({pki->good.certPem + pki->ca.certPem, pki->good.keyPem, 0, 0, kAnswer}));
  const char* body = "login=user&pass=0123456789abcdef";

  HttpClient dl(5000);

  dl.SetUrlTlsClient(m_tls);
  ByteBuffer plainOut, tlsOut;
  const std::string plainUrl = Url(plain.Port(), "http", "/main/alta.asp");
  const std::string tlsUrl = Url(tls.Port(), "https", "/main/alta.asp");
  ASSERT_EQ(DL_OK, dl.PostToBuffer(plainUrl.c_str(), body, &plainOut));
  const int rc = dl.PostToBuffer(tlsUrl.c_str(), body, &tlsOut);
  EXPECT_EQ(DL_OK, rc) << TransportResultName(rc);
  plain.Stop();
  tls.Stop();

  EXPECT_EQ("#A=1\r\n", BufferText(plainOut));
  EXPECT_EQ(BufferText(plainOut), BufferText(tlsOut));
  ASSERT_EQ(1u, plain.Requests().size());
  ASSERT_EQ(1u, tls.Connections().size());
  const TlsTestServer::Connection c = tls.Connections()[0];
  EXPECT_EQ(0x16, c.firstByte);
  EXPECT_EQ(kHost, c.serverName);
  const std::string expected =
      Replace(Replace(plain.Requests()[0], plainUrl, tlsUrl),
              std::string(kHost) + ":" + std::to_string(plain.Port()),
              std::string(kHost) + ":" + std::to_string(tls.Port()));
  EXPECT_NE(std::string::npos, expected.find(tlsUrl));
  EXPECT_TRUE(c.request == expected) << DescribeDifference(expected, c.request, {16, 48, true});
}

// The package over https, many TLS records long, goes whole into the file
// when it matches its expected digest, and not at all when it does not.
TEST_F(HttpsDownload, PackageArrivesWholeWithItsDigest) {
  std::string package(700000, '\0');
  for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 131 % 251);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(package.data()), package.size(), digest);
  TlsTestServer tls;
  ASSERT_TRUE(tls.Start({pki->good.certPem + pki->ca.certPem, pki->good.keyPem, 0, 0,
                         "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(package.size()) +
                             "\r\n\r\n" + package}));
  HttpClient dl(5000);
  dl.SetUrlTlsClient(m_tls);
  const std::string path = m_folder.Path("ZEZiduzude");
  const int rc = dl.DownloadToFile(Url(tls.Port(), "https", "/bin/package").c_str(), path.c_str(),
                                   digest);
  EXPECT_EQ(DL_OK, rc) << TransportResultName(rc);
  const std::string got = FileText(path);
  EXPECT_EQ(package.size(), got.size());
  EXPECT_TRUE(got == package) << DescribeDifference(package, got);

  // The same body against another digest leaves no file.
  digest[31] ^= 1;
  const std::string other = m_folder.Path("other");
  const int mismatch = dl.DownloadToFile(Url(tls.Port(), "https", "/bin/package").c_str(),
                                         other.c_str(), digest);
  tls.Stop();
  EXPECT_EQ(DL_DIGEST_MISMATCH, mismatch) << TransportResultName(mismatch);
  EXPECT_FALSE(Exists(other));
  EXPECT_FALSE(Exists(other + ".part"));
}

// Servers the client must not talk to: the call's result names why, the
// caller gets no body and the server no byte of the request.
TEST_F(HttpsDownload, RefusedServerGivesItsResult) {
  struct Case {
    const char* name;
    const TestCertificate* leaf;
    int version;             // the only TLS version the server offers; 0: any
    bool pinOther;           // a pin of another key
    bool noCaStore;
    int expected;
  };
  const Case cases[] = {
      {"expired certificate", &pki->expired, 0, false, false, DL_UNTRUSTED},
      {"pin of another key", &pki->good, 0, true, false, DL_UNTRUSTED},
      {"TLS 1.0 only", &pki->good, 0x0301, false, false, DL_TLS_FAILED},
      {"no CA store", &pki->good, 0, false, true, DL_NO_CA_STORE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TlsPolicy policy;
    policy.caFile = k.noCaStore ? m_folder.Path("missing.pem") : m_folder.Path("ca.pem");
    if (k.pinOther) {
      policy.hasPin = true;
      std::memcpy(policy.pin, pki->otherKey.spkiSha256.data(), sizeof policy.pin);
    }
    m_tls = NewTlsClient(policy);
    TlsTestServer tls;
    ASSERT_TRUE(tls.Start({k.leaf->certPem + pki->ca.certPem, k.leaf->keyPem, k.version,
                           k.version, kAnswer}));
    HttpClient dl(5000);
    dl.SetUrlTlsClient(m_tls);
    ByteBuffer out;
    const int rc = dl.PostToBuffer(Url(tls.Port(), "https", "/main/alta.asp").c_str(),
                                   "login=user&pass=secret", &out);
    tls.Stop();
    EXPECT_EQ(k.expected, rc) << TransportResultName(rc);
    EXPECT_EQ(0u, out.size());
    for (const TlsTestServer::Connection& c : tls.Connections()) {
      EXPECT_FALSE(c.handshakeOk);
      EXPECT_EQ("", c.request);
      // Nothing at all (no CA store), or the TLS handshake.
      EXPECT_TRUE(c.firstByte == -1 || c.firstByte == 0x16) << c.firstByte;
    }
  }
}

// The pin of the request's target (the parameter block's, read once) reaches
// the channel while the process-wide policy has none: the server's own key
// is accepted, another key refuses the server before a byte of the request.
TEST_F(HttpsDownload, TargetsPinDecidesTheServer) {
  ASSERT_FALSE(m_tls->Policy().hasPin);
  const struct {
    const char* name;
    const TestCertificate* pinOf;  // null: no pin
    int expected;
  } cases[] = {
      {"no pin", nullptr, DL_OK},
      {"the server's key", &pki->good, DL_OK},
      {"another key", &pki->otherKey, DL_UNTRUSTED},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TlsTestServer tls;
    ASSERT_TRUE(tls.Start({pki->good.certPem + pki->ca.certPem, pki->good.keyPem, 0, 0, kAnswer}));
    RequestTarget target;
    ASSERT_TRUE(ParseRequestUrl(Url(tls.Port(), "https", "/").c_str(), &target));
    target.tls = m_tls;
    if (k.pinOf != nullptr) {
      target.hasPin = true;
      std::memcpy(target.pin, k.pinOf->spkiSha256.data(), sizeof target.pin);
    }
    HttpClient dl(5000);
    dl.SetUrlTlsClient(m_tls);
    ByteBuffer out;
    const int rc = dl.PostToBuffer(target, "main/alta.asp", "login=user", &out);
    tls.Stop();
    EXPECT_EQ(k.expected, rc) << TransportResultName(rc);
    const auto connections = tls.Connections();
    ASSERT_FALSE(connections.empty());
    if (k.expected == DL_OK) {
      EXPECT_EQ("#A=1\r\n", std::string(out.data(), out.size()));
      EXPECT_EQ(0u, connections.back().request.rfind(
                        "POST https://" + std::string(kHost) + ":" + std::to_string(tls.Port()) +
                            "/main/alta.asp HTTP/1.0\r\n",
                        0))
          << connections.back().request;
    } else {
      EXPECT_EQ("", connections.back().request);
    }
  }
}

// An answer that ends before its announced Content-Length is cut short
// however the TLS stream ends (close_notify or a bare TCP close): the call
// fails and keeps nothing, neither in the buffer nor as a file.
TEST_F(HttpsDownload, AnswerShorterThanAnnouncedIsBroken) {
  const std::string answer =
      "HTTP/1.0 200 OK\r\nContent-Length: 60000\r\n\r\n" + std::string(5000, 'z');
  for (bool closeNotify : {true, false}) {
    SCOPED_TRACE(closeNotify ? "close_notify" : "bare TCP close");
    TlsTestServer tls;
    TlsTestServer::Options options{pki->good.certPem + pki->ca.certPem, pki->good.keyPem, 0, 0,
                                   answer};
    options.closeNotify = closeNotify;
    ASSERT_TRUE(tls.Start(options));
    HttpClient dl(5000);
    dl.SetUrlTlsClient(m_tls);
    ByteBuffer out;
    int rc = dl.DownloadToBuffer(Url(tls.Port(), "https", "/x").c_str(), &out);
    EXPECT_EQ(DL_BROKEN, rc) << TransportResultName(rc);
    EXPECT_EQ(0u, out.size());
    const std::string path = m_folder.Path("package.zip");
    rc = dl.DownloadToFile(Url(tls.Port(), "https", "/p").c_str(), path.c_str());
    EXPECT_EQ(DL_BROKEN, rc) << TransportResultName(rc);
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(path + ".part"));
    tls.Stop();
  }
}

}  // namespace
