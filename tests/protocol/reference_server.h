// The reference central server (server/dvserver.py) run by a test: a private
// temporary database, a loopback address and a port the system picks. The
// destructor stops the server and removes the temporary folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ReferenceServer {
 public:
  ReferenceServer();
  ~ReferenceServer();
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  // True when the server is listening.
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string host() const;
  const std::string& folder() const { return dir_; }

  // dvserver.py --db DB <args...>; stdout in *out. Result: exit status.
  int Command(const std::vector<std::string>& args, std::string* out) const;
  // add-user with the given extra arguments; fills the ids it prints.
  bool AddUser(const std::vector<std::string>& args, long* userId, long* ownerId) const;

 private:
  std::string dir_;
  std::string db_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The server's program file.
std::string ServerScript();
