/*
 * Runs server/dvserver.py as a child process for a test. The constructor makes a temporary folder,
 * starts the script on port 0 and reads the chosen port from its first output line. Command and
 * AddUser run the script again as separate programs against the same database file. The destructor
 * ends the child and empties the folder.
 */
#include "reference_server.h"

#include <dirent.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/installer/run_program.h"

std::string ServerScript() { return std::string(DV_SOURCE_DIR) + "/server/dvserver.py"; }

ReferenceServer::ReferenceServer() {
  char tmpl[] = "/tmp/dv-refserver-XXXXXX";
  // Without a folder, dir_ stays empty and port_ stays 0, so ok() is false and the destructor has
  // nothing to remove.
  if (!mkdtemp(tmpl)) return;
  dir_ = tmpl;
  db_ = dir_ + "/central.db";
  int fd = -1;
  pid_ = SpawnProgram({"/usr/bin/python3", ServerScript(), "--db", db_, "--address", "127.0.0.1", "--port", "0",
                "--log", dir_ + "/requests.log"},
               &fd);
  if (pid_ < 0) return;
  // The server's first line on standard output: "listening on HOST:PORT".
  std::string line;
  char c;
  // Reads one byte at a time until a newline, waiting up to 20000 ms for each byte. A silent or
  // closed pipe ends the loop with a partial line.
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0 || read(fd, &c, 1) != 1) break;
    line.push_back(c);
  }
  close(fd);
  const std::size_t colon = line.rfind(':');
  if (line.compare(0, 13, "listening on ") == 0 && colon != std::string::npos)
    port_ = std::atoi(line.c_str() + colon + 1);
}

ReferenceServer::~ReferenceServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (!dir_.empty()) {
    // The folder holds only the files the server made: no subfolders.
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          unlink((dir_ + "/" + e->d_name).c_str());
      closedir(d);
    }
    rmdir(dir_.c_str());
  }
}

std::string ReferenceServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

int ReferenceServer::Command(const std::vector<std::string>& args, std::string* out) const {
  std::vector<std::string> argv = {"/usr/bin/python3", ServerScript(), "--db", db_};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, out);
}

bool ReferenceServer::AddUser(const std::vector<std::string>& args, long* userId, long* ownerId) const {
  std::vector<std::string> argv = {"add-user"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  if (Command(argv, &out) != 0) return false;
  // Adding 9 and 8 skips "owner_id=" and "user_id=", so atol reads the digits that follow each of
  // them.
  const std::size_t o = out.find("owner_id="), u = out.find("user_id=");
  if (o == std::string::npos || u == std::string::npos) return false;
  if (ownerId) *ownerId = std::atol(out.c_str() + o + 9);
  if (userId) *userId = std::atol(out.c_str() + u + 8);
  return true;
}
