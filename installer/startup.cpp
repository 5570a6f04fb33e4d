#include "installer/startup.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/state/install_info.h"
#include "installer/deploy/run_command.h"
#include "util/log.h"
#include "util/system.h"

const char kRelaunchedOption[] = "--relaunched";
const char kGksuPath[] = "/usr/bin/gksu";
const char kKdesuPath[] = "/usr/bin/kdesu";
const char kPkexecPath[] = "/usr/bin/pkexec";

namespace {

const char kEnvPath[] = "/usr/bin/env";

// The text in single quotes for the tools that take their command as one
// line for a shell (gksu, kdesu).
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Starts argv without waiting for it: an intermediate process starts the
// program in a session of its own, waits for it and logs how it ended, so
// the caller may end at once. True when the program was executed.
bool StartDetached(const std::vector<std::string>& argv) {
  std::vector<char*> args = ArgPointers(argv);
  const std::string shown = JoinWords(argv);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    Log("Command \"%s\" ended: not started (pipe: %s)", shown.c_str(), strerror(errno));
    return false;
  }
  pid_t helper = fork();
  if (helper < 0) {
    Log("Command \"%s\" ended: not started (fork: %s)", shown.c_str(), strerror(errno));
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (helper == 0) {
    setsid();
    close(report[0]);
    pid_t child = fork();
    if (child == 0) {
      CloseOnExecFromThree();
      execv(args[0], args.data());
      int error = errno;
      ssize_t ignored = write(report[1], &error, sizeof error);
      (void)ignored;
      _exit(127);
    }
    if (child < 0) {
      int error = errno;
      ssize_t ignored = write(report[1], &error, sizeof error);
      (void)ignored;
      _exit(1);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    Log("Command \"%s\" ended: %s", shown.c_str(), DescribeStatus(status).c_str());
    _exit(0);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got > 0) {
    // The helper ends at once when the program could not be executed.
    while (waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
    }
    Log("Command \"%s\" ended: not started (%s)", shown.c_str(), strerror(error));
    return false;
  }
  Log("Command \"%s\" started in the background", shown.c_str());
  return true;
}

}  // namespace

bool IsRoot() { return geteuid() == 0; }

namespace {

bool ListsMember(const group* g, const char* user) {
  if (g == nullptr || g->gr_mem == nullptr) return false;
  for (char** member = g->gr_mem; *member != nullptr; ++member) {
    if (strcmp(*member, user) == 0) return true;
  }
  return false;
}

}  // namespace

bool AreYouAdmin() {
  const char* user = getenv("USER");
  if (user == nullptr || user[0] == '\0') return false;
  const group* g = getgrnam("admin");
  if (g == nullptr) g = getgrnam("adm");
  if (ListsMember(g, user)) return true;
  // Current Debian and Ubuntu list their administrators in "sudo", Fedora
  // and its kin in "wheel".
  return ListsMember(getgrnam("sudo"), user) || ListsMember(getgrnam("wheel"), user);
}

void EnterRootEnvironment() {
  umask(022);
  setenv("PATH", kRootPath, 1);
  // What unzip would read as options; children get a clean environment
  // anyway, this keeps the installer's own one free of them too.
  unsetenv("UNZIP");
  unsetenv("UNZIPOPT");
  Log("Root environment: umask 022, PATH %s", kRootPath);
}

std::vector<std::string> RelaunchCommand(const std::string& toolPath,
                                         const std::string& installerPath) {
  const std::string line = Quoted(installerPath) + " " + kRelaunchedOption;
  if (toolPath == kGksuPath) return {toolPath, line};
  if (toolPath == kKdesuPath) return {toolPath, "-c", line};
  if (toolPath == kPkexecPath) {
    // pkexec clears the environment: the display and its key are passed on.
    std::vector<std::string> argv = {toolPath, kEnvPath};
    if (const char* display = getenv("DISPLAY"))
      argv.push_back(std::string("DISPLAY=") + display);
    const char* xauthority = getenv("XAUTHORITY");
    const char* home = getenv("HOME");
    if (xauthority != nullptr && xauthority[0] != '\0')
      argv.push_back(std::string("XAUTHORITY=") + xauthority);
    else if (home != nullptr && home[0] != '\0')
      argv.push_back(std::string("XAUTHORITY=") + home + "/.Xauthority");
    argv.push_back(installerPath);
    argv.push_back(kRelaunchedOption);
    return argv;
  }
  return {};
}

bool RelaunchAsRoot(const std::string& installerPath) {
  for (const char* tool : {kGksuPath, kKdesuPath, kPkexecPath}) {
    if (!CanOpenForReading(tool)) continue;
    if (StartDetached(RelaunchCommand(tool, installerPath))) return true;
  }
  printf("you need to be root\n");
  fflush(stdout);
  return false;
}

bool TakeRelaunchedOption(int& argc, char** argv) {
  bool found = false;
  int kept = argc > 0 ? 1 : 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], kRelaunchedOption) == 0) {
      found = true;
      continue;
    }
    argv[kept++] = argv[i];
  }
  if (argc > 0) {
    argc = kept;
    argv[argc] = nullptr;
  }
  return found;
}

std::string InstallerPath(const char* argv0) {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) return std::string(path, static_cast<size_t>(n));
  return argv0 ? argv0 : "";
}

int RunAndWait(const std::vector<std::string>& argv, bool quiet) {
  const std::string shown = JoinWords(argv);
  if (argv.empty()) return kRunNotStarted;
  std::vector<char*> args = ArgPointers(argv);
  // The program talks to the user's display and gets nothing else of the
  // installer's environment.
  const std::string program = FindProgram(argv[0]);
  const std::vector<std::string> envWords = ChildEnvironment(ChildEnv::kDisplay, environ);
  std::vector<char*> env = ArgPointers(envWords);
  pid_t child = fork();
  if (child < 0) {
    Log("Command \"%s\" ended: not started (fork: %s)", shown.c_str(), strerror(errno));
    return kRunNotStarted;
  }
  if (child == 0) {
    // The program gets standard input, output and error only: not the X
    // connection, the log or any other descriptor of the installer.
    CloseOnExecFromThree();
    if (quiet) {
      int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (devnull >= 0) {
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
      }
    }
    if (!program.empty()) execve(program.c_str(), args.data(), env.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      status = kRunNotStarted;
      break;
    }
  }
  Log("Command \"%s\" ended: %s", shown.c_str(), DescribeStatus(status).c_str());
  return status;
}

int GrantDisplayToRoot() { return RunAndWait({"xhost", "+si:localuser:root"}, true); }

