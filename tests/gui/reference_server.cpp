#include "reference_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string ServerScript() { return std::string(DV_SOURCE_DIR) + "/server/dvserver.py"; }

// Starts python3 with `args`; its standard output goes to *readFd.
pid_t Spawn(const std::vector<std::string>& args, int* readFd) {
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    static char python[] = "python3";
    argv.push_back(python);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return -1;
  }
  *readFd = out[0];
  return pid;
}

}  // namespace

ReferenceServer::~ReferenceServer() {
  Stop();
  if (!m_dir.empty()) {
    std::remove(m_db.c_str());
    rmdir(m_dir.c_str());
  }
}

bool ReferenceServer::Start() {
  char dir[] = "/tmp/dv-gui-server-XXXXXX";
  if (!mkdtemp(dir)) {
    m_error = "mkdtemp failed";
    return false;
  }
  m_dir = dir;
  m_db = m_dir + "/server.sqlite";
  int fd = -1;
  m_pid = Spawn({ServerScript(), "--db", m_db, "--address", "127.0.0.1", "--port", "0"}, &fd);
  if (m_pid < 0) {
    m_error = "cannot start python3";
    return false;
  }
  // The first line is "listening on 127.0.0.1:<port>".
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 15000) <= 0 || read(fd, &c, 1) != 1) break;
    line += c;
  }
  close(fd);
  const char prefix[] = "listening on 127.0.0.1:";
  if (line.compare(0, sizeof prefix - 1, prefix) != 0) {
    m_error = "the server did not report its port: \"" + line + "\"";
    Stop();
    return false;
  }
  m_port = std::atoi(line.c_str() + sizeof prefix - 1);
  return m_port > 0;
}

void ReferenceServer::Stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_pid = -1;
}

std::string ReferenceServer::HostText() const { return "127.0.0.1:" + std::to_string(m_port); }

int ReferenceServer::Command(const std::vector<std::string>& args, std::string* out) const {
  std::vector<std::string> all = {ServerScript(), "--db", m_db};
  all.insert(all.end(), args.begin(), args.end());
  int fd = -1;
  pid_t pid = Spawn(all, &fd);
  if (pid < 0) return -1;
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ReferenceServer::AddUser(const std::string& login, const std::string& password) {
  return Command({"add-user", "--login", login, "--password", password}, nullptr) == 0;
}

std::string ReferenceServer::ShowUser(const std::string& login) const {
  std::string out;
  Command({"show", "--login", login, "--json"}, &out);
  return out;
}
