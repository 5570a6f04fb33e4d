// ResolveHostAddress: which hosts are taken as addresses and which are looked
// up by name.
#include "net/host_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/files.h"

using dvtest::TempFolder;
using dvtest::WriteFile;

// A host is an address only when its whole text is one: names that begin
// with a digit are looked up like any other. Checked in a child process
// with a private /etc/hosts (a mount namespace of its own).
TEST(ResolveHostAddress, OnlyAWholeAddressIsTakenAsOne) {
  TempFolder folder;
  const std::string hosts = folder.Path("hosts");
  ASSERT_TRUE(WriteFile(hosts, "127.0.0.9 9node.test\n127.0.0.10 node9.test\n"
                               "127.0.0.11 1.2.3.4.test\n"));
  const struct {
    const char* host;
    const char* address;  // null: does not resolve
  } cases[] = {
      {"9node.test", "127.0.0.9"},     {"node9.test", "127.0.0.10"},
      {"1.2.3.4.test", "127.0.0.11"},  {"127.0.0.1", "127.0.0.1"},
      {"10.1.2.3", "10.1.2.3"},        {"9unknown.test", nullptr},
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 2: no private namespace here; 1: a case failed; 0: all passed.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
      _exit(2);
    int failed = 0;
    for (const auto& c : cases) {
      in_addr addr;
      const bool found = ResolveHostAddress(c.host, &addr);
      char text[INET_ADDRSTRLEN] = "";
      if (found) inet_ntop(AF_INET, &addr, text, sizeof text);
      if (found != (c.address != nullptr) || (found && std::string(text) != c.address)) {
        std::fprintf(stderr, "%s gave %s, expected %s\n", c.host, found ? text : "nothing",
                     c.address ? c.address : "nothing");
        failed = 1;
      }
    }
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(0, WEXITSTATUS(status));
}
