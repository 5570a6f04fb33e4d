/*
 * Runs the reference server as a child process of the test, with its database and request log in a
 * fresh folder under /tmp, and learns its port from the first line the server prints. Start makes
 * the folder, spawns python3 with the script, reads one line, and stops the child when no port was
 * found. Command and AddUser run the same script against the same database file as separate
 * short-lived programs. Stop and the destructor end the child, and the destructor then deletes the
 * folder's files and the folder.
 */
#include "tests/support/reference_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/run_program.h"

namespace dvtest {
namespace {

// Debian's python3, which has the server's modules.
const char kPython[] = "/usr/bin/python3";

}  // namespace

std::string ServerScript() { return std::string(DV_SOURCE_DIR) + "/server/dvserver.py"; }

ReferenceServer::~ReferenceServer() {
  Stop();
  if (!dir_.empty()) {
    // The folder holds only the files the server made: no subfolders.
    for (const std::string& name : ListFolder(dir_)) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }
}

bool ReferenceServer::Start(const std::vector<std::string>& extraArgs) {
  // mkdtemp replaces the six X's in place, so the template must be a writable array rather than a
  // literal.
  char tmpl[] = "/tmp/dv-refserver-XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = "mkdtemp failed";
    return false;
  }
  dir_ = tmpl;
  db_ = dir_ + "/central.db";
  int fd = -1;
  // "--port 0" lets the system pick a free port, which is why the port has to be read back from
  // the server's output.
  std::vector<std::string> argv = {kPython,   ServerScript(), "--db",  db_,
                                   "--address", "127.0.0.1",    "--port", "0",
                                   "--log",     dir_ + "/requests.log"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  pid_ = SpawnProgram(argv, &fd);
  if (pid_ < 0) {
    error_ = "cannot start python3";
    return false;
  }
  // The server's first line on standard output: "listening on HOST:PORT".
  std::string line;
  char c;
  // Stops at the first newline; 20 s of silence, end of file or a read error ends the loop with
  // whatever arrived, and that partial line then fails the prefix check.
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0 || read(fd, &c, 1) != 1) break;
    line.push_back(c);
  }
  close(fd);
  const char prefix[] = "listening on 127.0.0.1:";
  if (line.compare(0, sizeof prefix - 1, prefix) == 0)
    port_ = std::atoi(line.c_str() + sizeof prefix - 1);
  // A line without the prefix leaves port_ at its initial 0, so an empty line is caught here too.
  if (port_ <= 0) {
    error_ = "the server did not report its port: \"" + line + "\"";
    Stop();
    return false;
  }
  return true;
}

void ReferenceServer::Stop() {
  // Does nothing after a failed spawn or an earlier Stop, since both leave pid_ at -1.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string ReferenceServer::host() const { return LoopbackHost(port_); }

int ReferenceServer::Command(const std::vector<std::string>& args, std::string* out) const {
  std::vector<std::string> argv = {kPython, ServerScript(), "--db", db_};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, out);
}

bool ReferenceServer::AddUser(const std::vector<std::string>& args, long long* userId,
                              long long* ownerId) const {
  const std::string passwordFile = dir_ + "/add-user.password";
  std::vector<std::string> argv = {"add-user"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    // "--password" with a value after it becomes "--password-file <path>"; a trailing "--password"
    // with no value passes through unchanged.
    if (args[i] == "--password" && i + 1 < args.size()) {
      if (!WriteFile(passwordFile, args[i + 1] + "\n", 0600)) return false;
      argv.push_back("--password-file");
      argv.push_back(passwordFile);
      ++i;
    } else {
      argv.push_back(args[i]);
    }
  }
  std::string out;
  const int status = Command(argv, &out);
  // The password file is removed whether the command succeeded or not.
  unlink(passwordFile.c_str());
  if (status != 0) return false;
  const std::size_t o = out.find("owner_id="), u = out.find("user_id=");
  if (o == std::string::npos || u == std::string::npos) return false;
  // 9 and 8 are the lengths of "owner_id=" and "user_id="; output "user_id=5 owner_id=12" gives 5
  // and 12.
  if (ownerId) *ownerId = std::atoll(out.c_str() + o + 9);
  if (userId) *userId = std::atoll(out.c_str() + u + 8);
  return true;
}

std::string ReferenceServer::ShowUser(const std::string& login) const {
  std::string out;
  // The exit status is ignored: a failed show returns whatever it printed, possibly nothing.
  Command({"show", "--login", login, "--json"}, &out);
  return out;
}

}  // namespace dvtest
