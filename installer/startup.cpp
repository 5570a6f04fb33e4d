#include "installer/startup.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state/installation_record.h"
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
}

void LogRootEnvironment() { Log("Root environment: umask 022, PATH %s", kRootPath); }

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

namespace {

std::string Variable(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

std::string CurrentDisplay() { return Variable("DISPLAY"); }

// XAUTHORITY, else $HOME/.Xauthority; only a regular file (what the root
// copy accepts).
std::string CurrentXauthority() {
  std::string path = Variable("XAUTHORITY");
  if (path.empty() && !Variable("HOME").empty()) path = Variable("HOME") + "/.Xauthority";
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return path;
}

bool IsDigits(const std::string& text, size_t most) {
  return !text.empty() && text.size() <= most &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// "[host]:N[.S]", host a name or IPv4 address (letters, digits, '.', '-').
bool IsDisplayName(const std::string& value) {
  const size_t colon = value.find(':');
  if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos) return false;
  const std::string host = value.substr(0, colon);
  if (host.size() > 253 ||
      host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
          std::string::npos)
    return false;
  const std::string rest = value.substr(colon + 1);
  const size_t dot = rest.find('.');
  if (dot == std::string::npos) return IsDigits(rest, 5);
  return IsDigits(rest.substr(0, dot), 5) && IsDigits(rest.substr(dot + 1), 3);
}

// The desktop user's own file: owned by the user that the root tool names
// (PKEXEC_UID, SUDO_UID), or when none is named by anyone but root.
bool OwnedByTheCaller(uid_t owner) {
  for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
    const std::string value = Variable(name);
    if (value.empty()) continue;
    return IsDigits(value, 10) && std::strtoul(value.c_str(), nullptr, 10) == owner;
  }
  return owner != 0;
}

// An absolute path of printable characters without spaces, no "." or ".."
// part, naming a regular file that is no link and belongs to the desktop
// user (OwnedByTheCaller): never one of root's files.
bool IsKeyFilePath(const std::string& value) {
  if (value.empty() || value[0] != '/' || value.size() > 1024) return false;
  for (char c : value)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  if (value.find("/./") != std::string::npos || value.find("/../") != std::string::npos ||
      value.find("//") != std::string::npos)
    return false;
  const std::string base = value.substr(value.rfind('/') + 1);
  if (base.empty() || base == "." || base == "..") return false;
  struct stat st;
  return lstat(value.c_str(), &st) == 0 && S_ISREG(st.st_mode) && OwnedByTheCaller(st.st_uid);
}

void UseDisplay(const std::string& value) { setenv("DISPLAY", value.c_str(), 1); }
void UseXauthority(const std::string& value) { setenv("XAUTHORITY", value.c_str(), 1); }

// Overwrites a text that held credentials, then empties it.
void Wipe(std::string* text) {
  if (!text->empty()) explicit_bzero(&(*text)[0], text->size());
  text->clear();
}

const char kInputFirstLine[] = "diroverizo-relaunch 1";
const char kInputLastLine[] = "end";
constexpr size_t kMostInput = 16 * 1024;

// The tools that hand their standard input on to the command.
bool HandsOnInput(RootTool tool) { return tool == RootTool::kPkexec || tool == RootTool::kRun0; }

}  // namespace

const char kPrivateInputOption[] = "--private-input";

const std::vector<RelaunchOption>& RelaunchOptions() {
  static const std::vector<RelaunchOption> options = {
      {"--display", CurrentDisplay, IsDisplayName, UseDisplay},
      {"--xauthority", CurrentXauthority, IsKeyFilePath, UseXauthority},
  };
  return options;
}

bool IsRelaunchPassThrough(const char* word) { return strcmp(word, "--uninstall") == 0; }

std::vector<std::string> RelaunchArguments(RootTool tool,
                                           const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {kRelaunchedOption};
  if (HandsOnInput(tool)) words.push_back(kPrivateInputOption);
  words.insert(words.end(), arguments.begin(), arguments.end());
  for (const RelaunchOption& option : RelaunchOptions()) {
    const std::string value = option.current();
    if (value.empty()) continue;
    words.push_back(option.name);
    words.push_back(value);
  }
  return words;
}

RelaunchStart TakeRelaunchArguments(int& argc, char** argv, bool* privateInput,
                                    std::string* error) {
  *privateInput = false;
  bool named = false;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i)
    if (strcmp(argv[i], kRelaunchedOption) == 0) named = true;
  if (!named) return RelaunchStart::kNotRelaunched;
  if (strcmp(argv[1], kRelaunchedOption) != 0) {
    *error = std::string(kRelaunchedOption) + " must come first";
    return RelaunchStart::kInvalid;
  }
  const std::vector<RelaunchOption>& options = RelaunchOptions();
  std::vector<const char*> values(options.size(), nullptr);
  std::vector<char*> kept = {argv[0]};
  bool input = false;
  for (int i = 2; i < argc && argv[i] != nullptr; ++i) {
    const char* word = argv[i];
    if (strcmp(word, kPrivateInputOption) == 0 && !input) {
      input = true;
      continue;
    }
    if (IsRelaunchPassThrough(word) &&
        std::none_of(kept.begin() + 1, kept.end(), [&](char* k) { return strcmp(k, word) == 0; })) {
      kept.push_back(argv[i]);
      continue;
    }
    size_t k = 0;
    while (k < options.size() && strcmp(word, options[k].name) != 0) ++k;
    if (k == options.size() || values[k] != nullptr) {
      // (A word of an unknown kind is not repeated: it might be anything.)
      *error = k == options.size() ? "an argument that the relaunch does not carry"
                                   : std::string(word) + " is given twice";
      return RelaunchStart::kInvalid;
    }
    if (i + 1 >= argc || argv[i + 1] == nullptr || !options[k].valid(argv[i + 1])) {
      *error = std::string(word) + " has no valid value";
      return RelaunchStart::kInvalid;
    }
    values[k] = argv[++i];
  }
  for (size_t k = 0; k < options.size(); ++k)
    if (values[k] != nullptr) options[k].apply(values[k]);
  for (size_t i = 0; i < kept.size(); ++i) argv[i] = kept[i];
  argc = static_cast<int>(kept.size());
  argv[argc] = nullptr;
  *privateInput = input;
  return RelaunchStart::kRelaunched;
}

std::string RelaunchInput(const ProxySetting& setting) {
  std::string text = std::string(kInputFirstLine) + "\n";
  for (const std::string& assignment : ProxyEnvironment(setting)) text += assignment + "\n";
  return text + kInputLastLine + "\n";
}

bool ParseRelaunchInput(const std::string& text, ProxySetting* setting, std::string* error) {
  *setting = ProxySetting();
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    if (end == std::string::npos) {
      *error = "the private input does not end with a line break";
      for (std::string& line : lines) Wipe(&line);
      return false;
    }
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  ProxySetting made;
  bool ok = true;
  if (lines.size() < 2 || lines.front() != kInputFirstLine || lines.back() != kInputLastLine) {
    *error = "the private input is not the relaunch's";
    ok = false;
  }
  bool seen[3] = {false, false, false};
  for (size_t i = 1; ok && i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t eq = line.find('=');
    const std::string name = eq == std::string::npos ? "" : line.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    const int which = name == "https_proxy" ? 0
                      : name == "http_proxy" ? 1
                      : name == "no_proxy"   ? 2
                                             : -1;
    if (which < 0) {
      *error = "the private input holds a line that is not one of its own";
      ok = false;
    } else if (seen[which]) {
      *error = "the private input names " + name + " twice";
      ok = false;
    } else if (which < 2 && !ParseProxyUrl(value, which == 0 ? &made.https : &made.http)) {
      *error = "the private input's " + name + " is no proxy URL";
      ok = false;
    } else if (which == 2) {
      for (char c : value)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) ok = false;
      if (!ok || value.empty()) {
        *error = "the private input's no_proxy is no list of hosts";
        ok = false;
      } else {
        made.noProxy = ParseNoProxy(value);
      }
    }
    if (which >= 0) seen[which] = true;
  }
  for (std::string& line : lines) Wipe(&line);
  if (ok) {
    if (made.https.Set() || made.http.Set()) made.source = "the relaunch";
    *setting = made;
  }
  Wipe(&made.https.credentials);
  Wipe(&made.http.credentials);
  return ok;
}

bool ReadRelaunchInput(int fd, ProxySetting* setting, std::string* error) {
  std::string text;
  // Room for all of it, so that the text never moves (a copy of the
  // credentials would stay in freed memory).
  text.reserve(kMostInput + 512);
  char block[512];
  bool failed = false;
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    text.append(block, static_cast<size_t>(n));
    if (text.size() > kMostInput) {
      failed = true;
      break;
    }
  }
  explicit_bzero(block, sizeof block);
  bool ok = false;
  if (failed) {
    *setting = ProxySetting();
    *error = "the private input cannot be read or is too long";
  } else {
    ok = ParseRelaunchInput(text, setting, error);
  }
  Wipe(&text);
  return ok;
}

std::vector<std::string> RelaunchCommand(const RootToolPlace& tool,
                                         const std::string& installerPath,
                                         const std::vector<std::string>& arguments) {
  if (tool.tool == RootTool::kNone || tool.path == nullptr) return {};
  // What runs as root: the installer's own file with its own options.
  std::vector<std::string> asRoot = {installerPath};
  for (const std::string& word : RelaunchArguments(tool.tool, arguments)) asRoot.push_back(word);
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

namespace {

// Makes standard input a pipe that holds `text` and ends after it; false
// when no pipe can be made or the text does not fit into it.
bool InputFrom(const std::string& text) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // The whole text fits into the pipe (16 KiB at most, a pipe holds 64):
  // written before the tool starts, never blocking.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fds[1]);
  const bool ok = done == text.size() && dup2(fds[0], 0) == 0;
  close(fds[0]);
  return ok;
}

}  // namespace

bool RelaunchAsRoot(const std::string& installerPath, const std::vector<std::string>& arguments,
                    const ProxySetting& proxy, void (*whenEnded)()) {
  for (const RootToolPlace& tool : PresentRootTools(CanOpenForReading)) {
    const std::vector<std::string> command = RelaunchCommand(tool, installerPath, arguments);
    if (HandsOnInput(tool.tool)) {
      // A fresh pipe for each tool: the proxy and its credentials go this
      // way only, never on a command line.
      std::string input = RelaunchInput(proxy);
      const bool ready = InputFrom(input);
      Wipe(&input);
      if (!ready) {
        Log("Relaunch: no private input for %s", tool.path);
        continue;
      }
    }
    RunOptions options = RelaunchRunOptions();
    options.whenEnded = whenEnded;
    if (RunCommand(command, options) == 0) return true;
  }
  printf("you need to be root\n");
  fflush(stdout);
  return false;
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
