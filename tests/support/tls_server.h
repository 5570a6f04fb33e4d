// Test support: certificates made at test time and a loopback TLS server,
// both on OpenSSL, the independent peer of the program's own TLS client.
//
// MakeCertificate makes a P-256 key and a certificate for it, signed by an
// issuer or by itself, with the names, validity period and CA flag asked for;
// nothing is read from or written to disk. TlsTestServer answers every
// connection of a LoopbackServer with a TLS handshake (certificate chain,
// key and protocol versions as set), reads one HTTP request and writes a
// fixed answer; it records for the test the first byte each connection
// received before the handshake, the SNI name, whether the client resumed an
// earlier session (all connections share one server context, and with it
// the session cache and ticket keys), and the decrypted request.
// TlsPolicyTest points the program's TLS policy at a test CA.
#pragma once

#include <memory>

#include "net/tls_channel.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/loopback.h"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace dvtest {

struct TestCertificate {
  std::string certPem;
  std::string keyPem;
  // SHA-256 of the SubjectPublicKeyInfo (DER), 32 bytes, as OpenSSL
  // computes it.
  std::string spkiSha256;
};

struct CertificateOrder {
  std::string commonName;
  // The subjectAltName entries: DNS names, or "IP:<address>" entries.
  std::vector<std::string> dnsNames;
  bool isCa = false;
  long notBeforeDays = -1;  // relative to now
  long notAfterDays = 30;
};

// Makes the certificate that `order` describes, signed by issuer (null: self-signed); false
// when OpenSSL failed.
bool MakeCertificate(const CertificateOrder& order, const TestCertificate* issuer,
                     TestCertificate* out);

// A test fixture with a TLS client (m_tls) that trusts only the CA that
// TrustCa writes to the fixture's folder; before TrustCa, a client of the
// default policy (the desktop's CA store, no pin).
class TlsPolicyTest : public ::testing::Test {
 protected:
  // Writes ca's certificate to folder/ca.pem and makes m_tls a new client
  // with it as its CA store; false when the file could not be written.
  bool TrustCa(const TestCertificate& ca);

  TempFolder m_folder{"dv-tls"};
  std::shared_ptr<TlsClient> m_tls = NewTlsClient();
};

class TlsTestServer {
 public:
  struct Options {
    std::string chainPem;  // the server certificate, then its intermediates
    std::string keyPem;
    int minVersion = 0;    // TLS versions as on the wire (0x0301 is TLS 1.0);
    int maxVersion = 0;    // 0: OpenSSL's default
    std::string answer;    // written after the request has been read
    bool closeNotify = true;  // false: the TCP connection ends without close_notify
  };
  struct Connection {
    int firstByte = -1;     // the first byte received, before any TLS
    bool handshakeOk = false;
    bool resumed = false;    // the client resumed the session of an earlier connection
    std::string serverName;  // the SNI name the client sent
    std::string version;     // the protocol of the handshake ("TLSv1.3")
    std::string request;     // the decrypted request
  };

  ~TlsTestServer() { Stop(); }
  bool Start(const Options& options);
  void Stop() { m_server.Stop(); }
  int Port() const { return m_server.Port(); }
  std::vector<Connection> Connections() const;

 private:
  void Serve(int fd);

  Options m_options;
  std::shared_ptr<ssl_ctx_st> m_ctx;  // null when the context could not be made
  LoopbackServer m_server;
  mutable std::mutex m_lock;
  std::vector<Connection> m_connections;
};

}  // namespace dvtest
