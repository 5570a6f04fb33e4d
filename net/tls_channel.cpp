// The TLS client channel over mbedTLS 2.28, and the TLS policy.
#include "net/tls_channel.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/sha256.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

TlsPolicy g_policy;

// An mbedTLS object that lives from its init to its free call, held by
// shared_ptr where several channels use it.
template <typename T, void (*Init)(T*), void (*Free)(T*)>
struct MbedObject {
  T value;
  MbedObject() { Init(&value); }
  ~MbedObject() { Free(&value); }
  MbedObject(const MbedObject&) = delete;
  MbedObject& operator=(const MbedObject&) = delete;
};

// The parsed CA store, shared read-only by the channels. mbedTLS only reads
// the trusted chain while it verifies, so one copy serves every thread.
using CaStore = MbedObject<mbedtls_x509_crt, mbedtls_x509_crt_init, mbedtls_x509_crt_free>;

std::mutex g_caLock;
std::string g_caKey;  // the caFile of the policy the store was read for
std::shared_ptr<CaStore> g_ca;

int CountCertificates(const mbedtls_x509_crt* chain) {
  int n = 0;
  for (const mbedtls_x509_crt* c = chain; c != nullptr && c->version != 0; c = c->next) ++n;
  return n;
}

// Reads one bundle or folder into a new store; null when it gave no
// certificate. (The parse functions return how many certificates they had to
// skip, or a negative error; what did parse stays in the chain.)
std::shared_ptr<CaStore> ReadCaStore(const char* path, bool folder) {
  if (access(path, R_OK) != 0) return nullptr;
  auto store = std::make_shared<CaStore>();
  const int ret = folder ? mbedtls_x509_crt_parse_path(&store->value, path)
                         : mbedtls_x509_crt_parse_file(&store->value, path);
  const int count = CountCertificates(&store->value);
  if (count == 0) {
    Log("TLS: the CA store %s holds no readable certificate (result %d)", path, ret);
    return nullptr;
  }
  Log("TLS: CA store %s, %d certificates (%d skipped)", path, count, ret > 0 ? ret : 0);
  return store;
}

std::shared_ptr<CaStore> CaStoreForPolicy(const TlsPolicy& policy) {
  std::lock_guard<std::mutex> lock(g_caLock);
  if (g_ca && g_caKey == policy.caFile) return g_ca;
  std::shared_ptr<CaStore> store;
  if (!policy.caFile.empty()) {
    store = ReadCaStore(policy.caFile.c_str(), false);
  } else {
    for (int i = 0; kCaBundlePaths[i] != nullptr && !store; ++i)
      store = ReadCaStore(kCaBundlePaths[i], false);
    if (!store) store = ReadCaStore(kCaFolder, true);
  }
  if (!store) {
    Log("TLS: no CA store could be read (%s)",
        policy.caFile.empty() ? "none of the usual bundle locations" : policy.caFile.c_str());
    return nullptr;
  }
  g_ca = store;
  g_caKey = policy.caFile;
  return store;
}

std::string ErrorText(int ret) {
  char text[160];
  mbedtls_strerror(ret, text, sizeof text);
  return text;
}

// The reasons that mbedtls_x509_crt_verify_info gives, one line each, joined
// with "; ".
std::string VerifyReasons(uint32_t flags) {
  char text[512];
  const int n = mbedtls_x509_crt_verify_info(text, sizeof text, "", flags);
  std::string out;
  if (n <= 0) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      if (p[1] != '\0') out += "; ";
    } else {
      out += *p;
    }
  }
  return out;
}

// The curves offered for the key exchange: every curve of the library, the
// fastest first. The library's own list starts with secp521r1, which a
// server that follows the client's order then takes, for a handshake about
// twice as slow (bench/transport). Built once; C++ makes the first call
// thread-safe.
const mbedtls_ecp_group_id* KeyExchangeCurves() {
  static const std::vector<mbedtls_ecp_group_id> curves = [] {
    const mbedtls_ecp_group_id first[] = {MBEDTLS_ECP_DP_CURVE25519, MBEDTLS_ECP_DP_SECP256R1,
                                          MBEDTLS_ECP_DP_SECP384R1};
    std::vector<mbedtls_ecp_group_id> list;
    for (mbedtls_ecp_group_id id : first)
      if (mbedtls_ecp_curve_info_from_grp_id(id) != nullptr) list.push_back(id);
    for (const mbedtls_ecp_curve_info* c = mbedtls_ecp_curve_list();
         c->grp_id != MBEDTLS_ECP_DP_NONE; ++c)
      if (std::find(list.begin(), list.end(), c->grp_id) == list.end()) list.push_back(c->grp_id);
    list.push_back(MBEDTLS_ECP_DP_NONE);
    return list;
  }();
  return curves.data();
}

// The TLS sessions of earlier connections, for resumption, one per server
// (host name, port) and policy (CA file, pin). A session is only stored after
// a handshake whose verification passed under that policy; SetTlsPolicy
// empties the cache and starts a new generation, so a channel made under an
// older policy cannot store its session afterwards and no session made under
// an older policy is offered again.
using SavedSession =
    MbedObject<mbedtls_ssl_session, mbedtls_ssl_session_init, mbedtls_ssl_session_free>;

std::mutex g_sessionLock;
unsigned long g_sessionGeneration = 0;
std::map<std::string, std::shared_ptr<SavedSession>> g_sessions;
constexpr size_t kMaxSessions = 16;  // the installer talks to one or two servers

// The cache key of a server and policy; port 0 when fd has no peer address.
std::string SessionKey(int fd, const char* host, const TlsPolicy& policy) {
  sockaddr_storage peer;
  socklen_t len = sizeof peer;
  unsigned port = 0;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
    if (peer.ss_family == AF_INET)
      port = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    else if (peer.ss_family == AF_INET6)
      port = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
  }
  std::string key = std::string(host) + '\n' + std::to_string(port) + '\n' + policy.caFile + '\n';
  if (policy.hasPin) {
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : policy.pin) {
      key += kHex[b >> 4];
      key += kHex[b & 15];
    }
  }
  return key;
}

unsigned long SessionGeneration() {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  return g_sessionGeneration;
}

std::shared_ptr<SavedSession> FindSession(const std::string& key) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  auto it = g_sessions.find(key);
  return it == g_sessions.end() ? nullptr : it->second;
}

// Stores a session for key unless the policy changed since generation.
void StoreSession(const std::string& key, unsigned long generation,
                  std::shared_ptr<SavedSession> session) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  if (generation != g_sessionGeneration) return;
  if (g_sessions.size() >= kMaxSessions && g_sessions.count(key) == 0) g_sessions.clear();
  g_sessions[key] = std::move(session);
}

void ForgetSession(const std::string& key) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  g_sessions.erase(key);
}

void ForgetAllSessions() {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  g_sessions.clear();
  ++g_sessionGeneration;
}

class CTlsChannel : public CByteChannel {
 public:
  CTlsChannel(int fd, std::shared_ptr<CaStore> ca, const TlsPolicy& policy)
      : m_fd(fd), m_ca(std::move(ca)), m_hasPin(policy.hasPin) {
    std::memcpy(m_pin, policy.pin, sizeof m_pin);
    mbedtls_entropy_init(&m_entropy);
    mbedtls_ctr_drbg_init(&m_drbg);
    mbedtls_ssl_config_init(&m_conf);
    mbedtls_ssl_init(&m_ssl);
  }
  ~CTlsChannel() override {
    // A best-effort close_notify; the socket is non-blocking, so this never
    // waits, and a failure changes nothing for the caller.
    if (m_state == kChannelOk && m_established) mbedtls_ssl_close_notify(&m_ssl);
    mbedtls_ssl_free(&m_ssl);
    mbedtls_ssl_config_free(&m_conf);
    mbedtls_ctr_drbg_free(&m_drbg);
    mbedtls_entropy_free(&m_entropy);
  }
  CTlsChannel(const CTlsChannel&) = delete;
  CTlsChannel& operator=(const CTlsChannel&) = delete;

  // False (logged) when the library could not be set up.
  bool Setup(const char* host, const TlsPolicy& policy) {
    m_host = host;
    m_sessionKey = SessionKey(m_fd, host, policy);
    m_generation = SessionGeneration();
    static const unsigned char kPersonal[] = "diroverizo tls channel";
    int ret = mbedtls_ctr_drbg_seed(&m_drbg, mbedtls_entropy_func, &m_entropy, kPersonal,
                                    sizeof kPersonal - 1);
    if (ret == 0)
      ret = mbedtls_ssl_config_defaults(&m_conf, MBEDTLS_SSL_IS_CLIENT,
                                        MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
    if (ret == 0) {
      // TLS 1.2 (3.3) and later only.
      mbedtls_ssl_conf_min_version(&m_conf, MBEDTLS_SSL_MAJOR_VERSION_3,
                                   MBEDTLS_SSL_MINOR_VERSION_3);
      mbedtls_ssl_conf_authmode(&m_conf, MBEDTLS_SSL_VERIFY_REQUIRED);
      mbedtls_ssl_conf_ca_chain(&m_conf, &m_ca->value, nullptr);
      mbedtls_ssl_conf_rng(&m_conf, mbedtls_ctr_drbg_random, &m_drbg);
      mbedtls_ssl_conf_verify(&m_conf, &CTlsChannel::VerifyHook, this);
      mbedtls_ssl_conf_curves(&m_conf, KeyExchangeCurves());
      ret = mbedtls_ssl_setup(&m_ssl, &m_conf);
    }
    // The name is both the SNI entry and the name the certificate must carry.
    if (ret == 0) ret = mbedtls_ssl_set_hostname(&m_ssl, host);
    // A session of an earlier connection to this server under this policy:
    // offered for resumption; the server may still ask for a full handshake.
    if (ret == 0) {
      if (std::shared_ptr<SavedSession> saved = FindSession(m_sessionKey)) {
        if (mbedtls_ssl_set_session(&m_ssl, &saved->value) == 0) m_offeredSession = true;
      }
    }
    if (ret != 0) {
      Log("TLS: set-up for %s failed: %s", host, ErrorText(ret).c_str());
      return false;
    }
    mbedtls_ssl_set_bio(&m_ssl, this, &CTlsChannel::SendHook, &CTlsChannel::RecvHook, nullptr);
    return true;
  }

  int Handshake() override {
    if (m_established) return kChannelOk;
    if (m_state != kChannelOk) return m_state;
    const int ret = mbedtls_ssl_handshake(&m_ssl);
    if (ret == 0) {
      m_established = true;
      // The certificate is verified in every full handshake; a resumed one
      // skips it, the session having been verified when it was made.
      const bool resumed = !m_verifyCalled;
      Log("TLS: connected to %s (%s, %s, %s)", m_host.c_str(), mbedtls_ssl_get_version(&m_ssl),
          mbedtls_ssl_get_ciphersuite(&m_ssl), resumed ? "session resumed" : "full handshake");
      if (!resumed) {
        auto saved = std::make_shared<SavedSession>();
        if (mbedtls_ssl_get_session(&m_ssl, &saved->value) == 0)
          StoreSession(m_sessionKey, m_generation, std::move(saved));
      }
      return kChannelOk;
    }
    if (ret == MBEDTLS_ERR_SSL_WANT_READ) return kChannelWantRead;
    if (ret == MBEDTLS_ERR_SSL_WANT_WRITE) return kChannelWantWrite;
    if (m_offeredSession) ForgetSession(m_sessionKey);
    if (ret == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED) {
      uint32_t flags = mbedtls_ssl_get_verify_result(&m_ssl);
      // The pin's own flag is named below in words of its own.
      if (m_pinMismatch) flags &= ~static_cast<uint32_t>(MBEDTLS_X509_BADCERT_OTHER);
      std::string reasons = VerifyReasons(flags);
      if (m_pinMismatch) {
        if (!reasons.empty()) reasons += "; ";
        reasons += "the certificate's public key does not match the pin";
      }
      Log("TLS: the identity of the server %s could not be verified: %s", m_host.c_str(),
          reasons.c_str());
      return m_state = kChannelUntrusted;
    }
    m_state = IsTransportError(ret) ? kChannelBroken : kChannelTlsFailed;
    Log("TLS: handshake with %s failed (%s): %s", m_host.c_str(),
        m_state == kChannelBroken ? "connection broken" : "handshake refused",
        ErrorText(ret).c_str());
    return m_state;
  }

  long Read(unsigned char* buf, size_t len) override {
    if (!m_established) return m_state != kChannelOk ? m_state : kChannelBroken;
    if (m_closed) return 0;
    int ret = mbedtls_ssl_read(&m_ssl, buf, len);
    if (ret > 0) {
      // Hand out what the current record still holds, so that less waits
      // inside the channel while the caller polls.
      size_t got = static_cast<size_t>(ret);
      while (got < len && mbedtls_ssl_get_bytes_avail(&m_ssl) > 0) {
        const int more = mbedtls_ssl_read(&m_ssl, buf + got, len - got);
        if (more <= 0) break;
        got += static_cast<size_t>(more);
      }
      return static_cast<long>(got);
    }
    if (ret == MBEDTLS_ERR_SSL_WANT_READ) return kChannelWantRead;
    if (ret == MBEDTLS_ERR_SSL_WANT_WRITE) return kChannelWantWrite;
    // The end of the stream: the peer's close_notify or the TCP end.
    if (ret == 0 || ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || ret == MBEDTLS_ERR_SSL_CONN_EOF) {
      m_closed = true;
      return 0;
    }
    return Fail("read", ret);
  }

  long Write(const unsigned char* buf, size_t len) override {
    if (!m_established) return m_state != kChannelOk ? m_state : kChannelBroken;
    if (len == 0) return 0;
    const int ret = mbedtls_ssl_write(&m_ssl, buf, len);
    if (ret > 0) return ret;
    if (ret == MBEDTLS_ERR_SSL_WANT_READ) return kChannelWantRead;
    if (ret == MBEDTLS_ERR_SSL_WANT_WRITE) return kChannelWantWrite;
    return Fail("write", ret);
  }

  int Fd() const override { return m_fd; }

 private:
  static bool IsTransportError(int ret) {
    return ret == MBEDTLS_ERR_NET_CONN_RESET || ret == MBEDTLS_ERR_NET_RECV_FAILED ||
           ret == MBEDTLS_ERR_NET_SEND_FAILED || ret == MBEDTLS_ERR_SSL_CONN_EOF;
  }

  long Fail(const char* what, int ret) {
    if (m_state == kChannelOk)
      Log("TLS: %s from %s failed: %s", what, m_host.c_str(), ErrorText(ret).c_str());
    m_state = kChannelBroken;
    m_established = false;
    return kChannelBroken;
  }

  static int SendHook(void* context, const unsigned char* buf, size_t len) {
    auto* self = static_cast<CTlsChannel*>(context);
    const ssize_t n = send(self->m_fd, buf, len, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return MBEDTLS_ERR_SSL_WANT_WRITE;
    if (errno == EPIPE || errno == ECONNRESET) return MBEDTLS_ERR_NET_CONN_RESET;
    return MBEDTLS_ERR_NET_SEND_FAILED;
  }

  static int RecvHook(void* context, unsigned char* buf, size_t len) {
    auto* self = static_cast<CTlsChannel*>(context);
    const ssize_t n = recv(self->m_fd, buf, len, 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return MBEDTLS_ERR_SSL_WANT_READ;
    if (errno == ECONNRESET || errno == EPIPE) return MBEDTLS_ERR_NET_CONN_RESET;
    return MBEDTLS_ERR_NET_RECV_FAILED;
  }

  // Called for each certificate of the chain; the server's own is depth 0.
  // The pin adds a failure flag to an otherwise valid chain.
  static int VerifyHook(void* context, mbedtls_x509_crt* crt, int depth, uint32_t* flags) {
    auto* self = static_cast<CTlsChannel*>(context);
    self->m_verifyCalled = true;
    if (depth != 0 || !self->m_hasPin) return 0;
    unsigned char digest[32];
    if (mbedtls_sha256_ret(crt->pk_raw.p, crt->pk_raw.len, digest, 0) != 0 ||
        std::memcmp(digest, self->m_pin, sizeof digest) != 0) {
      self->m_pinMismatch = true;
      *flags |= MBEDTLS_X509_BADCERT_OTHER;
    }
    return 0;
  }

  int m_fd;
  std::shared_ptr<CaStore> m_ca;
  bool m_hasPin;
  unsigned char m_pin[32];
  std::string m_host;
  int m_state = kChannelOk;  // a failure code once the channel has failed
  bool m_established = false;
  bool m_closed = false;
  bool m_pinMismatch = false;
  bool m_verifyCalled = false;    // the certificate chain was verified (full handshake)
  bool m_offeredSession = false;  // a saved session was offered for resumption
  std::string m_sessionKey;
  unsigned long m_generation = 0;  // of the session cache when the channel was made
  mbedtls_entropy_context m_entropy;
  mbedtls_ctr_drbg_context m_drbg;
  mbedtls_ssl_config m_conf;
  mbedtls_ssl_context m_ssl;
};

}  // namespace

void SetTlsPolicy(const TlsPolicy& policy) {
  g_policy = policy;
  ForgetAllSessions();
}

const TlsPolicy& CurrentTlsPolicy() { return g_policy; }

std::unique_ptr<CByteChannel> NewTlsChannel(int fd, const char* host, int* error) {
  int failure = kChannelTlsFailed;
  std::unique_ptr<CByteChannel> made;
  if (fd < 0 || host == nullptr || host[0] == '\0') {
    Log("TLS: no channel without a connection and a host name");
  } else if (std::shared_ptr<CaStore> ca = CaStoreForPolicy(g_policy)) {
    auto channel = std::make_unique<CTlsChannel>(fd, std::move(ca), g_policy);
    if (channel->Setup(host, g_policy)) made = std::move(channel);
  } else {
    failure = kChannelNoCaStore;
  }
  if (error != nullptr) *error = made ? kChannelOk : failure;
  return made;
}
