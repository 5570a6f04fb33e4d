// Installation benchmark, run as root inside scripts/sandbox.sh (the program
// starts itself there):
//  1. Finish to running service: the installer's deployment after the wizard
//     (DownloadService, WriteSettingsFile, CreateServiceScript, StartService) with
//     a 10 MiB service package from the reference server on loopback, until
//     the service process runs, run as the wizard runs it: on the deployment
//     thread (BackgroundDeployment) with its news read through the pipe as
//     they come; the peer does the same job with standard tools (curl,
//     unzip, cp, a direct start). Rounds alternate. The number of news the
//     reader took per run is printed too.
//  2. Start to first page: each given installer, stamped, until its window
//     is mapped on an Xvfb display; the peers are motif_label (the smallest
//     Motif program: one label, built with the benchmark) in the C locale,
//     motif_label --locale (in the user's locale through XtSetLanguageProc,
//     as the installer starts), motif_label --locale --xft (its label in an
//     Xft font as well, as the installer's text) and xlogo until their
//     windows are mapped.
//     Rounds alternate between all of them.
// Prints the medians and the ratios ours / peer.
//
//   install_bench [--rounds N] [--installer PATH]...
// (--installer may be given several times, e.g. the normal build and the
// release file.)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deployment/background_deploy.h"
#include "deployment/deployment.h"
#include "state/registered_account.h"
#include "state/installation_record.h"
#include "state/params.h"
#include "state/account_texts.h"
#include "settings/settings_file.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// What the road hands the deployment: its record, the stamped server and
// the registered account.
struct BenchInstallation {
  InstallationRecord record;
  StampedServer server;
  RegisteredAccount account;
};

// The deployment after Finish, as the deployment thread runs it.
DeployResult DeployAfterFinish(BenchInstallation& installation, unsigned waitPeriodMs,
                               DeployObserver* observer) {
  InstallationRecord& record = installation.record;
  const bool ok = DownloadService(record, waitPeriodMs, observer) &&
                  WriteSettingsFile("/root/KVO/com.kvo.connect.service", installation.server,
                                    installation.account);
  CreateServiceScript(record);
  StartService(record);
  return ok ? kDeployOk : kDeployDownloadFailed;
}

// Runs DeployAfterFinish on the deployment thread and reads its news as the
// outcome page does, as soon as the pipe has some; the number of reads that
// brought news in *news. True when the job ran and succeeded.
bool DeployOnItsThread(BenchInstallation& installation, int* news) {
  BackgroundDeployment deployment(
      [&installation](unsigned waitPeriodMs, DeployObserver* observer) {
        return DeployAfterFinish(installation, waitPeriodMs, observer);
      },
      0);
  if (!deployment.Start()) return false;
  DeployProgress progress;
  *news = 0;
  while (!progress.finished) {
    pollfd fd{deployment.NotifyFd(), POLLIN, 0};
    if (poll(&fd, 1, 1000) <= 0) continue;
    if (deployment.Update(&progress)) ++*news;
  }
  return progress.result == kDeployOk;
}

int Shell(const std::string& line) {
  int s = std::system(line.c_str());
  return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

pid_t Spawn(const std::vector<std::string>& argv, const char* out) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out ? out : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// True when a process named ZEZiduzude runs. The process-id file that the
// init script writes names it directly; without that file (the peer starts
// the program itself) the process folders of /proc are searched. Neither
// starts a program, so the poll adds no fork to the measured time.
bool ServiceRuns() {
  const int pid = std::atoi(ReadAll("/var/run/ZEZiduzude.pid").c_str());
  if (pid > 0) return ReadAll("/proc/" + std::to_string(pid) + "/comm") == "ZEZiduzude\n";
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    if (ReadAll(std::string("/proc/") + e->d_name + "/comm") == "ZEZiduzude\n") {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

// Waits until a process named ZEZiduzude runs; false after 20 s.
bool WaitForService() {
  auto start = Clock::now();
  while (Ms(start) < 20000) {
    if (ServiceRuns()) return true;
    usleep(1000);
  }
  return false;
}

void CleanMachine() {
  Shell("pkill -x ZEZiduzude; sleep 0.05; rm -rf /root/KVO /root/peer /etc/init.d/KVOScript "
        "/etc/rc?.d/*KVOScript /var/run/ZEZiduzude.pid");
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The times of the rounds that finished; a failed round (ms < 0) is left out
// and counted in *failed.
void AddRound(double ms, std::vector<double>* times, int* failed) {
  if (ms < 0)
    ++*failed;
  else
    times->push_back(ms);
}

// "ours A   peer B   ratio R", with the number of failed rounds of each side
// when there were any; a side without a single finished round has no ratio.
void PrintComparison(const char* oursName, const std::vector<double>& ours, int oursFailed,
                     const char* peerName, const std::vector<double>& peer, int peerFailed) {
  std::printf("  %s %.1f   %s %.1f", oursName, Median(ours), peerName, Median(peer));
  if (!ours.empty() && !peer.empty())
    std::printf("   ratio %.2f\n", Median(ours) / Median(peer));
  else
    std::printf("   no ratio: a side has no finished round\n");
  if (oursFailed || peerFailed)
    std::printf("  failed rounds (left out): %s %d, %s %d\n", oursName, oursFailed, peerName,
                peerFailed);
}

// A mapped top-level window whose name is `name`.
bool HasWindow(Display* d, const char* name) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* title = nullptr;
    XWindowAttributes a;
    if (XFetchName(d, children[i], &title) && title) {
      found = std::strcmp(title, name) == 0 && XGetWindowAttributes(d, children[i], &a) &&
              a.map_state == IsViewable;
      XFree(title);
    }
  }
  if (children) XFree(children);
  return found;
}

double TimeToWindow(const std::string& display, const std::vector<std::string>& argv,
                    const char* name) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) {
    std::fprintf(stderr, "install_bench: cannot open the display \"%s\"\n", display.c_str());
    return -1;
  }
  auto start = Clock::now();
  pid_t pid = Spawn(argv, getenv("DV_BENCH_VERBOSE") ? "/tmp/dv-bench-child.txt" : nullptr);
  double ms = -1;
  while (Ms(start) < 30000) {
    if (HasWindow(d, name)) {
      ms = Ms(start);
      break;
    }
    usleep(500);
  }
  Stop(pid);
  XCloseDisplay(d);
  return ms;
}

// A private Xvfb that stays up between clients (-noreset: a reset after the
// last client left would refuse the next round's first connection). Started
// outside the sandbox: inside, the sandbox's own PID namespace would hide the
// owners of other X servers' lock files, and Xvfb would take a display that
// is in use. Returns ":N" and the server's process in *pid; "" on failure.
std::string StartXvfb(pid_t* pid) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  *pid = fork();
  if (*pid == 0) {
    std::string fd = std::to_string(fds[1]);
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // The display number, then a line break.
  std::string number;
  char c;
  while (*pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    Stop(*pid);
    *pid = -1;
    return "";
  }
  return ":" + number;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<std::string> installers;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--installer") && i + 1 < argc) {
      char* full = realpath(argv[++i], nullptr);
      installers.push_back(full ? full : argv[i]);
      free(full);
    }
  }
  if (!getenv("DV_SANDBOX")) {
    // Outside the sandbox: the X server of the start-up rounds, then this
    // program again inside the sandbox, then the server stopped.
    pid_t xvfb = -1;
    if (!installers.empty()) {
      const std::string display = StartXvfb(&xvfb);
      if (display.empty()) {
        std::fprintf(stderr, "install_bench: Xvfb did not start\n");
        return 1;
      }
      setenv("DV_BENCH_DISPLAY", display.c_str(), 1);
    }
    std::vector<std::string> args = {std::string(DV_SOURCE_DIR) + "/scripts/sandbox.sh", "--",
                                     "/proc/self/exe"};
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) > 0) args[2] = self;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> a;
    for (auto& s : args) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    const pid_t inside = fork();
    if (inside == 0) {
      execv(a[0], a.data());
      std::perror("sandbox.sh");
      _exit(127);
    }
    int status = 1;
    if (inside > 0) waitpid(inside, &status, 0);
    Stop(xvfb);
    return inside > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }

  char tmpl[] = "/tmp/dv-install-bench.XXXXXX";
  const std::string work = mkdtemp(tmpl);
  // The 10 MiB package: the service program with random bytes appended (an
  // ELF file runs with trailing data), stored without compression.
  Shell("mkdir -p " + work + "/pkg " + work + "/start && cp '" DV_SERVICE_PROGRAM "' " + work +
        "/pkg/ZEZiduzude && head -c $((10*1024*1024 - $(stat -c %s " + work +
        "/pkg/ZEZiduzude))) /dev/urandom >> " + work + "/pkg/ZEZiduzude && cd " + work +
        "/pkg && zip -q -0 -j ../package.zip ZEZiduzude");
  struct stat st;
  stat((work + "/package.zip").c_str(), &st);

  const std::string serverOut = work + "/server.out";
  pid_t server = Spawn({"python3", DV_SOURCE_DIR "/server/dvserver.py", "--db", work + "/c.db",
                        "--port", "0", "--package", work + "/package.zip"},
                       serverOut.c_str());
  // The server's line "listening on HOST:PORT" (its standard error shares
  // the file); ten seconds at most.
  std::string line;
  for (int i = 0; i < 100 && line.empty(); ++i) {
    usleep(100000);
    const std::string out = ReadAll(serverOut);
    const std::size_t at = out.find("listening on ");
    const std::size_t end = at == std::string::npos ? at : out.find('\n', at);
    if (end != std::string::npos) line = out.substr(at, end - at);
  }
  const std::size_t colon = line.rfind(':');
  const int port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
  if (port <= 0) {
    std::fprintf(stderr, "install_bench: the reference server did not report its port:\n%s\n",
                 ReadAll(serverOut).c_str());
    Stop(server);
    Shell("rm -rf " + work);
    return 1;
  }
  const std::string host = "127.0.0.1:" + std::to_string(port);

  BenchInstallation installation;
  StampedServer& stamped = installation.server;  // requests go to the test's server over http
  stamped.hasAddress = true;
  stamped.nodeHost = stamped.centralNodeHost = host;
  ParseRequestUrl(("http://" + std::string(host) + "/").c_str(), &stamped.targets.node);
  stamped.targets.central = stamped.targets.node;
  installation.account.ownerId = "1";
  installation.account.computerId = "1";
  InstallationRecord& record = installation.record;
  const std::string componentUrl = "http://" + host + "/main/components/linux/default.asp";
  const std::string url = ServiceDownloadUrl(componentUrl.c_str(), "44047", ServiceTypeValue(),
                                             ServiceCheckValue(), static_cast<int>(gethostid()));
  if (chdir((work + "/start").c_str()) != 0) return 1;
  // The peer's settings file, written once as the installer writes it.
  Shell("mkdir -p /root/KVO");
  WriteSettingsFile("/root/KVO/com.kvo.connect.service", installation.server, installation.account);
  Shell("cp /root/KVO/com.kvo.connect.service " + work + "/settings");

  std::vector<double> ours, peer;
  std::vector<int> newsRead;
  int oursFailed = 0, peerFailed = 0;
  for (int r = 0; r < rounds; ++r) {
    CleanMachine();
    record.Clear();
    record.SetServiceNames("/root/KVO");
    record.componentCode = "44047";
    record.componentUrl = componentUrl.c_str();
    record.server = &installation.server;
    auto start = Clock::now();
    int news = 0;
    bool ok = DeployOnItsThread(installation, &news);
    newsRead.push_back(news);
    ok = ok && WaitForService();
    AddRound(ok ? Ms(start) : -1, &ours, &oursFailed);

    CleanMachine();
    start = Clock::now();
    Shell("mkdir -p /root/KVO && curl -fsS -o /root/KVO/p.zip '" + url +
          "' && unzip -oq /root/KVO/p.zip && cp ZEZiduzude /root/KVO/ && rm ZEZiduzude "
          "/root/KVO/p.zip && cp " + work + "/settings /root/KVO/com.kvo.connect.service && "
          "(/root/KVO/ZEZiduzude >/dev/null 2>&1 &)");
    ok = WaitForService();
    AddRound(ok ? Ms(start) : -1, &peer, &peerFailed);
  }
  CleanMachine();
  std::printf("Finish to running service, package %.1f MiB, %d rounds (median ms)\n",
              st.st_size / 1048576.0, rounds);
  PrintComparison("ours", ours, oursFailed, "peer (curl+unzip+cp+start)", peer, peerFailed);
  std::sort(newsRead.begin(), newsRead.end());
  if (!newsRead.empty())
    std::printf("  news read from the deployment thread per run: median %d (%d to %d)\n",
                newsRead[newsRead.size() / 2], newsRead.front(), newsRead.back());

  if (!installers.empty()) {
    // Stamped copies pointing at the server, on the Xvfb that the process
    // outside the sandbox started (StartXvfb).
    for (std::size_t i = 0; i < installers.size(); ++i)
      Shell("cp '" + installers[i] + "' " + work + "/setup" + std::to_string(i) +
            " && python3 " DV_SOURCE_DIR "/server/stamp.py " + work + "/setup" +
            std::to_string(i) + " --url http://" + host + "/ >/dev/null");
    const char* benchDisplay = getenv("DV_BENCH_DISPLAY");
    const std::string disp = benchDisplay ? benchDisplay : "";
    setenv("DISPLAY", disp.c_str(), 1);
    struct Timed {
      std::vector<double> times;
      int failed = 0;
    };
    std::vector<Timed> first(installers.size());
    Timed motif, motifLocale, motifXft, xlogo;
    for (int r = 0; r < rounds; ++r) {
      for (std::size_t i = 0; i < installers.size(); ++i) {
        const double ms =
            TimeToWindow(disp, {work + "/setup" + std::to_string(i)}, "DIRoverizo Setup");
        AddRound(ms, &first[i].times, &first[i].failed);
        if (getenv("DV_BENCH_VERBOSE")) std::printf("  round %d installer %zu: %.1f\n", r, i, ms);
      }
      double motifMs = -1, motifLocaleMs = -1, motifXftMs = -1;
#ifdef DV_MOTIF_LABEL
      motifMs = TimeToWindow(disp, {DV_MOTIF_LABEL}, "Motif Label");
      AddRound(motifMs, &motif.times, &motif.failed);
      motifLocaleMs = TimeToWindow(disp, {DV_MOTIF_LABEL, "--locale"}, "Motif Label");
      AddRound(motifLocaleMs, &motifLocale.times, &motifLocale.failed);
      motifXftMs = TimeToWindow(disp, {DV_MOTIF_LABEL, "--locale", "--xft"}, "Motif Label");
      AddRound(motifXftMs, &motifXft.times, &motifXft.failed);
#endif
      const double xlogoMs = TimeToWindow(disp, {"xlogo", "-name", "xlogo"}, "xlogo");
      AddRound(xlogoMs, &xlogo.times, &xlogo.failed);
      if (getenv("DV_BENCH_VERBOSE"))
        std::printf("  round %d motif_label: %.1f motif_label --locale: %.1f "
                    "motif_label --locale --xft: %.1f xlogo: %.1f\n",
                    r, motifMs, motifLocaleMs, motifXftMs, xlogoMs);
    }
    const char* lang = getenv("LC_ALL");
    if (lang == nullptr || *lang == '\0') lang = getenv("LC_CTYPE");
    if (lang == nullptr || *lang == '\0') lang = getenv("LANG");
    std::printf("Start to first page on Xvfb, %d rounds (median ms), user's locale \"%s\"\n",
                rounds, lang ? lang : "");
    for (std::size_t i = 0; i < installers.size(); ++i) {
      std::printf(" %s\n", installers[i].c_str());
#ifdef DV_MOTIF_LABEL
      PrintComparison("installer", first[i].times, first[i].failed, "peer (motif_label)",
                      motif.times, motif.failed);
      PrintComparison("installer", first[i].times, first[i].failed,
                      "peer (motif_label --locale)", motifLocale.times, motifLocale.failed);
      PrintComparison("installer", first[i].times, first[i].failed,
                      "peer (motif_label --locale --xft)", motifXft.times, motifXft.failed);
#endif
      PrintComparison("installer", first[i].times, first[i].failed, "peer (xlogo)", xlogo.times,
                      xlogo.failed);
    }
  }
  Stop(server);
  Shell("rm -rf " + work);
  return 0;
}
