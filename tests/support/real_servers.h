// Test support: real servers from Debian that tests start on loopback and
// stop again, in folders of their own: nginx serving TLS with Mozilla's
// "modern" (TLS 1.3 only) or "intermediate" (TLS 1.2 and 1.3) profile, and
// tinyproxy as an HTTP proxy (CONNECT included), open, with basic
// authentication, or refusing every client. An RSA chain (root CA,
// intermediate CA, leaf for localhost and 127.0.0.1) made with the openssl
// tool serves nginx.
//
// Each object owns its program (BackgroundProgram) and its folder; Start
// returns once the server accepts connections, and false (with the program's
// output in the failure message) when it did not. Used from the test's
// thread only.
#pragma once

#include <memory>
#include <string>

#include "tests/support/files.h"
#include "tests/support/run_program.h"

namespace dvtest {

// Writes root.pem, root.key, inter.pem, chain.pem (leaf then intermediate)
// and leaf.key into folder; false when the openssl tool failed.
bool MakeRsaChain(const TempFolder& folder);

// True when something accepts TCP connections on 127.0.0.1:port within ms.
bool WaitListening(int port, int ms);

class NginxServer {
 public:
  enum Profile { kModern, kIntermediate };
  struct Options {
    Profile profile = kModern;
    std::string chainPem;  // file paths (MakeRsaChain)
    std::string keyPem;
    std::string root;      // the folder served
    int upstreamPort = 0;  // non-zero: /main/ goes to http://127.0.0.1:<port>
  };
  ~NginxServer();
  bool Start(const Options& options);
  void Stop();
  int HttpsPort() const { return m_httpsPort; }
  int HttpPort() const { return m_httpPort; }
  std::string Output() const;

 private:
  TempFolder m_folder{"dv-nginx"};
  std::unique_ptr<BackgroundProgram> m_program;
  int m_httpsPort = 0;
  int m_httpPort = 0;
};

class TinyproxyServer {
 public:
  enum Kind { kOpen, kBasicAuth, kRefusing };
  ~TinyproxyServer();
  // kBasicAuth takes user and password (letters and digits).
  bool Start(Kind kind, const std::string& user = "", const std::string& password = "");
  void Stop();
  int Port() const { return m_port; }
  std::string Output() const;

 private:
  TempFolder m_folder{"dv-tinyproxy"};
  std::unique_ptr<BackgroundProgram> m_program;
  int m_port = 0;
};

}  // namespace dvtest
