// Test support: the reference central server (server/dvserver.py) run by a
// test, with a private temporary database (and request log) in a fresh
// folder below /tmp, on 127.0.0.1 with a port the system picks.
//
// Start runs Debian's python3 with the server (and any further options for
// it, such as "--package", PATH) and reads its first line
// ("listening on 127.0.0.1:<port>"); false, with the reason in Error(), when
// the server does not report its port. Stop (SIGTERM, then waited for) and
// the destructor end the server; the destructor also removes the folder.
// Command runs the server program's own commands (add-user, show, ...)
// against the same database while the server runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dvtest {

class ReferenceServer {
 public:
  ReferenceServer() = default;
  ~ReferenceServer();
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  bool Start(const std::vector<std::string>& extraArgs = {});
  void Stop();

  // True when the server is listening.
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // "127.0.0.1:<port>", the form of a node host text.
  std::string host() const;
  const std::string& folder() const { return dir_; }
  const std::string& Error() const { return error_; }

  // dvserver.py --db DB <args...>; its standard output in *out (when not
  // null). Result: the exit status, or -1.
  int Command(const std::vector<std::string>& args, std::string* out) const;
  // add-user with the given arguments ("--login", "ada", "--password", ...);
  // fills the ids it prints (either may be null; ids are 63-bit numbers).
  // The server refuses a password on its command line, so "--password P"
  // reaches it through a file of the server's folder (mode 0600, removed
  // afterwards). True on success.
  bool AddUser(const std::vector<std::string>& args, long long* userId,
               long long* ownerId) const;
  // The records of a user and its computers (show --login ... --json).
  std::string ShowUser(const std::string& login) const;

 private:
  std::string dir_;
  std::string db_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};

// The server's program file.
std::string ServerScript();

}  // namespace dvtest
