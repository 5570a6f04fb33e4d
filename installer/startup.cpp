#include "installer/startup.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/state/install_info.h"
#include "installer/deploy/run_command.h"
#include "net/proxy_setting.h"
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
                                         const std::string& installerPath,
                                         const std::vector<std::string>& arguments) {
  std::string line = Quoted(installerPath) + " " + kRelaunchedOption;
  for (const std::string& a : arguments) line += " " + Quoted(a);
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
    // The proxy of the requests, chosen by the user's copy.
    for (const std::string& assignment : ProxyEnvironment(CurrentProxySetting()))
      argv.push_back(assignment);
    argv.push_back(installerPath);
    argv.push_back(kRelaunchedOption);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
  return {};
}

bool RelaunchAsRoot(const std::string& installerPath, const std::vector<std::string>& arguments) {
  for (const char* tool : {kGksuPath, kKdesuPath, kPkexecPath}) {
    if (!CanOpenForReading(tool)) continue;
    const std::vector<std::string> command = RelaunchCommand(tool, installerPath, arguments);
    RunOptions options = RelaunchRunOptions();
    // The log shows the proxy assignments without their credentials.
    for (const std::string& word : command)
      options.shown += (options.shown.empty() ? "" : " ") + WithoutProxyCredentials(word);
    if (RunCommand(command, options) == 0) return true;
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

RunOptions StartupRunOptions(bool quiet) {
  RunOptions options;
  options.streams = quiet ? ChildStreams::kOutputToNull : ChildStreams::kInherited;
  // The program talks to the user's display and gets nothing else of the
  // installer's environment.
  options.env = ChildEnv::kDisplay;
  options.signals = ChildSignals::kInherited;
  options.log = RunLog::kEnded;
  return options;
}

RunOptions RelaunchRunOptions() {
  RunOptions options;
  options.env = ChildEnv::kInstaller;
  options.signals = ChildSignals::kInherited;
  options.log = RunLog::kEnded;
  options.wait = false;
  return options;
}

int GrantDisplayToRoot() {
  return RunCommand({"xhost", "+si:localuser:root"}, StartupRunOptions(true));
}
