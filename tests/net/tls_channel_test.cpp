// The TLS channel against loopback TLS servers of OpenSSL, with a CA and
// certificates made when the tests start: which servers it accepts, which it
// refuses and with what result, and that nothing but TLS goes on the wire.
#include "net/tls_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/tls_server.h"

namespace {

using namespace dvtest;

constexpr char kHost[] = "tls.test";
constexpr int kWaitMs = 10000;
constexpr long kTimedOut = -100;  // the exchange below gave up waiting

// A non-blocking TCP connection to 127.0.0.1:port; -1 on failure.
int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  pollfd p = {fd, POLLOUT, 0};
  int error = 0;
  socklen_t len = sizeof error;
  if (poll(&p, 1, kWaitMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 ||
      error != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Waits for the direction a channel asked for; false when it never came.
bool WaitFor(int fd, long want) {
  pollfd p = {fd, static_cast<short>(want == kChannelWantRead ? POLLIN : POLLOUT), 0};
  return poll(&p, 1, kWaitMs) == 1;
}

struct Exchange {
  bool connected = false;
  int error = kChannelOk;          // from NewChannel
  int handshake = kChannelBroken;  // what Handshake ended with
  std::string answer;              // what Read gave
  long end = kChannelBroken;       // what ended reading: 0 is the orderly end
};

// One request over a new channel, driven with poll as the HTTP client does.
Exchange RunExchange(TlsClient& tls, int port, const char* host, const std::string& request) {
  Exchange e;
  const int fd = ConnectLoopback(port);
  if (fd < 0) return e;
  e.connected = true;
  std::unique_ptr<ByteChannel> channel = tls.NewChannel(fd, host, &e.error);
  if (channel) {
    EXPECT_EQ(fd, channel->Fd());
    int r;
    while ((r = channel->Handshake()) == kChannelWantRead || r == kChannelWantWrite) {
      if (!WaitFor(fd, r)) break;
    }
    e.handshake = r;
    if (r == kChannelOk) {
      size_t done = 0;
      while (done < request.size()) {
        const long n = channel->Write(reinterpret_cast<const unsigned char*>(request.data()) + done,
                                      request.size() - done);
        if (n > 0) {
          done += static_cast<size_t>(n);
        } else if (n != kChannelWantRead && n != kChannelWantWrite) {
          ADD_FAILURE() << "Write: " << n;
          break;
        } else if (!WaitFor(fd, n)) {
          break;
        }
      }
      unsigned char block[4096];
      for (;;) {
        const long n = channel->Read(block, sizeof block);
        if (n > 0) {
          e.answer.append(reinterpret_cast<const char*>(block), static_cast<size_t>(n));
        } else if (n != kChannelWantRead && n != kChannelWantWrite) {
          e.end = n;
          break;
        } else if (!WaitFor(fd, n)) {
          e.end = kTimedOut;
          break;
        }
      }
    }
  }
  channel.reset();
  close(fd);
  return e;
}

std::string Answer(size_t bodyLength) {
  std::string body(bodyLength, '\0');
  for (size_t i = 0; i < bodyLength; ++i) body[i] = static_cast<char>('a' + i * 7 % 26);
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(bodyLength) + "\r\n\r\n" + body;
}

const std::string kRequest =
    "POST /alta.asp HTTP/1.0\r\nHost: tls.test\r\nContent-Length: 11\r\n\r\nuser=a&pw=b";

// The certificates of every test: a CA the client trusts, one it does not,
// and server certificates for kHost signed by them or by themselves.
struct Pki {
  TestCertificate ca, otherCa, good, wrongHost, expired, selfSigned, byOtherCa;
};
const Pki* pki = nullptr;

// A new client of tls's policy with the pin `digest` (32 bytes).
std::shared_ptr<TlsClient> WithPin(const TlsClient& tls, const std::string& digest) {
  TlsPolicy policy = tls.Policy();
  policy.hasPin = true;
  std::memcpy(policy.pin, digest.data(), sizeof policy.pin);
  return NewTlsClient(policy);
}

class TlsChannelTest : public TlsPolicyTest {
 protected:
  static void SetUpTestSuite() {
    static Pki made;
    bool ok = MakeCertificate({"Test Root CA", {}, true, -1, 365}, nullptr, &made.ca) &&
              MakeCertificate({"Other Root CA", {}, true, -1, 365}, nullptr, &made.otherCa) &&
              MakeCertificate({kHost, {kHost}, false, -1, 30}, &made.ca, &made.good) &&
              MakeCertificate({"other.test", {"other.test", "www.tls.test"}, false, -1, 30},
                              &made.ca, &made.wrongHost) &&
              MakeCertificate({kHost, {kHost}, false, -30, -1}, &made.ca, &made.expired) &&
              MakeCertificate({kHost, {kHost}, false, -1, 30}, nullptr, &made.selfSigned) &&
              MakeCertificate({kHost, {kHost}, false, -1, 30}, &made.otherCa, &made.byOtherCa);
    pki = ok ? &made : nullptr;
  }

  void SetUp() override {
    ASSERT_NE(nullptr, pki) << "OpenSSL could not make the test certificates";
    ASSERT_TRUE(TrustCa(pki->ca));
  }

  void SetPin(const std::string& digest) { m_tls = WithPin(*m_tls, digest); }
};

// The trusted chain: the request arrives whole and decrypted, the answer
// (several TLS records long) comes back whole, and the name went as SNI.
TEST_F(TlsChannelTest, TrustedServerCarriesTheExchange) {
  const std::string answer = Answer(100000);
  TlsTestServer server;
  ASSERT_TRUE(server.Start({pki->good.certPem + pki->ca.certPem, pki->good.keyPem, 0, 0, answer}));
  Exchange e = RunExchange(*m_tls, server.Port(), kHost, kRequest);
  server.Stop();
  ASSERT_TRUE(e.connected);
  EXPECT_EQ(kChannelOk, e.error);
  ASSERT_EQ(kChannelOk, e.handshake);
  EXPECT_EQ(0, e.end);
  EXPECT_TRUE(e.answer == answer) << DescribeDifference(answer, e.answer);
  ASSERT_EQ(1u, server.Connections().size());
  const TlsTestServer::Connection c = server.Connections()[0];
  EXPECT_EQ(0x16, c.firstByte);
  EXPECT_EQ(kHost, c.serverName);
  EXPECT_TRUE(c.request == kRequest) << DescribeDifference(kRequest, c.request);
}

// Each server the client must refuse, and the one it must accept with a pin:
// the handshake result, and on the server's side a TLS record as the first
// byte and, when refused, no byte of the request.
TEST_F(TlsChannelTest, HandshakeResultPerServer) {
  struct Case {
    const char* name;
    const TestCertificate* leaf;
    const TestCertificate* pinOf;  // null: no pin
    int maxVersion;
    int expected;
    const char* version;  // negotiated, when accepted
  };
  const Case cases[] = {
      {"TLS 1.3 only", &pki->good, nullptr, 0x0304, kChannelOk, "TLSv1.3"},
      {"TLS 1.2 only", &pki->good, nullptr, 0x0303, kChannelOk, "TLSv1.2"},
      {"good chain", &pki->good, nullptr, 0, kChannelOk, "TLSv1.3"},
      {"unknown CA", &pki->byOtherCa, nullptr, 0, kChannelUntrusted, ""},
      {"wrong host name", &pki->wrongHost, nullptr, 0, kChannelUntrusted, ""},
      {"expired", &pki->expired, nullptr, 0, kChannelUntrusted, ""},
      {"self-signed", &pki->selfSigned, nullptr, 0, kChannelUntrusted, ""},
      {"pin matches", &pki->good, &pki->good, 0, kChannelOk, "TLSv1.3"},
      {"pin differs", &pki->good, &pki->otherCa, 0, kChannelUntrusted, ""},
      {"pin of an untrusted server", &pki->selfSigned, &pki->selfSigned, 0, kChannelUntrusted, ""},
      {"TLS 1.0 only", &pki->good, nullptr, 0x0301, kChannelTlsFailed, ""},
      {"TLS 1.1 only", &pki->good, nullptr, 0x0302, kChannelTlsFailed, ""},
  };
  const std::string answer = Answer(10);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TlsPolicy plain = m_tls->Policy();
    plain.hasPin = false;
    m_tls = NewTlsClient(plain);
    if (k.pinOf != nullptr) SetPin(k.pinOf->spkiSha256);
    TlsTestServer server;
    ASSERT_TRUE(server.Start({k.leaf->certPem + pki->ca.certPem, k.leaf->keyPem, k.maxVersion,
                              k.maxVersion, answer}));
    Exchange e = RunExchange(*m_tls, server.Port(), kHost, kRequest);
    server.Stop();
    ASSERT_TRUE(e.connected);
    EXPECT_EQ(kChannelOk, e.error);
    EXPECT_EQ(k.expected, e.handshake);
    ASSERT_EQ(1u, server.Connections().size());
    const TlsTestServer::Connection c = server.Connections()[0];
    EXPECT_EQ(0x16, c.firstByte);
    if (k.expected == kChannelOk) {
      EXPECT_EQ(answer, e.answer);
      EXPECT_EQ(kRequest, c.request);
      EXPECT_EQ(k.version, c.version);
    } else {
      EXPECT_FALSE(c.handshakeOk);
      EXPECT_EQ("", c.request);
      EXPECT_EQ("", e.answer);
    }
  }
}

// A host written as an address is matched against the certificate's IP
// address entries only (never against a DNS entry with the same text, nor
// another address), and is not sent as SNI.
TEST_F(TlsChannelTest, AddressHostMatchesTheIpEntries) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    const char* host;
    int expected;
  };
  const Case cases[] = {
      {"IPv4 entry", {"IP:127.0.0.1"}, "127.0.0.1", kChannelOk},
      {"IPv6 entry", {"IP:::1"}, "::1", kChannelOk},
      {"among DNS names", {"tls.test", "IP:10.9.8.7", "IP:127.0.0.1"}, "127.0.0.1", kChannelOk},
      {"another address", {"IP:127.0.0.2"}, "127.0.0.1", kChannelUntrusted},
      {"address as DNS text", {"127.0.0.1"}, "127.0.0.1", kChannelUntrusted},
      {"name against IP entry", {"IP:127.0.0.1"}, kHost, kChannelUntrusted},
  };
  const std::string answer = Answer(10);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestCertificate leaf;
    ASSERT_TRUE(MakeCertificate({"server", k.names, false, -1, 30}, &pki->ca, &leaf));
    TlsTestServer server;
    ASSERT_TRUE(server.Start({leaf.certPem + pki->ca.certPem, leaf.keyPem, 0, 0, answer}));
    Exchange e = RunExchange(*m_tls, server.Port(), k.host, kRequest);
    server.Stop();
    EXPECT_EQ(k.expected, e.handshake);
    ASSERT_EQ(1u, server.Connections().size());
    const TlsTestServer::Connection c = server.Connections()[0];
    EXPECT_EQ(k.expected == kChannelOk ? kRequest : "", c.request);
    if (k.host != std::string(kHost)) {
      EXPECT_EQ("", c.serverName);
    }
  }
}

// A new channel to a server that this process has already verified resumes
// the session of the earlier connection (no certificate work on either
// side), and carries the exchange just as a full handshake does.
TEST_F(TlsChannelTest, SecondConnectionResumesTheSession) {
  const std::string answer = Answer(30000);
  TlsTestServer server;
  ASSERT_TRUE(server.Start({pki->good.certPem + pki->ca.certPem, pki->good.keyPem, 0, 0, answer}));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("connection " + std::to_string(i + 1));
    Exchange e = RunExchange(*m_tls, server.Port(), kHost, kRequest);
    ASSERT_EQ(kChannelOk, e.handshake);
    EXPECT_EQ(0, e.end);
    EXPECT_TRUE(e.answer == answer) << DescribeDifference(answer, e.answer);
  }
  server.Stop();
  const std::vector<TlsTestServer::Connection> c = server.Connections();
  ASSERT_EQ(3u, c.size());
  EXPECT_FALSE(c[0].resumed);
  EXPECT_TRUE(c[1].resumed);
  EXPECT_TRUE(c[2].resumed);
  for (const TlsTestServer::Connection& one : c) {
    EXPECT_EQ(kHost, one.serverName);
    EXPECT_TRUE(one.request == kRequest) << DescribeDifference(kRequest, one.request);
  }
}

// A client without the saved sessions of the one it came from (same policy
// and CA store) makes a full handshake, then resumes its own session; the
// first client still resumes its own.
TEST_F(TlsChannelTest, ClientWithoutSessionsStartsAfresh) {
  const std::string answer = Answer(10);
  TlsTestServer server;
  ASSERT_TRUE(server.Start({pki->good.certPem + pki->ca.certPem, pki->good.keyPem, 0, 0, answer}));
  ASSERT_EQ(kChannelOk, RunExchange(*m_tls, server.Port(), kHost, kRequest).handshake);
  const std::shared_ptr<TlsClient> fresh = m_tls->WithoutSessions();
  EXPECT_EQ(m_tls->Policy().caFile, fresh->Policy().caFile);
  for (TlsClient* client : {fresh.get(), fresh.get(), m_tls.get()}) {
    Exchange e = RunExchange(*client, server.Port(), kHost, kRequest);
    EXPECT_EQ(kChannelOk, e.handshake);
    EXPECT_EQ(answer, e.answer);
  }
  server.Stop();
  const std::vector<TlsTestServer::Connection> c = server.Connections();
  ASSERT_EQ(4u, c.size());
  EXPECT_FALSE(c[0].resumed);
  EXPECT_FALSE(c[1].resumed);  // the fresh client's first connection
  EXPECT_TRUE(c[2].resumed);
  EXPECT_TRUE(c[3].resumed);   // the first client's session is still there
}

// Channels made on several threads at once share the saved sessions: every
// exchange succeeds, and the connections after the first ones resume.
TEST_F(TlsChannelTest, ThreadsShareTheSavedSessions) {
  const std::string answer = Answer(2000);
  TlsTestServer server;
  ASSERT_TRUE(server.Start({pki->good.certPem + pki->ca.certPem, pki->good.keyPem, 0, 0, answer}));
  constexpr int kThreads = 3, kEach = 4;
  std::vector<std::thread> threads;
  std::vector<int> handshakes(kThreads * kEach, kChannelBroken);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Exchange e = RunExchange(*m_tls, server.Port(), kHost, kRequest);
        handshakes[t * kEach + i] = e.answer == answer ? e.handshake : kChannelBroken;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  server.Stop();
  for (int h : handshakes) EXPECT_EQ(kChannelOk, h);
  int resumed = 0;
  for (const TlsTestServer::Connection& c : server.Connections()) resumed += c.resumed;
  // At most one full handshake per thread before a session is saved.
  EXPECT_GE(resumed, kThreads * kEach - kThreads);
}

// A session made under one policy is never offered under another: after a
// change of pin or CA store the next connection is a full handshake, which
// verifies the server again under the new policy, and is refused when the
// server no longer passes.
TEST_F(TlsChannelTest, PolicyChangeEndsResumption) {
  struct Case {
    const char* name;
    // The change of policy: a new client in place of *tls.
    void (*change)(std::shared_ptr<TlsClient>* tls);
    int expected;
  };
  const Case cases[] = {
      {"a matching pin added",
       [](std::shared_ptr<TlsClient>* tls) { *tls = WithPin(**tls, pki->good.spkiSha256); },
       kChannelOk},
      {"a pin of another key added",
       [](std::shared_ptr<TlsClient>* tls) { *tls = WithPin(**tls, pki->otherCa.spkiSha256); },
       kChannelUntrusted},
      {"the same policy set again",
       [](std::shared_ptr<TlsClient>* tls) { *tls = NewTlsClient((*tls)->Policy()); }, kChannelOk},
  };
  const std::string answer = Answer(10);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(TrustCa(pki->ca));
    TlsTestServer server;
    ASSERT_TRUE(server.Start({pki->good.certPem + pki->ca.certPem, pki->good.keyPem, 0, 0, answer}));
    ASSERT_EQ(kChannelOk, RunExchange(*m_tls, server.Port(), kHost, kRequest).handshake);
    k.change(&m_tls);
    Exchange e = RunExchange(*m_tls, server.Port(), kHost, kRequest);
    server.Stop();
    EXPECT_EQ(k.expected, e.handshake);
    const std::vector<TlsTestServer::Connection> c = server.Connections();
    ASSERT_EQ(2u, c.size());
    EXPECT_FALSE(c[1].resumed);
    EXPECT_EQ(k.expected == kChannelOk, c[1].handshakeOk);
    EXPECT_EQ(k.expected == kChannelOk ? kRequest : "", c[1].request);
  }
  // Another CA store: the server's chain no longer leads to a trusted
  // certificate, and its session is not used to get round that.
  TlsTestServer server;
  ASSERT_TRUE(server.Start({pki->good.certPem + pki->ca.certPem, pki->good.keyPem, 0, 0, answer}));
  ASSERT_EQ(kChannelOk, RunExchange(*m_tls, server.Port(), kHost, kRequest).handshake);
  ASSERT_TRUE(WriteFile(m_folder.Path("other.pem"), pki->otherCa.certPem));
  TlsPolicy other;
  other.caFile = m_folder.Path("other.pem");
  m_tls = NewTlsClient(other);
  Exchange e = RunExchange(*m_tls, server.Port(), kHost, kRequest);
  server.Stop();
  EXPECT_EQ(kChannelUntrusted, e.handshake);
  const std::vector<TlsTestServer::Connection> c = server.Connections();
  ASSERT_EQ(2u, c.size());
  EXPECT_FALSE(c[1].resumed);
  EXPECT_EQ("", c[1].request);
}

// Servers that do not speak TLS at all: a plain HTTP answer is a failed
// handshake, a connection closed or reset at once a broken one. Only the
// ClientHello record reaches them.
TEST_F(TlsChannelTest, ServersWithoutTls) {
  struct Case {
    const char* name;
    void (*serve)(int& fd);
    int expected;
  };
  const Case cases[] = {
      {"plain HTTP answer",
       [](int& fd) { WriteAll(fd, "HTTP/1.0 400 Bad Request\r\n\r\nno TLS here\n"); },
       kChannelTlsFailed},
      {"closed", [](int& fd) { shutdown(fd, SHUT_WR); }, kChannelBroken},
      {"reset", [](int& fd) { ResetConnection(fd); }, kChannelBroken},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LoopbackServer server;
    std::string received;
    ASSERT_TRUE(server.Start([&](int& fd) {
      pollfd p = {fd, POLLIN, 0};
      char first = 0;
      if (poll(&p, 1, kWaitMs) == 1 && recv(fd, &first, 1, MSG_PEEK) == 1) server.Record({first});
      k.serve(fd);
      if (fd >= 0) WaitPeerClose(fd, kWaitMs);
    }));
    Exchange e = RunExchange(*m_tls, server.Port(), kHost, kRequest);
    server.Stop();
    EXPECT_EQ(k.expected, e.handshake);
    ASSERT_EQ(1u, server.Requests().size());
    EXPECT_EQ(SpacedHex("\x16"), SpacedHex(server.Requests()[0]));
  }
}

// Without a readable CA store there is no channel, and no byte is sent.
TEST_F(TlsChannelTest, NoCaStoreGivesNoChannel) {
  ASSERT_TRUE(WriteFile(m_folder.Path("junk.pem"), "not a certificate\n"));
  for (const std::string& file : {m_folder.Path("missing.pem"), m_folder.Path("junk.pem")}) {
    SCOPED_TRACE(file);
    TlsPolicy policy;
    policy.caFile = file;
    TlsClient tls(policy);
    int error = kChannelOk;
    EXPECT_EQ(nullptr, tls.NewChannel(0, kHost, &error));
    EXPECT_EQ(kChannelNoCaStore, error);
  }
}

// With the default policy the channel reads the desktop's own bundle: a
// channel is made over any descriptor (no byte moves until Handshake).
TEST(NewTlsChannel, ReadsTheDesktopBundle) {
  int readable = 0;
  for (int i = 0; kCaBundlePaths[i] != nullptr; ++i) readable += access(kCaBundlePaths[i], R_OK) == 0;
  if (readable == 0) GTEST_SKIP() << "this machine has none of the usual CA bundles";
  TlsClient tls;
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds));
  int error = kChannelBroken;
  std::unique_ptr<ByteChannel> channel = tls.NewChannel(fds[0], kHost, &error);
  EXPECT_NE(nullptr, channel);
  EXPECT_EQ(kChannelOk, error);
  channel.reset();
  char byte;
  EXPECT_EQ(-1, recv(fds[1], &byte, 1, 0));
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
