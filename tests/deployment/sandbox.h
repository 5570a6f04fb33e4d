// Test support for the deployment tests: running one test inside the sandbox
// of scripts/sandbox.sh (private mount and PID namespaces with fresh /root,
// /etc/init.d, /etc/rc?.d and /run), so that the real code works on its real
// fixed paths without touching this machine's system folders.
//
// DV_IN_DEPLOY_SANDBOX(noDebian) at the top of a test body re-runs that very
// test in a child process (tests/support/child_test.h) started through
// scripts/sandbox.sh (with
// --no-debian when noDebian is true) and ends the outer test with the
// child's result. Inside, the macro first checks that /root, /etc/init.d and
// /run really are the sandbox's tmpfs mounts, then lets the body run with
// the install log switched on. When no sandbox can be made the test is
// skipped with a message.
#pragma once

#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/child_test.h"
#include "tests/support/files.h"

namespace deploytest {

using dvtest::Place;

Place EnterSandbox(bool noDebian, std::string* message);

// The deployment tests use the shared file and byte helpers by their short
// names.
using dvtest::DescribeDifference;
using dvtest::Exists;
using dvtest::ListFolder;
using dvtest::ReadFile;
using dvtest::Shell;
using dvtest::TempFolder;
using dvtest::WriteFile;


// The install log's lines ("/root/KVO/KVO/diroverizo_installer.log"), each
// without its time stamp.
std::vector<std::string> LogMessages();
// Index of the first message at or after `from` that contains `text`, or -1.
int FindMessage(const std::vector<std::string>& messages, const std::string& text, int from = 0);

// Inside the sandbox only: makes this process see a machine whose /root is
// a link to "var/roothome" (as on Fedora's atomic systems): a new root on a
// tmpfs in the sandbox's /run, holding the folders of "/" bound in (the
// sandbox's own /etc, /run and /var/log with them) and an empty
// /var/roothome of its own, then chroot into it. For the rest of the
// process's life; false with `why` when it cannot be made.
bool EnterRootAsLink(std::string* why);

// Processes named `name` (by /proc/<pid>/comm) in this PID namespace.
std::vector<int> ProcessesNamed(const std::string& name);
// Waits up to `ms` for no process named `name` to remain.
bool WaitNoProcess(const std::string& name, int ms);
// Waits up to `ms` for a process named `name` to run. The start-up script
// records its background child at once, but the child takes the service's
// name only once it has executed the program; a stop by name before that
// misses it.
bool WaitProcess(const std::string& name, int ms);

}  // namespace deploytest

#define DV_IN_DEPLOY_SANDBOX(noDebian) \
  DV_RUN_INSIDE(::deploytest::EnterSandbox((noDebian), dvPlaceMessage))
