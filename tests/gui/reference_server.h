// The reference central server (server/dvserver.py) for the account-page
// tests: started as a subprocess on 127.0.0.1 with port 0 and a database in
// a fresh temporary folder, stopped (SIGTERM, then waited for) by Stop or the
// destructor. Commands of the server program (add-user, show) run against
// the same database.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ReferenceServer {
 public:
  ReferenceServer() = default;
  ~ReferenceServer();
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  // Creates the database folder and starts the server; false (with the
  // reason in Error()) when it does not report its port.
  bool Start();
  void Stop();

  // "127.0.0.1:<port>", the form of a node host text.
  std::string HostText() const;
  const std::string& Error() const { return m_error; }

  // Runs the server program with `args` after "--db <database>"; returns its
  // exit status and puts its standard output into *out.
  int Command(const std::vector<std::string>& args, std::string* out) const;
  // add-user with a login and password; true on success.
  bool AddUser(const std::string& login, const std::string& password);
  // The records of a user and its computers (show --login ... --json).
  std::string ShowUser(const std::string& login) const;

 private:
  std::string m_dir;
  std::string m_db;
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_error;
};
