#include "installer/startup.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state/install_info.h"
#include "deployment/run_command.h"
#include "net/proxy_setting.h"
#include "util/log.h"
#include "util/system.h"

const char kRelaunchedOption[] = "--relaunched";
const char kGksuPath[] = "/usr/bin/gksu";
const char kKdesuPath[] = "/usr/bin/kdesu";
const char kPkexecPath[] = "/usr/bin/pkexec";
const char kRun0Path[] = "/usr/bin/run0";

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

const std::vector<RootToolPlace>& RootToolPlaces() {
  static const std::vector<RootToolPlace> places = {
      {RootTool::kGksu, kGksuPath},
      {RootTool::kKdesu, kKdesuPath},
      // Debian and Ubuntu (KDE Frameworks 5 and 6), on either architecture.
      {RootTool::kKdesu, "/usr/lib/x86_64-linux-gnu/libexec/kf5/kdesu"},
      {RootTool::kKdesu, "/usr/lib/x86_64-linux-gnu/libexec/kf6/kdesu"},
      {RootTool::kKdesu, "/usr/lib/i386-linux-gnu/libexec/kf5/kdesu"},
      {RootTool::kKdesu, "/usr/lib/i386-linux-gnu/libexec/kf6/kdesu"},
      // Fedora and openSUSE.
      {RootTool::kKdesu, "/usr/libexec/kf5/kdesu"},
      {RootTool::kKdesu, "/usr/libexec/kf6/kdesu"},
      // Arch.
      {RootTool::kKdesu, "/usr/lib/kf5/kdesu"},
      {RootTool::kKdesu, "/usr/lib/kf6/kdesu"},
      {RootTool::kPkexec, kPkexecPath},
      {RootTool::kRun0, kRun0Path},
  };
  return places;
}

std::vector<RootToolPlace> PresentRootTools(bool (*present)(const char* path)) {
  std::vector<RootToolPlace> found;
  for (const RootToolPlace& place : RootToolPlaces()) {
    if (present(place.path)) found.push_back(place);
  }
  return found;
}

std::vector<std::string> RelaunchEnvironment() {
  std::vector<std::string> words;
  const char* display = getenv("DISPLAY");
  if (display != nullptr && display[0] != '\0') words.push_back(std::string("DISPLAY=") + display);
  const char* xauthority = getenv("XAUTHORITY");
  const char* home = getenv("HOME");
  if (xauthority != nullptr && xauthority[0] != '\0')
    words.push_back(std::string("XAUTHORITY=") + xauthority);
  else if (home != nullptr && home[0] != '\0')
    words.push_back(std::string("XAUTHORITY=") + home + "/.Xauthority");
  // The proxy of the requests, chosen by the user's copy.
  for (const std::string& assignment : ProxyEnvironment(CurrentProxySetting()))
    words.push_back(assignment);
  return words;
}

std::vector<std::string> RelaunchCommand(const RootToolPlace& tool,
                                         const std::string& installerPath,
                                         const std::vector<std::string>& environment,
                                         const std::vector<std::string>& arguments) {
  if (tool.tool == RootTool::kNone || tool.path == nullptr) return {};
  // What runs as root: env sets the desktop session's variables, which the
  // root tools clear or replace, and starts the installer.
  std::vector<std::string> asRoot = {kEnvPath};
  asRoot.insert(asRoot.end(), environment.begin(), environment.end());
  asRoot.push_back(installerPath);
  asRoot.push_back(kRelaunchedOption);
  asRoot.insert(asRoot.end(), arguments.begin(), arguments.end());
  std::string line;
  for (const std::string& word : asRoot) {
    if (!line.empty()) line += ' ';
    line += Quoted(word);
  }
  switch (tool.tool) {
    case RootTool::kGksu:
      return {tool.path, line};
    case RootTool::kKdesu:
      return {tool.path, "-c", line};
    case RootTool::kPkexec:
    case RootTool::kRun0: {
      std::vector<std::string> argv = {tool.path};
      argv.insert(argv.end(), asRoot.begin(), asRoot.end());
      return argv;
    }
    case RootTool::kNone:
      break;
  }
  return {};
}

bool RelaunchAsRoot(const std::string& installerPath, const std::vector<std::string>& arguments,
                    void (*whenEnded)()) {
  const std::vector<std::string> environment = RelaunchEnvironment();
  for (const RootToolPlace& tool : PresentRootTools(CanOpenForReading)) {
    const std::vector<std::string> command =
        RelaunchCommand(tool, installerPath, environment, arguments);
    RunOptions options = RelaunchRunOptions();
    options.whenEnded = whenEnded;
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
