// Test support: nginx and tinyproxy on loopback.
#include "tests/support/real_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/loopback.h"

namespace dvtest {

namespace {

// Runs the system openssl with the given arguments; its output is collected and discarded, and
// only a zero result from RunProgram counts as success.
bool Openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  return RunProgram(argv, &out) == 0;
}

}  // namespace

// Builds a three-level RSA chain in the folder: a self-signed root, an intermediate signed by the
// root, and a localhost leaf signed by the intermediate. The extension files give the intermediate
// CA rights with pathlen 0, and the leaf server-auth use with the names localhost and 127.0.0.1.
bool MakeRsaChain(const TempFolder& f) {
  const std::string interExt = f.Path("inter.ext"), leafExt = f.Path("leaf.ext");
  if (!WriteFile(interExt, "basicConstraints=critical,CA:TRUE,pathlen:0\n"
                           "keyUsage=critical,keyCertSign,cRLSign\n") ||
      !WriteFile(leafExt, "basicConstraints=critical,CA:FALSE\n"
                          "keyUsage=critical,digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage=serverAuth\n"
                          "subjectAltName=DNS:localhost,IP:127.0.0.1\n"))
    return false;
  // The && chain stops at the first openssl call that fails, so later steps never run on missing
  // inputs; -CAcreateserial writes a serial file beside each signing CA.
  const bool made =
      Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f.Path("root.key"),
               "-out", f.Path("root.pem"), "-days", "30", "-subj", "/CN=Test RSA Root",
               "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
               "keyUsage=critical,keyCertSign,cRLSign"}) &&
      Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", f.Path("inter.key"), "-out",
               f.Path("inter.csr"), "-subj", "/CN=Test RSA Intermediate"}) &&
      Openssl({"x509", "-req", "-in", f.Path("inter.csr"), "-CA", f.Path("root.pem"), "-CAkey",
               f.Path("root.key"), "-CAcreateserial", "-out", f.Path("inter.pem"), "-days", "30",
               "-extfile", interExt}) &&
      Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", f.Path("leaf.key"), "-out",
               f.Path("leaf.csr"), "-subj", "/CN=localhost"}) &&
      Openssl({"x509", "-req", "-in", f.Path("leaf.csr"), "-CA", f.Path("inter.pem"), "-CAkey",
               f.Path("inter.key"), "-CAcreateserial", "-out", f.Path("leaf.pem"), "-days", "30",
               "-extfile", leafExt});
  // chain.pem holds the leaf followed by the intermediate, the order a server sends them; the root
  // is left out and stays in root.pem for clients to trust.
  return made && WriteFile(f.Path("chain.pem"),
                           FileText(f.Path("leaf.pem")) + FileText(f.Path("inter.pem")));
}

bool WaitListening(int port, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Tries a connect every 20 ms; a successful connect means something listens on the port, and the
  // probe socket is closed at once.
  while (std::chrono::steady_clock::now() < end) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    if (fd >= 0) close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

NginxServer::~NginxServer() { Stop(); }

bool NginxServer::Start(const Options& o) {
  // Both ports come from UnusedPort, so they are free but not held when nginx binds them.
  m_httpsPort = UnusedPort();
  m_httpPort = UnusedPort();
  // Mozilla's server-side TLS profiles (version 5.7), as nginx writes them.
  const std::string tls =
      o.profile == kModern
          ? "    ssl_protocols TLSv1.3;\n"
            "    ssl_prefer_server_ciphers off;\n"
          : "    ssl_protocols TLSv1.2 TLSv1.3;\n"
            "    ssl_ciphers ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
            "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
            "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
            "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384;\n"
            "    ssl_prefer_server_ciphers off;\n";
  // With an upstream port, /main/ is passed on to it, keeping the client's Host header and sending
  // the answer through unbuffered.
  const std::string upstream =
      o.upstreamPort != 0
          ? "    location /main/ { proxy_pass http://127.0.0.1:" + std::to_string(o.upstreamPort) +
                "; proxy_set_header Host $http_host; proxy_buffering off; }\n"
          : "";
  // Both the TLS and the plain server get these locations: /post answers 200 with a fixed body,
  // /forbidden 403, /busy 503, and other paths are files below o.root.
  const std::string locations =
      "    root " + o.root + ";\n"
      "    location = /post { return 200 \"#A=1\\r\\n\"; }\n"
      "    location = /forbidden { return 403; }\n"
      "    location = /busy { return 503; }\n" + upstream;
  // nginx runs in the foreground without a master process, with one worker and with its log, pid
  // and temporary folders inside m_folder.
  const std::string conf =
      "daemon off;\nmaster_process off;\nworker_processes 1;\n"
      "error_log " + m_folder.Path("error.log") + " warn;\n"
      "pid " + m_folder.Path("nginx.pid") + ";\n"
      "events { worker_connections 64; }\n"
      "http {\n  access_log off;\n"
      "  client_body_temp_path " + m_folder.Path("body") + ";\n"
      "  proxy_temp_path " + m_folder.Path("proxy") + ";\n"
      "  server {\n    listen 127.0.0.1:" + std::to_string(m_httpsPort) + " ssl;\n"
      "    ssl_certificate " + o.chainPem + ";\n    ssl_certificate_key " + o.keyPem + ";\n" +
      "    ssl_session_cache shared:dv:1m;\n" + tls + locations + "  }\n"
      "  server {\n    listen 127.0.0.1:" + std::to_string(m_httpPort) + ";\n" + locations +
      "  }\n}\n";
  if (!WriteFile(m_folder.Path("nginx.conf"), conf)) return false;
  // -p sets nginx's prefix to the folder, so relative paths in its configuration resolve there.
  m_program = std::make_unique<BackgroundProgram>(
      std::vector<std::string>{"/usr/sbin/nginx", "-p", m_folder.Path(""), "-c",
                               m_folder.Path("nginx.conf")},
      m_folder.Path("output.txt"));
  // Waits up to 10 s for each port before counting the start as good.
  return m_program->started() && WaitListening(m_httpsPort, 10000) &&
         WaitListening(m_httpPort, 10000);
}

// Destroys the BackgroundProgram, if any; calling it again does nothing.
void NginxServer::Stop() { m_program.reset(); }

std::string NginxServer::Output() const {
  // The program's own output followed by nginx's error log.
  return FileText(m_folder.Path("output.txt")) + FileText(m_folder.Path("error.log"));
}

TinyproxyServer::~TinyproxyServer() { Stop(); }

bool TinyproxyServer::Start(Kind kind, const std::string& user, const std::string& password) {
  m_port = UnusedPort();
  std::string conf = "Port " + std::to_string(m_port) +
                     "\nListen 127.0.0.1\nTimeout 20\nMaxClients 20\nLogLevel Info\n";
  // A client outside the Allow list gets 403 for every request.
  conf += kind == kRefusing ? "Allow 127.0.0.2\n" : "Allow 127.0.0.1\n";
  // Only kBasicAuth makes tinyproxy require the given user and password.
  if (kind == kBasicAuth) conf += "BasicAuth " + user + " " + password + "\n";
  if (!WriteFile(m_folder.Path("tinyproxy.conf"), conf)) return false;
  m_program = std::make_unique<BackgroundProgram>(
      std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", m_folder.Path("tinyproxy.conf")},
      m_folder.Path("output.txt"));
  // Success needs the program started and its port accepting connections within 10 s.
  return m_program->started() && WaitListening(m_port, 10000);
}

void TinyproxyServer::Stop() { m_program.reset(); }

std::string TinyproxyServer::Output() const { return FileText(m_folder.Path("output.txt")); }

}  // namespace dvtest
