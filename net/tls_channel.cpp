// The TLS client channel over OpenSSL 3, and the TLS policy.
#include "net/tls_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <dirent.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "util/log.h"

const char* const kCaBundlePaths[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",                             // SUSE
    "/etc/ssl/cert.pem",                                  // Alpine
    nullptr,
};
const char kCaFolder[] = "/etc/ssl/certs";

namespace {

// The library is set up once, before its first use, without reading any
// configuration file (OPENSSL_CONF and the system's openssl.cnf are never
// opened, so no engine or provider is loaded from the desktop's disk). The
// result is the SSL ex_data index of the TlsChannel, -1 when the library
// could not be set up: a constant, computed once and never changed after.
int ChannelIndex() {
  static const int index = [] {
    if (OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_LOAD_SSL_STRINGS |
                             OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                         nullptr) != 1)
      return -1;
    return SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  }();
  return index;
}

bool InitLibrary() { return ChannelIndex() >= 0; }

std::string LibraryError(unsigned long code) {
  if (code == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// ---- The socket BIO: send with MSG_NOSIGNAL (a peer that went away is a
// result, not a SIGPIPE), recv, and the errno of the last failure kept for
// the channel's classification.

struct SocketBioState {
  int fd;
  int lastErrno;  // of the last failed send or recv; 0 after an orderly end
  bool eof;       // recv saw the end of the TCP stream
};

int BioWrite(BIO* bio, const char* buf, int len) {
  auto* s = static_cast<SocketBioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const ssize_t n = send(s->fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int>(n);
  s->lastErrno = errno;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(bio);
  return -1;
}

int BioRead(BIO* bio, char* buf, int len) {
  auto* s = static_cast<SocketBioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const ssize_t n = recv(s->fd, buf, static_cast<size_t>(len), 0);
  if (n > 0) return static_cast<int>(n);
  if (n == 0) {
    s->eof = true;
    return 0;
  }
  s->lastErrno = errno;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(bio);
  return -1;
}

long BioCtrl(BIO* bio, int cmd, long, void*) {
  auto* s = static_cast<SocketBioState*>(BIO_get_data(bio));
  switch (cmd) {
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_EOF: return s != nullptr && s->eof ? 1 : 0;
    default: return 0;
  }
}

const BIO_METHOD* SocketBioMethod() {
  // Made once and never changed after (the library keeps it while the
  // process lives).
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "dv socket");
    if (m != nullptr) {
      BIO_meth_set_write(m, BioWrite);
      BIO_meth_set_read(m, BioRead);
      BIO_meth_set_ctrl(m, BioCtrl);
    }
    return m;
  }();
  return method;
}

// ---- The CA store and the client context: one context per client, shared
// by its channels (a context is safe to use from several threads for
// SSL_new); it holds the parsed CA store, read once.

struct CtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SharedCtx = std::shared_ptr<SSL_CTX>;

int CountCertificates(X509_STORE* store) {
  int n = 0;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
    n += X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509;
  return n;
}

// Reads one bundle, or every certificate file of a folder, into store.
// Returns the number of certificates read.
int ReadBundle(X509_STORE* store, const char* path) {
  if (access(path, R_OK) != 0) return 0;
  BIO* in = BIO_new_file(path, "r");
  if (in == nullptr) return 0;
  int added = 0, skipped = 0;
  for (;;) {
    X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    if (cert == nullptr) break;
    if (X509_STORE_add_cert(store, cert) == 1) ++added; else ++skipped;
    X509_free(cert);
  }
  ERR_clear_error();  // the end of the file reads as a "no start line" error
  BIO_free(in);
  if (added > 0) Log("TLS: CA store %s, %d certificates (%d skipped)", path, added, skipped);
  return added;
}

int ReadFolder(X509_STORE* store, const char* folder) {
  // Every file of the folder, as one bundle each (hashed links included:
  // a certificate read twice is kept once).
  int added = 0;
  if (DIR* dir = opendir(folder)) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string path = std::string(folder) + "/" + entry->d_name;
      added += ReadBundle(store, path.c_str());
    }
    closedir(dir);
  }
  return added;
}

int NewSessionHook(SSL* ssl, SSL_SESSION* session);

SharedCtx MakeContext(X509_STORE* store) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    X509_STORE_free(store);
    return nullptr;
  }
  SSL_CTX_set_cert_store(ctx, store);  // the context owns the store now
  // TLS 1.2 and 1.3 only.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, 0);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                               SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Several records per recv: fewer system calls while a package streams in.
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_default_read_buffer_len(ctx, 64u << 10);
  // Sessions are kept by the channel's own cache below, not OpenSSL's.
  // (A TLS 1.2 session reaches the hook during the handshake, a TLS 1.3 one
  // when the server's ticket is read after it.)
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, NewSessionHook);
  return SharedCtx(ctx, CtxDeleter());
}

// The certificates of the CA store, for the policy's caFile (empty: the
// usual bundles, then the folder); null when no certificate could be read.
X509_STORE* ReadCaStore(const std::string& caFile) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  int count = 0;
  if (!caFile.empty()) {
    count = ReadBundle(store, caFile.c_str());
  } else {
    for (int i = 0; kCaBundlePaths[i] != nullptr && count == 0; ++i)
      count = ReadBundle(store, kCaBundlePaths[i]);
    if (count == 0) count = ReadFolder(store, kCaFolder);
  }
  if (count == 0 || CountCertificates(store) == 0) {
    Log("TLS: no CA store could be read (%s)",
        caFile.empty() ? "none of the usual bundle locations" : caFile.c_str());
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

// A context for the CA store of caFile; null with *noStore when no CA store
// could be read.
SharedCtx ContextFor(const std::string& caFile, bool* noStore) {
  *noStore = false;
  X509_STORE* store = ReadCaStore(caFile);
  if (store == nullptr) {
    *noStore = true;
    return nullptr;
  }
  SharedCtx ctx = MakeContext(store);
  if (!ctx) Log("TLS: the library could not be set up: %s", LibraryError(ERR_get_error()).c_str());
  return ctx;
}

// ---- Saved sessions, for resumption: one per server (host name, port) and
// effective policy (CA file, pin), in the client that made the channel. A
// session is only stored after a handshake whose verification passed under
// that policy (OpenSSL hands a session to the new-session hook only then;
// for TLS 1.3 when the server's ticket arrives after the handshake). A
// client's policy never changes, so no session made under another policy is
// ever offered.

// A session is kept as its serialised form (OpenSSL's DER), never as a
// shared SSL_SESSION: each channel reads its own private copy back, so no
// OpenSSL session object is ever touched by two threads, and its reference
// count (which the library keeps with atomics of its own) decides nothing.
using SavedSession = std::vector<unsigned char>;

class SessionStore {
 public:
  SavedSession Find(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_sessions.find(key);
    return it == m_sessions.end() ? SavedSession() : it->second;
  }
  void Store(const std::string& key, SavedSession session) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_sessions.size() >= kMaxSessions && m_sessions.count(key) == 0) m_sessions.clear();
    m_sessions[key] = std::move(session);
  }
  void Forget(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_sessions.erase(key);
  }

 private:
  static constexpr size_t kMaxSessions = 16;  // the installer talks to one or two servers

  std::mutex m_lock;
  std::map<std::string, SavedSession> m_sessions;  // under m_lock
};
using SharedSessions = std::shared_ptr<SessionStore>;

std::string SessionKey(const std::string& host, int port, const TlsPolicy& policy) {
  std::string key = host + '\n' + std::to_string(port) + '\n' + policy.caFile + '\n';
  if (policy.hasPin) {
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : policy.pin) {
      key += kHex[b >> 4];
      key += kHex[b & 15];
    }
  }
  return key;
}

// True when host is written as an IPv4 or IPv6 address (in full).
bool IsAddressText(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

class TlsChannel : public ByteChannel {
 public:
  TlsChannel(int fd, SharedCtx ctx, SharedSessions sessions, const TlsPolicy& policy)
      : m_ctx(std::move(ctx)), m_sessions(std::move(sessions)), m_hasPin(policy.hasPin),
        m_bio{fd, 0, false} {
    std::memcpy(m_pin, policy.pin, sizeof m_pin);
  }
  ~TlsChannel() override {
    if (m_ssl != nullptr) {
      // A best-effort close_notify; the socket is non-blocking, so this
      // never waits, and a failure changes nothing for the caller.
      if (m_state == kChannelOk && m_established) SSL_shutdown(m_ssl);
      SSL_free(m_ssl);
    }
    ERR_clear_error();
  }
  TlsChannel(const TlsChannel&) = delete;
  TlsChannel& operator=(const TlsChannel&) = delete;

  // False (logged) when the library could not be set up.
  bool Setup(const std::string& host, int port, const TlsPolicy& policy) {
    m_host = host;
    m_sessionKey = SessionKey(host, port, policy);
    m_ssl = SSL_new(m_ctx.get());
    BIO* bio = m_ssl != nullptr ? BIO_new(SocketBioMethod()) : nullptr;
    bool ok = bio != nullptr;
    if (ok) {
      BIO_set_data(bio, &m_bio);
      BIO_set_init(bio, 1);
      SSL_set_bio(m_ssl, bio, bio);  // the SSL object owns the BIO
      SSL_set_ex_data(m_ssl, ChannelIndex(), this);
      SSL_set_verify(m_ssl, SSL_VERIFY_PEER, &TlsChannel::VerifyHook);
      // The name is both the SNI entry and the name the certificate must
      // carry; an address is matched against the certificate's IP entries
      // and is not sent as SNI.
      X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
      if (IsAddressText(host)) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
      } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        ok = X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1 &&
             SSL_set_tlsext_host_name(m_ssl, host.c_str()) == 1;
      }
    } else if (m_ssl != nullptr) {
      BIO_free(bio);
    }
    // A session of an earlier connection to this server under this policy:
    // offered for resumption; the server may still ask for a full handshake.
    if (ok) {
      const SavedSession saved = m_sessions->Find(m_sessionKey);
      if (!saved.empty()) {
        const unsigned char* der = saved.data();
        SSL_SESSION* own = d2i_SSL_SESSION(nullptr, &der, static_cast<long>(saved.size()));
        if (own != nullptr && SSL_set_session(m_ssl, own) == 1) m_offeredSession = true;
        SSL_SESSION_free(own);  // the channel holds its own reference now
        ERR_clear_error();      // a copy that does not read back is just not offered
      }
    }
    if (!ok) {
      Log("TLS: set-up for %s failed: %s", host.c_str(), LibraryError(ERR_get_error()).c_str());
      ERR_clear_error();
      return false;
    }
    return true;
  }

  int Handshake() override {
    if (m_established) return kChannelOk;
    if (m_state != kChannelOk) return m_state;
    ERR_clear_error();
    const int ret = SSL_connect(m_ssl);
    if (ret == 1) {
      m_established = true;
      const bool resumed = SSL_session_reused(m_ssl) == 1;
      Log("TLS: connected to %s (%s, %s, %s)", m_host.c_str(), SSL_get_version(m_ssl),
          SSL_get_cipher_name(m_ssl), resumed ? "session resumed" : "full handshake");
      return kChannelOk;
    }
    const int error = SSL_get_error(m_ssl, ret);
    if (error == SSL_ERROR_WANT_READ) return kChannelWantRead;
    if (error == SSL_ERROR_WANT_WRITE) return kChannelWantWrite;
    if (m_offeredSession) m_sessions->Forget(m_sessionKey);
    const long verify = SSL_get_verify_result(m_ssl);
    if (m_pinMismatch || verify != X509_V_OK) {
      std::string reasons;
      if (verify != X509_V_OK && verify != X509_V_ERR_APPLICATION_VERIFICATION)
        reasons = X509_verify_cert_error_string(verify);
      if (m_pinMismatch) {
        if (!reasons.empty()) reasons += "; ";
        reasons += "the certificate's public key does not match the pin";
      }
      Log("TLS: the identity of the server %s could not be verified: %s", m_host.c_str(),
          reasons.c_str());
      ERR_clear_error();
      return m_state = kChannelUntrusted;
    }
    const unsigned long code = ERR_peek_last_error();
    const bool broken = IsTransportFailure(error, code);
    m_state = broken ? kChannelBroken : kChannelTlsFailed;
    Log("TLS: handshake with %s failed (%s): %s", m_host.c_str(),
        broken ? "connection broken" : "handshake refused", Reason(error, code).c_str());
    ERR_clear_error();
    return m_state;
  }

  long Read(unsigned char* buf, size_t len) override {
    if (!m_established) return m_state != kChannelOk ? m_state : kChannelBroken;
    if (m_closed) return 0;
    size_t got = 0;
    ERR_clear_error();
    int ret = SSL_read_ex(m_ssl, buf, len, &got);
    if (ret == 1) {
      // Hand out what the channel already holds (the rest of the record and
      // the records read ahead), so that less waits inside it while the
      // caller polls.
      while (got < len && SSL_has_pending(m_ssl)) {
        size_t more = 0;
        if (SSL_read_ex(m_ssl, buf + got, len - got, &more) != 1) {
          ERR_clear_error();
          break;
        }
        got += more;
      }
      return static_cast<long>(got);
    }
    const int error = SSL_get_error(m_ssl, ret);
    if (error == SSL_ERROR_WANT_READ) return kChannelWantRead;
    if (error == SSL_ERROR_WANT_WRITE) return kChannelWantWrite;
    // The end of the stream: the peer's close_notify, or the TCP end without
    // it (the HTTP client tells a cut-short answer by its Content-Length).
    if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && m_bio.lastErrno == 0 &&
                                           ERR_peek_error() == 0)) {
      m_closed = true;
      return 0;
    }
    return Fail("read", error);
  }

  long Write(const unsigned char* buf, size_t len) override {
    if (!m_established) return m_state != kChannelOk ? m_state : kChannelBroken;
    if (len == 0) return 0;
    size_t done = 0;
    ERR_clear_error();
    const int ret = SSL_write_ex(m_ssl, buf, len, &done);
    if (ret == 1) return static_cast<long>(done);
    const int error = SSL_get_error(m_ssl, ret);
    if (error == SSL_ERROR_WANT_READ) return kChannelWantRead;
    if (error == SSL_ERROR_WANT_WRITE) return kChannelWantWrite;
    return Fail("write", error);
  }

  int Fd() const override { return m_bio.fd; }

  // OpenSSL's new-session hook: the session the server gave this channel.
  void SessionArrived(SSL_SESSION* session) {
    const int size = i2d_SSL_SESSION(session, nullptr);
    if (size <= 0) return;
    SavedSession der(static_cast<size_t>(size));
    unsigned char* out = der.data();
    if (i2d_SSL_SESSION(session, &out) != size) return;
    m_sessions->Store(m_sessionKey, std::move(der));
  }
  bool PinMismatch() const { return m_pinMismatch; }

 private:
  bool IsTransportFailure(int error, unsigned long code) const {
    if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) return true;
    if (m_bio.eof || (m_bio.lastErrno != 0 && m_bio.lastErrno != EAGAIN &&
                      m_bio.lastErrno != EWOULDBLOCK && m_bio.lastErrno != EINTR))
      return true;
    return ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
  }

  std::string Reason(int error, unsigned long code) const {
    if (code != 0) return LibraryError(code);
    if (m_bio.lastErrno != 0) return std::strerror(m_bio.lastErrno);
    if (m_bio.eof || error == SSL_ERROR_SYSCALL) return "the server closed the connection";
    return "error " + std::to_string(error);
  }

  long Fail(const char* what, int error) {
    if (m_state == kChannelOk)
      Log("TLS: %s from %s failed: %s", what, m_host.c_str(),
          Reason(error, ERR_peek_last_error()).c_str());
    ERR_clear_error();
    m_state = kChannelBroken;
    m_established = false;
    return kChannelBroken;
  }

  // Called for each certificate of the chain, the server's own last (depth
  // 0). The pin turns an otherwise valid chain into a failure.
  static int VerifyHook(int preverified, X509_STORE_CTX* store) {
    SSL* ssl = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl != nullptr ? static_cast<TlsChannel*>(SSL_get_ex_data(ssl, ChannelIndex()))
                                : nullptr;
    if (self == nullptr || !preverified) return preverified;
    if (X509_STORE_CTX_get_error_depth(store) != 0 || !self->m_hasPin) return 1;
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    unsigned char* der = nullptr;
    const int derLen = cert != nullptr ? i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der) : -1;
    unsigned char digest[32];
    unsigned int digestLen = 0;
    const bool match = derLen > 0 &&
                       EVP_Digest(der, static_cast<size_t>(derLen), digest, &digestLen,
                                  EVP_sha256(), nullptr) == 1 &&
                       digestLen == sizeof digest &&
                       std::memcmp(digest, self->m_pin, sizeof digest) == 0;
    OPENSSL_free(der);
    if (match) return 1;
    self->m_pinMismatch = true;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }

  SharedCtx m_ctx;
  SharedSessions m_sessions;  // the client's saved sessions
  bool m_hasPin;
  unsigned char m_pin[32];
  SocketBioState m_bio;
  SSL* m_ssl = nullptr;
  std::string m_host;
  int m_state = kChannelOk;  // a failure code once the channel has failed
  bool m_established = false;
  bool m_closed = false;
  bool m_pinMismatch = false;
  bool m_offeredSession = false;  // a saved session was offered for resumption
  std::string m_sessionKey;
};

int NewSessionHook(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<TlsChannel*>(SSL_get_ex_data(ssl, ChannelIndex()));
  if (self == nullptr || self->PinMismatch() || SSL_get_verify_result(ssl) != X509_V_OK) return 0;
  self->SessionArrived(session);
  return 0;  // the cache keeps a copy; OpenSSL keeps its own reference
}

// The port of fd's peer; 0 when it has none.
int PeerPort(int fd) {
  sockaddr_storage peer;
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return 0;
  if (peer.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
  if (peer.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
  return 0;
}

}  // namespace

struct TlsClient::Caches {
  std::mutex ctxLock;
  SharedCtx ctx;  // under ctxLock: made on the first channel
  const SharedSessions sessions = std::make_shared<SessionStore>();
};

TlsClient::TlsClient(const TlsPolicy& policy)
    : m_policy(policy), m_caches(std::make_shared<Caches>()) {}

TlsClient::~TlsClient() = default;

std::unique_ptr<ByteChannel> TlsClient::NewChannel(int fd, const char* host, int port,
                                                    int* error, const unsigned char* pin) {
  TlsPolicy policy = m_policy;
  if (pin != nullptr) {
    policy.hasPin = true;
    std::memcpy(policy.pin, pin, sizeof policy.pin);
  }
  int failure = kChannelTlsFailed;
  std::unique_ptr<ByteChannel> made;
  bool noStore = false;
  SharedCtx ctx;
  if (fd < 0 || host == nullptr || host[0] == '\0') {
    Log("TLS: no channel without a connection and a host name");
  } else if (!InitLibrary() || SocketBioMethod() == nullptr) {
    Log("TLS: the library could not be set up: %s", LibraryError(ERR_get_error()).c_str());
  } else {
    std::lock_guard<std::mutex> lock(m_caches->ctxLock);
    if (!m_caches->ctx) m_caches->ctx = ContextFor(m_policy.caFile, &noStore);
    ctx = m_caches->ctx;
  }
  if (ctx) {
    auto channel = std::make_unique<TlsChannel>(fd, std::move(ctx), m_caches->sessions, policy);
    if (channel->Setup(host, port, policy)) made = std::move(channel);
  } else if (noStore) {
    failure = kChannelNoCaStore;
  }
  if (error != nullptr) *error = made ? kChannelOk : failure;
  return made;
}

std::unique_ptr<ByteChannel> TlsClient::NewChannel(int fd, const char* host, int* error) {
  return NewChannel(fd, host, fd >= 0 ? PeerPort(fd) : 0, error);
}

std::shared_ptr<TlsClient> TlsClient::WithoutSessions() const {
  auto fresh = std::make_shared<TlsClient>(m_policy);
  std::lock_guard<std::mutex> lock(m_caches->ctxLock);
  fresh->m_caches->ctx = m_caches->ctx;  // nobody else knows fresh yet
  return fresh;
}

std::shared_ptr<TlsClient> NewTlsClient(const TlsPolicy& policy) {
  return std::make_shared<TlsClient>(policy);
}
