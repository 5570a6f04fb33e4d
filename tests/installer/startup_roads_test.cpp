// The three start-up roads as black-box runs of the installer program, each
// inside a private mount namespace: a test group file is bind-mounted over
// /etc/group, /root, /etc/init.d and /var/run are private tmpfs, and the root
// tools are stub scripts laid over /usr/bin (an overlay whose upper layer
// holds the stubs and hides any real tool; kdesu may lie in the multiarch
// libexec folder instead, laid over the same way). The stubs record their
// arguments and then run their command as the same user, like a root tool
// that asked for a password would, so the relaunched copy runs too.
//
// Users other than root run with a uid of their own (setpriv). Windows are
// observed and closed on the private X server of the test, or on a display
// with access control (GuardedDisplay) for the display grant.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/xvfb_env.h"
#include "tests/installer/guarded_display.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"

#ifndef DV_STARTUP_PROGRAM
#error "DV_STARTUP_PROGRAM names the program under test"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using Words = std::vector<std::string>;

constexpr int kUserId = 4321;  // the non-root user of the tests
const char* const kTools[] = {"gksu", "kdesu", "pkexec"};

using dvtest::WriteFile;

using dvtest::FileText;

[[maybe_unused]] Words Lines(const std::string& text) {
  Words lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The X server of the test, seen from outside the program.
class Screen {
 public:
  explicit Screen(const std::string& display = xvfb::Display())
      : dpy_(XOpenDisplay(display.c_str())) {}
  ~Screen() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  // A top-level window titled `title`, waiting up to `ms`; 0 if none.
  Window Find(const std::string& title, int ms = 15000) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
      if (Window w = Search(DefaultRootWindow(dpy_), title)) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return 0;
  }

  void Size(Window w, int* width, int* height, bool* viewable) {
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, w, &a);
    *width = a.width;
    *height = a.height;
    *viewable = a.map_state == IsViewable;
  }

  // What a window manager sends when the user closes the window.
  void Close(Window w) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XSync(dpy_, False);
  }

 private:
  Window Search(Window parent, const std::string& title) {
    Window root, up, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, parent, &root, &up, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      char* name = nullptr;
      if (XGetWindowAttributes(dpy_, kids[i], &a) && a.map_state == IsViewable &&
          XFetchName(dpy_, kids[i], &name) && name) {
        if (title == name) found = kids[i];
      }
      if (name) XFree(name);
    }
    if (kids) XFree(kids);
    return found;
  }
  Display* dpy_;
};

void Mkdirs(const std::string& path) {
  for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

// The name of Screen outside this namespace, where Xlib's Screen is seen too.
using ObservedScreen = Screen;

struct Road {
  bool asRoot = false;
  const char* user = "alice";  // USER of the run; null: unset
  const char* lang = nullptr;  // LANG of the run; null: unset
  std::string groups;          // the group file
  std::set<std::string> tools; // stub root tools present
  bool lockHeld = false;       // another installer holds the instance lock
  std::string display = xvfb::Display();
  unsigned uid = kUserId;      // the user's uid, when not root
  // What the stub root tools do instead of running their command (a shell
  // line); empty: they run it.
  std::string toolDoes;
  // The kdesu stub lies where Debian 12 puts kdesu (kKdesuLibexec), not in
  // /usr/bin.
  bool kdesuInLibexec = false;
};

const char kMultiarchLib[] = "/usr/lib/x86_64-linux-gnu";
const char kKdesuLibexec[] = "/usr/lib/x86_64-linux-gnu/libexec/kf5/kdesu";

// One run of the program in its private namespace.
class ProgramRun {
 public:
  explicit ProgramRun(const Road& road) {
    if (dir_.empty()) return;
    // The program may run as another user: it writes its files here too.
    chmod(dir_.c_str(), 0777);
    mkdir((dir_ + "/upper").c_str(), 0755);
    mkdir((dir_ + "/home").c_str(), 0777);
    WriteFile(dir_ + "/group", road.groups, 0644);
    // A copy of the program in the run's own folder, so that a user other
    // than root reaches it whatever the modes of the build tree's folders.
    dvtest::Shell("cp '" + std::string(DV_STARTUP_PROGRAM) + "' '" + program() + "'");
    for (const char* tool : kTools) {
      std::string path = dir_ + "/upper/" + tool;
      if (!road.tools.count(tool)) continue;
      if (road.kdesuInLibexec && std::string(tool) == "kdesu") {
        path = dir_ + "/libupper" + std::string(kKdesuLibexec).substr(strlen(kMultiarchLib));
        Mkdirs(path.substr(0, path.rfind('/')));
      }
      // Records the call, then runs the command as this same user.
      std::string run;
      if (std::string(tool) == "gksu") run = "sh -c \"$1\"";
      if (std::string(tool) == "kdesu") run = "sh -c \"$2\"";
      if (std::string(tool) == "pkexec") run = "\"$@\"";
      if (!road.toolDoes.empty()) run = road.toolDoes;
      WriteFile(path,
                "#!/bin/sh\n"
                "echo " + std::string(tool) + " >> " + dir_ + "/calls\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + dir_ + "/args." + tool + "\n"
                + run + " > " + dir_ + "/copy.out 2>&1\n"
                "echo $? > " + dir_ + "/copy.status\n",
                0755);
    }
    std::string hide;
    for (const char* tool : kTools) {
      if (!road.tools.count(tool) || (road.kdesuInLibexec && std::string(tool) == "kdesu"))
        hide += "mknod " + dir_ + "/ovl/up/" + tool + " c 0 0\n";
    }
    // The multiarch library folder gains the libexec stub the same way.
    std::string libexec;
    if (road.kdesuInLibexec) {
      libexec = "mkdir " + dir_ + "/ovl/libup " + dir_ + "/ovl/libwork\n"
                "cp -a " + dir_ + "/libupper/. " + dir_ + "/ovl/libup/\n"
                "mount -t overlay overlay -o lowerdir=" + kMultiarchLib + ",upperdir=" + dir_ +
                "/ovl/libup,workdir=" + dir_ + "/ovl/libwork " + kMultiarchLib + "\n";
    }
    std::string env = "env -i PATH=/usr/bin:/bin DISPLAY=" + road.display +
                      " HOME=" + dir_ + "/home";
    if (road.user) env += std::string(" USER=") + road.user;
    if (road.lang) env += std::string(" LANG=") + road.lang;
    // A sanitizer build's options (the leak suppressions among them) reach
    // the program, whose environment is otherwise cleared.
    // A suppressions file goes along as a copy in the run's own folder: the
    // checkout's may lie in a folder that the unprivileged user cannot enter.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      const char* found = getenv(name);
      if (found == nullptr || std::strchr(found, '\'') != nullptr) continue;
      std::string value = found;
      const std::string key = "suppressions=";
      const size_t at = value.find(key);
      if (at != std::string::npos) {
        const size_t from = at + key.size();
        const size_t end = value.find(':', from);
        const std::string source = value.substr(from, end == std::string::npos ? end : end - from);
        const std::string copy = dir_ + "/" + name + ".supp";
        if (system(("cp '" + source + "' '" + copy + "' && chmod 644 '" + copy + "'").c_str()) == 0)
          value.replace(from, source.size(), copy);
      }
      env += std::string(" '") + name + "=" + value + "'";
    }
    std::string as = road.asRoot ? "" :
        "setpriv --reuid=" + std::to_string(road.uid) + " --regid=" +
        std::to_string(road.uid) + " --clear-groups ";
    const std::string script =
        "set -e\n"
        "mount -t tmpfs tmpfs /root\n"
        "mkdir -p /root/KVO\n"
        "if [ -d /etc/init.d ]; then mount -t tmpfs tmpfs /etc/init.d; fi\n"
        "mount -t tmpfs tmpfs /run\n"
        "if [ ! -L /var/run ]; then mount -t tmpfs tmpfs /var/run; fi\n"
        "mount --bind " + dir_ + "/group /etc/group\n"
        "mkdir -p " + dir_ + "/ovl\n"
        "mount -t tmpfs tmpfs " + dir_ + "/ovl\n"
        "mkdir " + dir_ + "/ovl/up " + dir_ + "/ovl/work\n" + hide +
        // The whiteouts are made before the copy, so that they reach the
        // overlay's upper folder.
        "cp -a " + dir_ + "/upper/. " + dir_ + "/ovl/up/\n" +
        "mount -t overlay overlay -o lowerdir=/usr/bin,upperdir=" + dir_ + "/ovl/up"
        ",workdir=" + dir_ + "/ovl/work /usr/bin\n" + libexec
        + std::string(road.lockHeld ? "exec 9>/run/diroverizo-setup.lock\nflock -n 9\n" : "") +
        "set +e\n" + as + env + " " + program() + "\n"
        "rc=$?\n"
        "cp /root/KVO/KVO/diroverizo_installer.log " + dir_ + "/log 2>/dev/null\n"
        "exit $rc\n";
    WriteFile(dir_ + "/road.sh", script, 0755);
    // unshare is looked up on PATH (env), as a shell would.
    program_ = std::make_unique<dvtest::BackgroundProgram>(
        Words{"/usr/bin/env", "unshare", "--mount", "--propagation", "private", "sh",
              dir_ + "/road.sh"},
        dir_ + "/stdout");
  }

  bool started() const { return program_ && program_->started(); }

  // The exit status of the program, or -1 when it did not end in time.
  int Wait(int ms = 15000) { return program_->Wait(ms); }

  // Waits for a file that a stub writes.
  std::string Await(const std::string& name, int ms = 15000) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      std::string text = FileText(dir_ + "/" + name);
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }

  std::string File(const std::string& name) const { return FileText(dir_ + "/" + name); }
  const std::string& dir() const { return dir_; }
  // The program the run starts.
  std::string program() const { return dir_ + "/diroverizo-setup"; }

 private:
  dvtest::TempFolder folder_{"startup_roads"};  // removed after the run ends
  const std::string dir_ = folder_.path();
  // Killed, when still running, before the folder goes.
  std::unique_ptr<dvtest::BackgroundProgram> program_;
};

const char kBaseGroups[] = "root:x:0:\nusers:x:100:\n";

class StartupRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb::Display().empty());
    ASSERT_TRUE(screen_.ok());
    ASSERT_EQ(0u, geteuid()) << "the start-up roads need root for their namespace";
  }

  // The refusal window is shown; closing it ends the program with status 0.
  void ExpectRefusalWindow(ProgramRun& run, const char* what) {
    Window w = screen_.Find("DIRoverizo Alert");
    ASSERT_NE(0u, w) << what << ": no alert window; output: " << run.File("stdout");
    screen_.Close(w);
    EXPECT_EQ(0, run.Wait()) << what;
    EXPECT_EQ("", run.File("calls")) << what << ": a root tool was called";
  }

  Screen screen_;
};

}  // namespace

TEST_F(StartupRoads, RootOpensTheWizardWindowAtItsFixedSize) {
  Road road;
  road.asRoot = true;
  road.groups = std::string(kBaseGroups) + "admin:x:1001:alice\n";
  road.tools = {"gksu"};
  ProgramRun run(road);
  ASSERT_TRUE(run.started());
  Window w = screen_.Find("DIRoverizo Setup");
  ASSERT_NE(0u, w) << run.File("stdout");
  int width = 0, height = 0;
  bool viewable = false;
  screen_.Size(w, &width, &height, &viewable);
  EXPECT_EQ(510, width);
  EXPECT_EQ(430, height);
  EXPECT_TRUE(viewable);
  // Closing the window cancels the wizard, and the program ends.
  screen_.Close(w);
  EXPECT_EQ(0, run.Wait());
  EXPECT_EQ("", run.File("calls"));
  // Root grants nothing: it either reaches the display already or could not
  // change its access list.
  EXPECT_EQ(std::string::npos, run.File("log").find("xhost")) << run.File("log");
}

// A second installer started as root while another holds the instance lock:
// the alert says so, closing it ends the program, and the road never ran.
TEST_F(StartupRoads, RootWhileAnotherInstallerRunsShowsTheAlertAndChangesNothing) {
  Road road;
  road.asRoot = true;
  road.groups = kBaseGroups;
  road.lockHeld = true;
  ProgramRun run(road);
  ASSERT_TRUE(run.started());
  Window w = screen_.Find("DIRoverizo Alert");
  ASSERT_NE(0u, w) << run.File("stdout");
  EXPECT_EQ(0u, screen_.Find("DIRoverizo Setup", 200));
  screen_.Close(w);
  EXPECT_EQ(0, run.Wait());
  EXPECT_EQ(std::string::npos, run.File("stdout").find("InstallService ran")) << run.File("stdout");
  EXPECT_NE(std::string::npos,
            run.File("log").find("is held: another installation is running"))
      << run.File("log");
}

#ifndef DV_ROOT_ROAD_ONLY
TEST_F(StartupRoads, AdministratorRelaunchesThroughTheFirstToolPresent) {
  struct Case {
    std::set<std::string> tools;
    std::string used;
    bool kdesuInLibexec;
    const char* lang;      // the user's LANG
    const char* language;  // the --language the copy gets
  } cases[] = {
      {{"gksu", "kdesu", "pkexec"}, "gksu", false, nullptr, "en"},
      {{"kdesu", "pkexec"}, "kdesu", false, "fr_FR.UTF-8", "fr"},
      {{"kdesu", "pkexec"}, "kdesu", true, nullptr, "en"},  // where Debian 12 keeps it
      {{"pkexec"}, "pkexec", false, nullptr, "en"},
      // pkexec clears the environment: the language goes as an argument.
      {{"pkexec"}, "pkexec", false, "de_DE.UTF-8", "de"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kdesuInLibexec ? "kdesu in libexec" : "");
    Road road;
    road.groups = std::string(kBaseGroups) + "admin:x:1001:bob,alice\n";
    road.tools = c.tools;
    road.kdesuInLibexec = c.kdesuInLibexec;
    road.lang = c.lang;
    ProgramRun run(road);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(1, run.Wait()) << c.used << ": " << run.File("stdout");
    const Words args = Lines(run.Await("args." + c.used));
    const std::string program = run.program();
    // The installer's own file and options, nothing else (no key file in
    // this home: none is carried); pkexec hands on the private input. The
    // language goes as --language: pkexec clears the environment.
    const Words asRoot = {program, "--relaunched", "--language", c.language, "--display",
                          xvfb::Display()};
    std::string line;
    for (const std::string& word : asRoot) line += (line.empty() ? "'" : " '") + word + "'";
    Words want;
    if (c.used == "gksu") want = {line};
    if (c.used == "kdesu") want = {"-c", line};
    if (c.used == "pkexec")
      want = {program,     "--relaunched", "--private-input", "--language",
              c.language,  "--display",    xvfb::Display()};
    EXPECT_EQ(want, args) << c.used;
    // The relaunched copy (not root here: the stub gives no rights) must not
    // relaunch again; it shows the refusal window instead.
    Window w = screen_.Find("DIRoverizo Alert");
    ASSERT_NE(0u, w) << c.used << ": " << run.File("copy.out");
    screen_.Close(w);
    EXPECT_EQ("0\n", run.Await("copy.status")) << c.used;
    EXPECT_EQ(c.used + "\n", run.File("calls")) << c.used;
  }
}

TEST_F(StartupRoads, AdministratorWithoutAnyRootToolIsTold) {
  Road road;
  road.groups = std::string(kBaseGroups) + "admin:x:1001:alice\n";
  ProgramRun run(road);
  ASSERT_TRUE(run.started());
  EXPECT_EQ(1, run.Wait());
  EXPECT_EQ("you need to be root\n", run.File("stdout"));
}

TEST_F(StartupRoads, WhoCountsAsAdministrator) {
  struct Case {
    const char* what;
    const char* user;
    std::string groups;
    bool admin;
  } cases[] = {
      {"listed in admin", "alice", "admin:x:1001:bob,alice\nadm:x:4:\n", true},
      {"adm consulted only without admin", "alice", "adm:x:4:syslog,alice\n", true},
      {"admin exists without the user, adm lists the user", "alice",
       "admin:x:1001:bob\nadm:x:4:alice\n", false},
      {"admin only as primary group", "alice",
       "admin:x:" + std::to_string(kUserId) + ":\n", false},
      {"name compared with its case", "alice", "admin:x:1001:Alice,ALICE\n", false},
      {"no USER", nullptr, "admin:x:1001:alice\n", false},
      {"listed in sudo", "alice", "sudo:x:27:bob,alice\n", true},
      {"listed in wheel", "alice", "wheel:x:10:alice\n", true},
      {"sudo and wheel without the user", "alice", "sudo:x:27:bob\nwheel:x:10:\n", false},
      {"none of the groups", "alice", "staff:x:50:alice\n", false},
  };
  for (const Case& c : cases) {
    Road road;
    road.user = c.user;
    road.groups = kBaseGroups + c.groups;
    road.tools = {"pkexec"};
    ProgramRun run(road);
    ASSERT_TRUE(run.started());
    if (c.admin) {
      EXPECT_EQ(1, run.Wait()) << c.what;
      EXPECT_EQ("pkexec\n", run.Await("calls")) << c.what;
      Window w = screen_.Find("DIRoverizo Alert");
      if (w) screen_.Close(w);
      run.Await("copy.status");
    } else {
      ExpectRefusalWindow(run, c.what);
    }
  }
}

TEST_F(StartupRoads, RefusalWindowClosesThroughTheWindowManager) {
  Road road;
  road.groups = kBaseGroups;
  ProgramRun run(road);
  ASSERT_TRUE(run.started());
  Window w = screen_.Find("DIRoverizo Alert");
  ASSERT_NE(0u, w);
  int width = 0, height = 0;
  bool viewable = false;
  screen_.Size(w, &width, &height, &viewable);
  EXPECT_TRUE(viewable);
  EXPECT_GT(width, 200);
  EXPECT_LT(width, 510);
  screen_.Close(w);
  EXPECT_EQ(0, run.Wait());
  EXPECT_EQ("", run.File("stdout"));
}

// On a display that admits the user by name alone (as a Wayland compositor's
// XWayland does), the administrator's copy grants root access for as long
// as the root tool runs, and takes it away on every way the tool ends; an
// entry for root that was there before stays.
TEST_F(StartupRoads, DisplayGrantLastsWhileTheRootToolRuns) {
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nullptr, nobody);
  struct Case {
    const char* what;
    std::set<std::string> tools;
    std::string toolDoes;
    bool rootListedBefore;
    bool copyShows;  // the relaunched copy opens its window
  } cases[] = {
      {"the copy ends", {"pkexec"}, "", false, true},
      {"the password is refused", {"pkexec"}, "exit 126", false, false},
      {"the tool is killed", {"kdesu"}, "kill -KILL $$", false, false},
      {"no root tool", {}, "", false, false},
      {"root was listed before", {"gksu"}, "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedDisplay display;
    ASSERT_TRUE(display.ok());
    ASSERT_TRUE(display.Change("+si:localuser:nobody"));
    if (c.rootListedBefore) {
      ASSERT_TRUE(display.Change("+si:localuser:root"));
    }
    const Words before = display.AccessList();
    auto listsRoot = [&display] {
      const Words list = display.AccessList();
      return std::find(list.begin(), list.end(), "SI:localuser:root") != list.end();
    };
    Road road;
    road.groups = std::string(kBaseGroups) + "sudo:x:27:alice\n";
    road.tools = c.tools;
    road.toolDoes = c.toolDoes;
    road.display = display.name();
    road.uid = nobody->pw_uid;
    ProgramRun run(road);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(1, run.Wait()) << run.File("stdout");
    if (c.copyShows) {
      setenv("XAUTHORITY", display.KeyFile().c_str(), 1);
      ObservedScreen screen(display.name());
      unsetenv("XAUTHORITY");
      ASSERT_TRUE(screen.ok());
      Window w = screen.Find("DIRoverizo Alert");
      ASSERT_NE(0u, w) << run.File("copy.out");
      EXPECT_TRUE(listsRoot()) << "while the copy runs";
      screen.Close(w);
      EXPECT_EQ("0\n", run.Await("copy.status"));
    }
    // The removal follows the tool's end.
    auto end = Clock::now() + std::chrono::seconds(10);
    while (display.AccessList() != before && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(before, display.AccessList());
    EXPECT_EQ(c.rootListedBefore, listsRoot());
  }
}
#endif  // DV_ROOT_ROAD_ONLY
