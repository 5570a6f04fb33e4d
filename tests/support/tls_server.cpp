/*
 * Makes test certificates with OpenSSL entirely in memory and runs a small TLS server on a
 * loopback listener. MakeCertificate generates a P-256 key and fills a version 3 certificate with
 * a random serial, a validity window, a subject, key identifiers and either CA or server
 * extensions. It signs the certificate with the issuer's key or its own, and returns PEM text plus
 * the SHA-256 of the public key's DER. TlsTestServer::Start builds one shared SSL context from the
 * PEM chain and key, then hands each accepted socket to Serve. Serve peeks at the first byte,
 * performs the handshake, reads one HTTP request, writes the configured answer and appends a
 * Connection record under the mutex that Connections also takes.
 */
#include "tests/support/tls_server.h"

#include "net/tls_channel.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace dvtest {
namespace {

// Lets unique_ptr release each OpenSSL object with its matching free function.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

BioPtr MemoryBio(const std::string& text) {
  // The memory BIO reads straight from text's buffer, so the string must outlive the BIO.
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // data points into the BIO's own buffer; the returned string copies it before the BIO can be
  // freed.
  const long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

KeyPtr ReadKey(const std::string& pem) {
  BioPtr bio = MemoryBio(pem);
  return KeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Each call reads the next certificate from the BIO's current position, which is how Start walks a
// chain.
CertPtr ReadCert(BIO* bio) { return CertPtr(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)); }

bool AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  // The extension is freed here whether or not adding it succeeded.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

}  // namespace

bool MakeCertificate(const CertificateOrder& order, const TestCertificate* issuer,
                     TestCertificate* out) {
  KeyPtr key(EVP_EC_gen("P-256"));
  CertPtr cert(X509_new());
  if (!key || !cert) return false;
  CertPtr issuerCert;
  KeyPtr issuerKey;
  if (issuer != nullptr) {
    BioPtr bio = MemoryBio(issuer->certPem);
    issuerCert = ReadCert(bio.get());
    issuerKey = ReadKey(issuer->keyPem);
    if (!issuerCert || !issuerKey) return false;
  }
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) return false;
  // Clearing the top bit keeps the 64-bit serial positive when it is read as a DER integer.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialOk = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Version value 2 means X.509 v3. The validity is days times 86400 seconds from now, so the
  // defaults -1 and 30 give a window from one day ago to thirty days ahead.
  if (!serialOk || X509_set_version(cert.get(), 2) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), order.notBeforeDays * 86400L) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), order.notAfterDays * 86400L) ||
      X509_set_pubkey(cert.get(), key.get()) != 1)
    return false;
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(order.commonName.c_str()),
                                 -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), issuerCert ? X509_get_subject_name(issuerCert.get()) : name) != 1)
    return false;

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer given here is where authorityKeyIdentifier takes its key identifier from; a
  // self-signed certificate names itself.
  X509V3_set_ctx(&ctx, issuerCert ? issuerCert.get() : cert.get(), cert.get(), nullptr, nullptr, 0);
  bool ok = AddExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash") &&
            AddExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
  if (order.isCa) {
    ok = ok && AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature") &&
         AddExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
  }
  if (!order.dnsNames.empty()) {
    std::string names;
    for (const std::string& n : order.dnsNames) {
      if (!names.empty()) names += ",";
      names += n.compare(0, 3, "IP:") == 0 ? n : "DNS:" + n;
    }
    ok = ok && AddExtension(cert.get(), &ctx, NID_subject_alt_name, names);
  }
  // Signed with the issuer's key when there is one, otherwise with its own key, using SHA-256 in
  // both cases.
  if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey.get() : key.get(), EVP_sha256()) <= 0)
    return false;

  BioPtr certBio(BIO_new(BIO_s_mem()));
  BioPtr keyBio(BIO_new(BIO_s_mem()));
  if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return false;
  unsigned char* spki = nullptr;
  // i2d_PUBKEY allocates the DER buffer because spki starts null, so the buffer is released with
  // OPENSSL_free after hashing.
  const int spkiLen = i2d_PUBKEY(key.get(), &spki);
  if (spkiLen <= 0) return false;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(spki, static_cast<size_t>(spkiLen), digest);
  OPENSSL_free(spki);
  out->certPem = BioText(certBio.get());
  out->keyPem = BioText(keyBio.get());
  out->spkiSha256.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  return true;
}

bool TlsPolicyTest::TrustCa(const TestCertificate& ca) {
  if (!WriteFile(m_folder.Path("ca.pem"), ca.certPem)) return false;
  TlsPolicy policy;
  policy.caFile = m_folder.Path("ca.pem");
  // m_tls is replaced only after the file has been written; a failed write leaves the earlier
  // client in place.
  m_tls = NewTlsClient(policy);
  return true;
}

// The server-name callback: keeps the SNI name in the connection's record
// (the SSL object's application data).
int RecordServerName(SSL* ssl, int*, void*) {
  auto* c = static_cast<TlsTestServer::Connection*>(SSL_get_app_data(ssl));
  const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  // A client that sends no SNI leaves serverName empty; returning OK never aborts the handshake.
  if (c != nullptr && sni != nullptr) c->serverName = sni;
  return SSL_TLSEXT_ERR_OK;
}

bool TlsTestServer::Start(const Options& options) {
  m_options = options;
  // One context for every connection, so that a client can resume the
  // session of an earlier connection (by session id or ticket).
  CtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  KeyPtr key = ReadKey(m_options.keyPem);
  BioPtr chain = MemoryBio(m_options.chainPem);
  CertPtr leaf = ReadCert(chain.get());
  // Only the first PEM block of chainPem becomes the server certificate; each further block is
  // added as a chain certificate until reading fails.
  bool ready = ctx && key && leaf && SSL_CTX_use_certificate(ctx.get(), leaf.get()) == 1 &&
               SSL_CTX_use_PrivateKey(ctx.get(), key.get()) == 1;
  while (ready) {
    CertPtr extra = ReadCert(chain.get());
    if (!extra) break;
    ready = SSL_CTX_add1_chain_cert(ctx.get(), extra.get()) == 1;
  }
  ERR_clear_error();  // the end of the chain text
  if (ready && (m_options.minVersion != 0 || m_options.maxVersion != 0)) {
    // The old versions need OpenSSL's lowest security level and its SHA-1
    // cipher suites.
    SSL_CTX_set_security_level(ctx.get(), 0);
    SSL_CTX_set_cipher_list(ctx.get(), "DEFAULT:@SECLEVEL=0");
    // When only one bound is set, the other is passed as 0, which OpenSSL takes as no limit on
    // that side.
    ready = SSL_CTX_set_min_proto_version(ctx.get(), m_options.minVersion) == 1 &&
            SSL_CTX_set_max_proto_version(ctx.get(), m_options.maxVersion) == 1;
  }
  if (ready) {
    static const unsigned char kContext[] = "dv tls test server";
    // Every connection shares this context, so all sessions it issues carry the same id context.
    SSL_CTX_set_session_id_context(ctx.get(), kContext, sizeof kContext - 1);
    // The SNI name as the ClientHello carries it (in a resumed handshake
    // SSL_get_servername gives the session's, not what was sent).
    SSL_CTX_set_tlsext_servername_callback(ctx.get(), RecordServerName);
    // On any failure m_ctx stays null, and Serve then creates no SSL object.
    m_ctx = std::shared_ptr<ssl_ctx_st>(ctx.release(), SSL_CTX_free);
  }
  ERR_clear_error();
  // A server whose context failed still accepts, so that the test sees the
  // client's handshake fail rather than a missing server.
  return m_server.Start([this](int& fd) { Serve(fd); });
}

std::vector<TlsTestServer::Connection> TlsTestServer::Connections() const {
  std::lock_guard<std::mutex> guard(m_lock);
  // Returns a copy taken under the lock, so the test can read it while Serve appends.
  return m_connections;
}

void TlsTestServer::Serve(int fd) {
  Connection c;
  // Bounds every blocking call below, so a client that stops never holds the
  // server's thread for long.
  timeval wait = {5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  unsigned char first = 0;
  pollfd p = {fd, POLLIN, 0};
  // MSG_PEEK leaves the byte in place for SSL_accept; a client that sends nothing within 5 s
  // leaves firstByte at -1.
  if (poll(&p, 1, 5000) == 1 && recv(fd, &first, 1, MSG_PEEK) == 1) c.firstByte = first;

  SslPtr ssl(m_ctx ? SSL_new(m_ctx.get()) : nullptr);
  // Set before SSL_accept because the server-name callback runs during the handshake and finds c
  // through this pointer.
  if (ssl) SSL_set_app_data(ssl.get(), &c);
  if (ssl && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1) {
    c.handshakeOk = true;
    c.resumed = SSL_session_reused(ssl.get()) == 1;
    c.version = SSL_get_version(ssl.get());
    char block[16384];
    size_t need = std::string::npos;
    // Reads until the headers are complete and then until need bytes have arrived. Example: a
    // blank line found at offset 100 with "Content-Length: 5" gives need = 104 + 5 = 109.
    while (need == std::string::npos || c.request.size() < need) {
      const int n = SSL_read(ssl.get(), block, sizeof block);
      // A read error, a timeout or a closed connection ends reading with whatever has arrived.
      if (n <= 0) break;
      c.request.append(block, static_cast<size_t>(n));
      const size_t end = c.request.find("\r\n\r\n");
      if (need == std::string::npos && end != std::string::npos) {
        const size_t at = c.request.find("\r\nContent-Length: ");
        need = end + 4;
        // at < end ignores a match inside the body; 18 is the length of "\r\nContent-Length: ",
        // matched case-sensitively with one space.
        if (at != std::string::npos && at < end)
          need += std::strtoul(c.request.c_str() + at + 18, nullptr, 10);
      }
    }
    size_t done = 0;
    // Loops until the whole answer is sent or a write fails.
    while (done < m_options.answer.size()) {
      const int n = SSL_write(ssl.get(), m_options.answer.data() + done,
                              static_cast<int>(m_options.answer.size() - done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (m_options.closeNotify) SSL_shutdown(ssl.get());
  }
  // Drops this connection's queued OpenSSL errors so they do not appear in a later call on this
  // thread.
  ERR_clear_error();
  std::lock_guard<std::mutex> guard(m_lock);
  // Recorded even when the handshake failed, so the test also sees failed attempts.
  m_connections.push_back(c);
}

}  // namespace dvtest
