// Transport benchmark: HttpClient against libcurl in the same run, on the same
// loopback server (a child process started here), first over HTTP, then over
// HTTPS: the server then speaks TLS through OpenSSL with a certificate for
// "localhost" from a CA made for the run (tests/support/tls_server.h), which
// both clients are given as their only trusted CA (HttpClient through the TLS
// policy, libcurl through CURLOPT_CAINFO). HttpClient resumes the TLS session
// of its process's earlier connection to the server; libcurl resumes only
// within one handle, or across handles that share a CURLSH with the SSL
// session data. So over HTTPS both are also timed the other way: HttpClient
// with its sessions forgotten before each request (a full handshake each),
// and libcurl with a new handle per request sharing its sessions.
//
//  1. Latency: median of N sequential small form POSTs (default 1,000), a new
//     connection each; HttpClient created per request as the installer does,
//     and for reference one object serving every request, against libcurl
//     with a fresh handle per request and with one reused handle.
//  2. Download to a file: a body of M MiB (default 200), throughput (median of
//     R runs) and peak memory; every download runs in a forked child whose
//     peak resident size (ru_maxrss) is read after it ends. For reference it
//     also times DownloadToFile with the body's SHA-256 checked (as the
//     package is when the parameter block names its digest), DownloadToBuffer
//     (its answer cap raised to the body's size)
//     and two plain socket loops that read and discard the body in 4 KiB and
//     16 KiB reads.
//
// Targets: new-object POST latency at most 1.10x libcurl's; file download
// throughput at least 0.90x libcurl's; DownloadToFile's peak resident size
// at most 0.05x the body.
//
// The plain socket loops run over HTTP only.
//
// Usage: transport_bench [posts] [MiB] [runs] [folder for the files]
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "crypto/sha256.h"
#include "net/download.h"
#include "net/tls_channel.h"
#include "tests/support/tls_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// ---- the server (its own process) ----

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A connection of the server: the socket, and its TLS session over HTTPS.
struct Peer {
  int fd;
  SSL* ssl;
};

bool SendAll(const Peer& c, const char* p, size_t n) {
  if (c.ssl == nullptr) return WriteAll(c.fd, p, n);
  while (n > 0) {
    int w = SSL_write(c.ssl, p, static_cast<int>(std::min<size_t>(n, 1 << 20)));
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads the header and the Content-Length body; returns the request line.
std::string ReadRequest(const Peer& c) {
  std::string data;
  char block[16384];
  size_t need = std::string::npos;
  for (;;) {
    if (need == std::string::npos) {
      size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t body = 0;
        for (const char* tag : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
          size_t at = data.find(tag);
          if (at != std::string::npos && at < end) body = strtoul(data.c_str() + at + strlen(tag), nullptr, 10);
        }
        need = end + 4 + body;
      }
    }
    if (need != std::string::npos && data.size() >= need) break;
    ssize_t n = c.ssl ? SSL_read(c.ssl, block, sizeof block) : recv(c.fd, block, sizeof block, 0);
    if (n <= 0) break;
    data.append(block, static_cast<size_t>(n));
  }
  return data.substr(0, data.find("\r\n"));
}

std::vector<char> Pattern() {
  std::vector<char> pattern(1 << 20);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
  return pattern;
}

// The SHA-256 of the big body that the server sends.
void BigDigest(size_t bigBytes, unsigned char out[kSha256Size]) {
  const std::vector<char> pattern = Pattern();
  Sha256 sha;
  for (size_t done = 0; done < bigBytes;) {
    size_t n = std::min(pattern.size(), bigBytes - done);
    sha.Update(reinterpret_cast<const unsigned char*>(pattern.data()), n);
    done += n;
  }
  sha.Final(out);
}

unsigned char gBigDigest[kSha256Size];

// tls: null for plain HTTP.
[[noreturn]] void Serve(int listenFd, size_t bigBytes, SSL_CTX* tls) {
  signal(SIGPIPE, SIG_IGN);
  const std::vector<char> pattern = Pattern();
  const std::string small = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 7\r\n\r\n#ok=1\r\n";
  for (;;) {
    int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) continue;
    Peer c{fd, nullptr};
    if (tls != nullptr) {
      c.ssl = SSL_new(tls);
      if (c.ssl == nullptr || SSL_set_fd(c.ssl, fd) != 1 || SSL_accept(c.ssl) != 1) {
        SSL_free(c.ssl);
        close(fd);
        continue;
      }
    }
    std::string line = ReadRequest(c);
    if (line.find("/big") != std::string::npos) {
      std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                         std::to_string(bigBytes) + "\r\n\r\n";
      SendAll(c, head.data(), head.size());
      for (size_t sent = 0; sent < bigBytes;) {
        size_t n = std::min(pattern.size(), bigBytes - sent);
        if (!SendAll(c, pattern.data(), n)) break;
        sent += n;
      }
    } else {
      SendAll(c, small.data(), small.size());
    }
    if (c.ssl != nullptr) {
      SSL_shutdown(c.ssl);
      SSL_free(c.ssl);
    }
    close(fd);
  }
}

// ---- the clients ----

size_t CurlDiscard(char*, size_t size, size_t n, void*) { return size * n; }
size_t CurlToFile(char* p, size_t size, size_t n, void* file) {
  return fwrite(p, size, n, static_cast<FILE*>(file)) * size;
}

// The CA file libcurl trusts over HTTPS (empty over HTTP).
std::string gCurlCa;
// The TLS client of HttpClient's https requests (trusts the same CA file).
std::shared_ptr<TlsClient> gTls;

CURL* CurlPost(CURL* h, const std::string& url, const char* body) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  if (!gCurlCa.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, gCurlCa.c_str());
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CurlDiscard);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  return h;
}

const char kForm[] = "log=bench%40example.com&pwd=0123456789abcdef0123456789abcdef&seq=17&crc=1F2E3D4C";

// Shares TLS sessions between libcurl handles (one thread, no locks needed).
CURLSH* gCurlShare = nullptr;

// The kinds of POST client: 0 HttpClient new per request, 1 one HttpClient
// reused, 2 libcurl new handle, 3 one libcurl handle reused, 4 HttpClient
// constructed only, 5 HttpClient new with the TLS sessions forgotten, 6
// libcurl new handle sharing TLS sessions.
constexpr int kPostKinds = 7;

double TimeOne(int kind, const std::string& url, HttpClient* shared, CURL* sharedCurl) {
  auto t0 = Clock::now();
  bool ok = false;
  if (kind == 0) {
    HttpClient dl;
    dl.SetUrlTlsClient(gTls);
    ByteBuffer out;
    ok = dl.PostToBuffer(url.c_str(), kForm, &out) == DL_OK && out.size() == 7;
  } else if (kind == 1) {
    ByteBuffer out;
    ok = shared->PostToBuffer(url.c_str(), kForm, &out) == DL_OK && out.size() == 7;
  } else if (kind == 2) {
    CURL* h = CurlPost(curl_easy_init(), url, kForm);
    ok = curl_easy_perform(h) == CURLE_OK;
    curl_easy_cleanup(h);
  } else if (kind == 3) {
    ok = curl_easy_perform(CurlPost(sharedCurl, url, kForm)) == CURLE_OK;
  } else if (kind == 4) {
    HttpClient dl;  // the object alone: no thread, no connection
    ok = true;
  } else if (kind == 5) {
    gTls = gTls ? gTls->WithoutSessions() : NewTlsClient();  // no saved TLS session
    HttpClient dl;
    dl.SetUrlTlsClient(gTls);
    ByteBuffer out;
    ok = dl.PostToBuffer(url.c_str(), kForm, &out) == DL_OK && out.size() == 7;
  } else {
    CURL* h = CurlPost(curl_easy_init(), url, kForm);
    curl_easy_setopt(h, CURLOPT_SHARE, gCurlShare);
    ok = curl_easy_perform(h) == CURLE_OK;
    curl_easy_cleanup(h);
  }
  auto t1 = Clock::now();
  if (!ok) {
    fprintf(stderr, "request failed (client %d)\n", kind);
    exit(1);
  }
  return Seconds(t0, t1);
}

struct DownloadRun {
  double seconds;
  long peakKiB;
  long startKiB;
};

long CurrentRssKiB() {
  FILE* f = fopen("/proc/self/statm", "r");
  long pages = 0, rss = 0;
  if (f != nullptr) {
    if (fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
    fclose(f);
  }
  return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

enum Client { kOursFile, kCurlFile, kOursFileDigest, kOursBuffer, kPlain4K, kPlain16K, kClients };
const char* const kClientNames[kClients] = {
    "HttpClient::DownloadToFile", "libcurl, write callback to a file",
    "HttpClient::DownloadToFile + SHA-256 check",
    "HttpClient::DownloadToBuffer (no file)", "plain socket, 4 KiB reads, discarded",
    "plain socket, 16 KiB reads, discarded"};

// Reads the whole response with reads of block bytes, keeping nothing.
bool PlainRead(const std::string& url, size_t block, size_t bytes) {
  int port = atoi(url.c_str() + url.rfind(':') + 1);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
  const char req[] = "GET http://127.0.0.1/big HTTP/1.0\r\n\r\n";
  WriteAll(s, req, sizeof req - 1);
  std::vector<char> buf(block);
  size_t total = 0;
  ssize_t n;
  while ((n = recv(s, buf.data(), block, 0)) > 0) total += static_cast<size_t>(n);
  close(s);
  return total > bytes;
}

// Runs one download in a forked child; the child reports its time and the
// resident size it started with through a pipe, wait4 gives its peak.
DownloadRun DownloadInChild(Client client, const std::string& url, const std::string& path, size_t bytes) {
  int p[2];
  if (pipe(p) != 0) exit(1);
  pid_t child = fork();
  if (child == 0) {
    close(p[0]);
    long start = CurrentRssKiB();
    auto t0 = Clock::now();
    bool ok;
    bool wantFile = client == kOursFile || client == kCurlFile || client == kOursFileDigest;
    if (client == kOursFile) {
      HttpClient dl;
      dl.SetUrlTlsClient(gTls);
      ok = dl.DownloadToFile(url.c_str(), path.c_str()) == DL_OK;
    } else if (client == kOursFileDigest) {
      HttpClient dl;
      dl.SetUrlTlsClient(gTls);
      ok = dl.DownloadToFile(url.c_str(), path.c_str(), gBigDigest) == DL_OK;
    } else if (client == kOursBuffer) {
      HttpClient dl;
      dl.SetUrlTlsClient(gTls);
      DownloadLimits limits = DefaultDownloadLimits();
      limits.answerCap = static_cast<uint32_t>(bytes);
      dl.SetLimits(limits);
      ByteBuffer out;
      ok = dl.DownloadToBuffer(url.c_str(), &out) == DL_OK && out.size() == bytes;
    } else if (client == kPlain4K || client == kPlain16K) {
      ok = PlainRead(url, client == kPlain4K ? 4096 : 16384, bytes);
    } else {
      FILE* f = fopen(path.c_str(), "wb");
      CURL* h = curl_easy_init();
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      if (!gCurlCa.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, gCurlCa.c_str());
      curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CurlToFile);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
      ok = f != nullptr && curl_easy_perform(h) == CURLE_OK;
      curl_easy_cleanup(h);
      if (f != nullptr && fclose(f) != 0) ok = false;
    }
    double s = Seconds(t0, Clock::now());
    if (wantFile) {
      FILE* check = fopen(path.c_str(), "rb");
      if (check == nullptr || fseek(check, 0, SEEK_END) != 0 || static_cast<size_t>(ftell(check)) != bytes)
        ok = false;
      if (check != nullptr) fclose(check);
    }
    double msg[2] = {ok ? s : -1.0, static_cast<double>(start)};
    if (write(p[1], msg, sizeof msg) != static_cast<ssize_t>(sizeof msg)) _exit(2);
    _exit(ok ? 0 : 1);
  }
  close(p[1]);
  double msg[2] = {-1, 0};
  if (read(p[0], msg, sizeof msg) != static_cast<ssize_t>(sizeof msg)) msg[0] = -1;
  close(p[0]);
  int status = 0;
  rusage ru;
  wait4(child, &status, 0, &ru);
  unlink(path.c_str());
  if (msg[0] < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s: download failed\n", kClientNames[client]);
    exit(1);
  }
  return {msg[0], ru.ru_maxrss, static_cast<long>(msg[1])};
}


// An OpenSSL server context with the certificate and key; null on failure.
SSL_CTX* ServerContext(const dvtest::TestCertificate& cert) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  BIO* certBio = BIO_new_mem_buf(cert.certPem.data(), static_cast<int>(cert.certPem.size()));
  BIO* keyBio = BIO_new_mem_buf(cert.keyPem.data(), static_cast<int>(cert.keyPem.size()));
  X509* x509 = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
  bool ok = ctx != nullptr && x509 != nullptr && key != nullptr &&
            SSL_CTX_use_certificate(ctx, x509) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
  X509_free(x509);
  EVP_PKEY_free(key);
  BIO_free(certBio);
  BIO_free(keyBio);
  if (!ok) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// Starts the server process on a loopback port; its URL base in *base.
pid_t StartServer(size_t bigBytes, SSL_CTX* tls, std::string* base) {
  int listenFd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd, 128) != 0 ||
      getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    perror("server socket");
    exit(1);
  }
  pid_t server = fork();
  if (server == 0) Serve(listenFd, bigBytes, tls);
  close(listenFd);
  *base = std::string(tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(ntohs(addr.sin_port));
  return server;
}

// The latency and download figures against the server at base.
void Measure(const char* scheme, const std::string& base, bool tls, int posts, size_t mib, int runs,
             const std::string& folder) {
  size_t bigBytes = mib << 20;
  printf("===== %s (%s) =====\n", scheme, base.c_str());
  // 1. Latency, the five kinds of client interleaved in rounds of 50 requests.
  std::string postUrl = base + "/main/interfaces/login.asp?c=1F2E";
  const int kinds = tls ? kPostKinds : 5;
  std::vector<double> lat[kPostKinds];
  {
    HttpClient shared;
    shared.SetUrlTlsClient(gTls);
    CURL* sharedCurl = curl_easy_init();
    for (int k = 0; k < kinds; ++k) TimeOne(k, postUrl, &shared, sharedCurl);  // warm-up
    for (int done = 0; done < posts; done += 50) {
      for (int k = 0; k < kinds; ++k)
        for (int i = done; i < posts && i < done + 50; ++i) lat[k].push_back(TimeOne(k, postUrl, &shared, sharedCurl));
    }
    curl_easy_cleanup(sharedCurl);
  }
  double m[kPostKinds] = {0};
  for (int k = 0; k < kinds; ++k) m[k] = Median(lat[k]) * 1e6;
  printf("Sequential small POSTs: %d each, median latency\n", posts);
  printf("  HttpClient, new object per request (installer use): %8.1f us\n", m[0]);
  printf("  libcurl, new handle per request:                    %8.1f us\n", m[2]);
  printf("  HttpClient, one object reused:                       %8.1f us\n", m[1]);
  printf("  libcurl, one handle reused:                         %8.1f us\n", m[3]);
  printf("  HttpClient constructed and destroyed, no request:    %8.1f us\n", m[4]);
  printf("  ratio HttpClient/libcurl (new per request): %.2f  (target <= 1.10)\n", m[0] / m[2]);
  printf("  ratio HttpClient/libcurl (reused):          %.2f\n", m[1] / m[3]);
  if (tls) {
    printf("  HttpClient new, TLS sessions forgotten (full handshake): %8.1f us\n", m[5]);
    printf("  libcurl new handle, TLS sessions shared (resumed):      %8.1f us\n", m[6]);
    printf("  ratio, both full handshakes (new HttpClient without sessions / new curl handle): %.2f\n",
           m[5] / m[2]);
    printf("  ratio, both resuming (new HttpClient / new curl handle with shared sessions):   %.2f\n",
           m[0] / m[6]);
  }

  // 2. Download to a file, the clients interleaved run by run.
  std::string bigUrl = base + "/big";
  std::vector<double> t[kClients];
  long peak[kClients] = {0}, start[kClients] = {0};
  for (int r = 0; r < runs; ++r) {
    for (int c = 0; c < kClients; ++c) {
      if (tls && (c == kPlain4K || c == kPlain16K)) continue;
      DownloadRun d = DownloadInChild(static_cast<Client>(c), bigUrl, folder + "/dv-bench-download.bin", bigBytes);
      t[c].push_back(d.seconds);
      peak[c] = std::max(peak[c], d.peakKiB);
      start[c] = d.startKiB;
    }
  }
  double bodyKiB = static_cast<double>(bigBytes) / 1024.0;
  double rate[kClients] = {0};
  printf("Download of a %zu MiB body, median of %d runs (peak resident size of the client process)\n", mib, runs);
  for (int c = 0; c < kClients; ++c) {
    if (t[c].empty()) continue;
    rate[c] = static_cast<double>(mib) / Median(t[c]);
    printf("  %-42s %7.1f MiB/s  %5.2f s  peak %6.1f MiB = %.2fx the body (%.1f MiB at start)\n", kClientNames[c],
           rate[c], Median(t[c]), peak[c] / 1024.0, peak[c] / bodyKiB, start[c] / 1024.0);
  }
  printf("  throughput ratio HttpClient/libcurl, to a file: %.2f  (target >= 0.90)\n", rate[kOursFile] / rate[kCurlFile]);
  printf("  the same with the SHA-256 check:               %.2f  (SHA-256 of the body %s)\n",
         rate[kOursFileDigest] / rate[kCurlFile],
         Sha256::ProcessorInstructionsAvailable() ? "with the SHA instructions" : "in portable code");
  printf("  peak memory of DownloadToFile / body size:     %.3f  (target <= 0.05)\n", peak[kOursFile] / bodyKiB);
  printf("  peak memory of DownloadToBuffer / body size:   %.2f\n", peak[kOursBuffer] / bodyKiB);

}

}  // namespace

int main(int argc, char** argv) {
  int posts = argc > 1 ? atoi(argv[1]) : 1000;
  size_t mib = argc > 2 ? static_cast<size_t>(atol(argv[2])) : 200;
  int runs = argc > 3 ? atoi(argv[3]) : 3;
  std::string folder = argc > 4 ? argv[4] : "/tmp";
  size_t bigBytes = mib << 20;
  BigDigest(bigBytes, gBigDigest);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  gCurlShare = curl_share_init();
  curl_share_setopt(gCurlShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);

  std::string base;
  pid_t server = StartServer(bigBytes, nullptr, &base);
  Measure("HTTP", base, false, posts, mib, runs, folder);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);

  // HTTPS: a CA and a certificate for "localhost" made for this run; the CA
  // is the only one either client trusts.
  dvtest::CertificateOrder caSpec{"transport bench CA", {}, true};
  dvtest::CertificateOrder serverSpec{"localhost", {"localhost"}};
  dvtest::TestCertificate ca, cert;
  std::string caPath = folder + "/dv-bench-ca.pem";
  FILE* caFile = fopen(caPath.c_str(), "wb");
  if (!dvtest::MakeCertificate(caSpec, nullptr, &ca) || !dvtest::MakeCertificate(serverSpec, &ca, &cert) ||
      caFile == nullptr || fwrite(ca.certPem.data(), 1, ca.certPem.size(), caFile) != ca.certPem.size()) {
    fprintf(stderr, "the test CA could not be made\n");
    return 1;
  }
  fclose(caFile);
  SSL_CTX* ctx = ServerContext(cert);
  if (ctx == nullptr) {
    fprintf(stderr, "the TLS server context could not be made\n");
    return 1;
  }
  TlsPolicy policy;
  policy.caFile = caPath;
  gTls = NewTlsClient(policy);
  gCurlCa = caPath;
  server = StartServer(bigBytes, ctx, &base);
  Measure("HTTPS", base, true, posts, mib, runs, folder);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  SSL_CTX_free(ctx);
  unlink(caPath.c_str());

  curl_share_cleanup(gCurlShare);
  curl_global_cleanup();
  return 0;
}
