// The release file as the server hands it out: that it needs nothing from
// the desktop's C library (a fully static program: no dynamic section, no
// program interpreter), that it is a stripped program of its architecture,
// that the server's stamping tool finds its one parameter block in writable
// data and rewrites nothing else, and that a stamped copy started as root in
// a private mount namespace (scripts/sandbox.sh: fresh /root, /etc/init.d,
// /etc/rc?.d, /run) shows its first window on the private Xvfb of this
// program, also in a root filesystem that holds nothing but the file,
// /etc/hosts and the X server's socket, where it also finds its server by
// name through /etc/hosts.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "state/params.h"
#include "tests/gui/xvfb_env.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"

using dvtest::RunProgram;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kFile = DV_RELEASE_FILE;
const std::string kArch = DV_RELEASE_ARCH;
const std::string kStamp = std::string(DV_SOURCE_DIR) + "/server/stamp.py";
const std::string kSandbox = std::string(DV_SOURCE_DIR) + "/scripts/sandbox.sh";
const char kReadelf[] = "/usr/bin/readelf";
const char kPython[] = "/usr/bin/python3";

using dvtest::FileText;

std::string Hex(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", c);
  return buf;
}

// Output of a tool that must succeed.
std::string Tool(const std::vector<std::string>& argv) {
  std::string out;
  const int status = RunProgram(argv, &out);
  EXPECT_EQ(0, status) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << "\n" << out;
  return out;
}

// The section of `readelf -S -W` output that holds file offset `offset`.
struct Section {
  std::string name, type, flags;
};
Section SectionAt(const std::string& sections, unsigned long offset) {
  std::istringstream in(sections);
  for (std::string line; std::getline(in, line);) {
    const auto bracket = line.find(']');
    if (line.find('[') == std::string::npos || bracket == std::string::npos) continue;
    std::istringstream fields(line.substr(bracket + 1));
    Section s;
    std::string address, off, size, entry;
    if (!(fields >> s.name >> s.type >> address >> off >> size >> entry)) continue;
    fields >> s.flags;
    if (s.type == "NOBITS") continue;
    const unsigned long start = std::strtoul(off.c_str(), nullptr, 16);
    const unsigned long length = std::strtoul(size.c_str(), nullptr, 16);
    if (offset >= start && offset < start + length) return s;
  }
  return {};
}

// The parameter block as the program is built: the parameter text at
// offsets 0 and 40 over the filler, the filler to byte 1223, zeros after.
std::string BuiltBlock() {
  const std::string filler = DV_PARAM_FILLER;
  std::string block(kParamBlockSize, '\0');
  for (unsigned i = 0; i < kParamFillerEnd; ++i) block[i] = filler[i % filler.size()];
  const std::string text = DV_DEFAULT_PARAM_TEXT;
  block.replace(0, text.size(), text);
  block.replace(40, text.size(), text);
  return block;
}

// A block stamped with `text`: the text, a zero, then the built background.
std::string StampedBlock(const std::string& text) {
  const std::string filler = DV_PARAM_FILLER;
  std::string block(kParamBlockSize, '\0');
  for (unsigned i = 0; i < kParamFillerEnd; ++i) block[i] = filler[i % filler.size()];
  block.replace(0, text.size(), text);
  block[text.size()] = '\0';
  return block;
}

// First differing offset of two byte strings, described in hex; empty when
// they are equal.
std::string FirstDifference(const std::string& want, const std::string& got, std::size_t base) {
  if (want.size() != got.size())
    return "sizes differ: " + std::to_string(want.size()) + " and " + std::to_string(got.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] != got[i])
      return "offset " + std::to_string(base + i) + ": want " +
             Hex(static_cast<unsigned char>(want[i])) + ", got " +
             Hex(static_cast<unsigned char>(got[i]));
  }
  return "";
}

using TempDir = dvtest::TempFolder;

int StampCopy(const std::string& out, const std::string& url, const std::string& owner) {
  return RunProgram({kPython, kStamp, kFile, out, "--url", url, "--owner", owner}, nullptr);
}

TEST(ReleaseFile, IsFullyStatic) {
  // No dynamic section: no NEEDED entries, no search path, no symbol
  // versions of the desktop's C library.
  const std::string dynamic = Tool({kReadelf, "-d", "-W", kFile});
  EXPECT_NE(std::string::npos, dynamic.find("There is no dynamic section in this file")) << dynamic;
  const std::string program = Tool({kReadelf, "-l", "-W", kFile});
  EXPECT_EQ(std::string::npos, program.find("INTERP")) << program;
  EXPECT_EQ(std::string::npos, program.find("DYNAMIC")) << program;
  EXPECT_NE(std::string::npos, Tool({kReadelf, "-h", kFile}).find("EXEC (Executable file)"));
}

TEST(ReleaseFile, IsAStrippedProgramOfItsArchitecture) {
  struct Arch {
    const char* name;
    const char* elfClass;
    const char* machine;
  } const arches[] = {
      {"i386", "ELF32", "Intel 80386"},
      {"x86_64", "ELF64", "Advanced Micro Devices X86-64"},
  };
  const Arch* arch = nullptr;
  for (const Arch& a : arches)
    if (kArch == a.name) arch = &a;
  ASSERT_NE(nullptr, arch) << "unknown architecture " << kArch;

  const std::string header = Tool({kReadelf, "-h", kFile});
  EXPECT_NE(std::string::npos, header.find(arch->elfClass)) << header;
  EXPECT_NE(std::string::npos, header.find(arch->machine)) << header;
  const std::string sections = Tool({kReadelf, "-S", "-W", kFile});
  EXPECT_EQ(std::string::npos, sections.find(" .symtab ")) << "not stripped:\n" << sections;
  EXPECT_EQ(std::string::npos, sections.find(" .debug_")) << "not stripped:\n" << sections;
}

TEST(ReleaseFile, StampingRewritesOnlyTheParameterBlock) {
  const std::string original = FileText(kFile);
  ASSERT_GT(original.size(), std::size_t{kParamBlockSize});
  const std::string built = BuiltBlock();
  // The block as built stands once in the file, whole, in writable data.
  const std::size_t pos = original.find(built);
  ASSERT_NE(std::string::npos, pos) << "no parameter block as built in " << kFile;
  EXPECT_EQ(std::string::npos, original.find(built.substr(0, kParamFillerEnd), pos + 1))
      << "a second copy of the block";
  const Section section = SectionAt(Tool({kReadelf, "-S", "-W", kFile}), pos);
  EXPECT_EQ(".data", section.name);
  EXPECT_EQ("PROGBITS", section.type);
  EXPECT_NE(std::string::npos, section.flags.find('W')) << "flags " << section.flags;

  // The stamping tool sees the built text.
  std::string shown;
  ASSERT_EQ(0, RunProgram({kPython, kStamp, kFile, "--show"}, &shown));
  EXPECT_EQ(built.substr(0, kParamFillerEnd) + "\n", shown);

  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string copy = dir.path() + "/setup";
  ASSERT_EQ(0, StampCopy(copy, "http://127.0.0.1:8123/main/", "4711"));
  shown.clear();
  ASSERT_EQ(0, RunProgram({kPython, kStamp, copy, "--show"}, &shown));
  EXPECT_EQ("url(http://127.0.0.1:8123/main/)own(4711)\n", shown);

  // Every byte outside the block is the release file's own; the block holds
  // the text, its zero and the built background.
  const std::string stamped = FileText(copy);
  ASSERT_EQ(original.size(), stamped.size());
  EXPECT_EQ("", FirstDifference(original.substr(0, pos), stamped.substr(0, pos), 0));
  EXPECT_EQ("", FirstDifference(original.substr(pos + kParamBlockSize),
                                stamped.substr(pos + kParamBlockSize), pos + kParamBlockSize));
  EXPECT_EQ("", FirstDifference(StampedBlock("url(http://127.0.0.1:8123/main/)own(4711)"),
                                stamped.substr(pos, kParamBlockSize), pos));
  struct stat st;
  ASSERT_EQ(0, stat(copy.c_str(), &st));
  EXPECT_EQ(0111u, st.st_mode & 0111u) << "the stamped copy is not executable";
}

// A TCP listener on loopback that the stamped URL names: the first window
// must come up without any connection to the server.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  bool Connected() {
    const int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return false;
    close(c);
    return true;
  }
  // True when a client connects within `ms` (the connection is closed).
  bool AwaitConnection(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
      if (Connected()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    } while (Clock::now() < end);
    return false;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The road of a run as root on this machine's filesystem: $1 the program,
// $2 the folder that receives the install log.
const char kRootScript[] =
    "cd /\n"
    // The log folder /root/KVO/KVO is made by the program one level at a
    // time; /root/KVO is made here so that the start of the road is logged.
    "mkdir -p /root/KVO\n"
    "\"$1\"\n"
    "rc=$?\n"
    "cp /root/KVO/KVO/diroverizo_installer.log \"$2/log\" 2>/dev/null\n"
    "exit $rc\n";

// One run of `script` inside scripts/sandbox.sh with the arguments `program`
// and `dir`. Output (and the install log where the script copies it) lands
// in `dir`. A run that has not ended when the object goes is killed: killing
// the sandbox's unshare ends everything inside it.
class SandboxRun {
 public:
  SandboxRun(const std::string& script, const std::string& program, const std::string& dir)
      : dir_(dir),
        run_({"/bin/bash", kSandbox, "--", "/usr/bin/env", "-i",
              "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "DISPLAY=" + xvfb::Display(), "HOME=/root",
              "USER=root", "/bin/sh", "-c", script, "release-run", program, dir},
             dir + "/output") {}
  bool started() const { return run_.started(); }

  // Exit status, or -1 when the run did not end within `ms`.
  int Wait(int ms) { return run_.Wait(ms); }
  std::string Output() const { return FileText(dir_ + "/output"); }
  std::string Log() const { return FileText(dir_ + "/log"); }

 private:
  std::string dir_;
  dvtest::BackgroundProgram run_;
};

// The visible top-level windows named exactly `title` (xdotool's ids).
std::vector<unsigned long> WindowsNamed(const std::string& title) {
  std::string out;
  RunProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &out);
  std::vector<unsigned long> ids;
  std::istringstream in(out);
  for (unsigned long id; in >> id;) ids.push_back(id);
  return ids;
}

unsigned long AwaitWindow(const std::string& title, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  do {
    const auto ids = WindowsNamed(title);
    if (!ids.empty()) return ids.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < end);
  return 0;
}

// What a window manager sends when the user closes the window.
void CloseWindow(unsigned long id) {
  Display* dpy = XOpenDisplay(xvfb::Display().c_str());
  ASSERT_NE(nullptr, dpy);
  XEvent ev;
  std::memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<Window>(id);
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, static_cast<Window>(id), False, NoEventMask, &ev);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

// The first window of a stamped copy: with the loopback listener's URL the
// wizard, with a URL without a host the connection-node alert.
struct FirstWindow {
  const char* what;
  std::string url;      // "" : the loopback listener's URL
  const char* title;    // the window that must appear
  const char* other;    // the window that must not
  const char* logLine;  // a line of the install log
};
const FirstWindow kFirstWindows[] = {
    {"loopback server", "", "DIRoverizo Setup", "DIRoverizo Alert", "Wizard starts with page"},
    {"URL without a host", "http:///", "DIRoverizo Alert", "DIRoverizo Setup",
     "No server address in the parameter block"},
};

std::string UrlOf(const FirstWindow& c, const Listener& server) {
  return c.url.empty() ? "http://127.0.0.1:" + std::to_string(server.port()) + "/" : c.url;
}

// The window `c.title` appears, viewable, and no `c.other`; closing it ends
// the run with status 0.
void ExpectWindowThatCloses(const FirstWindow& c, SandboxRun& run) {
  const unsigned long window = AwaitWindow(c.title, 30000);
  ASSERT_NE(0u, window) << "no window \"" << c.title << "\"; output:\n" << run.Output();
  std::string info;
  ASSERT_EQ(0, RunProgram({"/usr/bin/xwininfo", "-id", std::to_string(window)}, &info));
  EXPECT_NE(std::string::npos, info.find(std::string("\"") + c.title + "\"")) << info;
  EXPECT_NE(std::string::npos, info.find("Map State: IsViewable")) << info;
  EXPECT_TRUE(WindowsNamed(c.other).empty()) << "a window \"" << c.other << "\" as well";

  CloseWindow(window);
  EXPECT_EQ(0, run.Wait(20000)) << run.Output();
}

// A case's temporary folder exists and root in the sandbox may enter it.
bool OpenToTheSandbox(const TempDir& dir) {
  return !dir.path().empty() && chmod(dir.path().c_str(), 0755) == 0;
}

// What every case run in the sandbox starts from: the loopback listener and
// a temporary folder.
struct SandboxCase {
  Listener server;
  TempDir dir;
  // The listener has its port, and the folder is open to the sandbox.
  ::testing::AssertionResult Ready() const {
    if (server.port() == 0) return ::testing::AssertionFailure() << "the listener has no port";
    if (!OpenToTheSandbox(dir))
      return ::testing::AssertionFailure() << "the folder is not open to the sandbox";
    return ::testing::AssertionSuccess();
  }
};

// Puts the foreign library (a module that ends any process loading it with
// status 99) into root's /lib under the given name.
::testing::AssertionResult PlaceForeignLibrary(const std::string& root, const std::string& name) {
  if (RunProgram({"/bin/mkdir", "-p", root + "/lib"}, nullptr) != 0)
    return ::testing::AssertionFailure() << "mkdir " << root << "/lib failed";
  if (RunProgram({"/bin/cp", DV_FOREIGN_LIBRARY, root + "/lib/" + name}, nullptr) != 0)
    return ::testing::AssertionFailure() << "copying the foreign library as " << name << " failed";
  return ::testing::AssertionSuccess();
}

// Runs body(c, server, dir) for every first window c, each with a fresh
// sandbox case; the X server must be up.
template <typename Body>
void ForEachFirstWindow(Body body) {
  ASSERT_FALSE(xvfb::Display().empty());
  for (const FirstWindow& c : kFirstWindows) {
    SCOPED_TRACE(c.what);
    SandboxCase k;
    ASSERT_TRUE(k.Ready());
    body(c, k.server, k.dir);
  }
}

TEST(ReleaseFile, StampedCopyShowsItsFirstWindowAsRoot) {
  ForEachFirstWindow([](const FirstWindow& c, Listener& server, const TempDir& dir) {
    const std::string copy = dir.path() + "/diroverizo-setup";
    ASSERT_EQ(0, StampCopy(copy, UrlOf(c, server), "4711"));

    SandboxRun run(kRootScript, copy, dir.path());
    ASSERT_TRUE(run.started());
    // Closing the window ends the program, which reaches the end of its road.
    ExpectWindowThatCloses(c, run);
    EXPECT_NE(std::string::npos, run.Log().find(c.logLine)) << "install log:\n" << run.Log();
    // The static file's fontconfig reads the machine's /etc/fonts and finds
    // DejaVu Sans (scripts/install-deps.sh): the text is antialiased.
    EXPECT_NE(std::string::npos, run.Log().find("Text font: DejaVu Sans 7.5 pt at 96 dpi, antialiased"))
        << "install log:\n" << run.Log();
    EXPECT_FALSE(server.Connected()) << "the server was contacted before the first page";
  });
}

// A root filesystem that holds nothing but the stamped file, /etc/hosts and
// the X server's socket (and, as a trap, a libXcursor.so.1 that ends any
// process loading it with status 99: the static file must never load a
// shared library), entered with chroot inside the sandbox: $1 the root
// folder. The socket is bound over an empty file at its usual place; the
// file runs with the root folder as "/".
std::string MinimalRootScript() {
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(xvfb::DisplayNumber());
  return "mount --bind " + socket + " \"$1" + socket + "\" || exit 125\n"
         "exec /usr/sbin/chroot \"$1\" /diroverizo-setup\n";
}

// What makes the installer find an init system in a minimal root (it
// refuses to install without one, before any page or request): systemd's
// run folder and an executable file named systemctl, never run there.
bool PlaceInitSystemMarks(const std::string& root) {
  if (RunProgram({"/bin/mkdir", "-p", root + "/run/systemd/system", root + "/usr/bin"}, nullptr) != 0)
    return false;
  std::ofstream(root + "/usr/bin/systemctl") << "#!/bin/false\n";
  return chmod((root + "/usr/bin/systemctl").c_str(), 0755) == 0;
}

// Every file and folder below `root`, as "/path" lines in sorted order.
std::string Listing(const std::string& root) {
  std::string out;
  RunProgram({"/bin/sh", "-c", "cd \"$1\" && find . -mindepth 1 | sed 's/^\\.//' | sort", "list", root},
             &out);
  return out;
}

TEST(ReleaseFile, StampedCopyRunsInAMinimalRoot) {
  ForEachFirstWindow([](const FirstWindow& c, Listener& server, const TempDir& dir) {
    const std::string root = dir.path() + "/root";
    const std::string socketDir = root + "/tmp/.X11-unix";
    const std::string socket = socketDir + "/X" + std::to_string(xvfb::DisplayNumber());
    ASSERT_EQ(0, RunProgram({"/bin/mkdir", "-p", root + "/etc", socketDir}, nullptr));
    {
      std::ofstream hosts(root + "/etc/hosts");
      hosts << "127.0.0.1\tlocalhost\n";
      std::ofstream placeholder(socket);
    }
    ASSERT_EQ(0, StampCopy(root + "/diroverizo-setup", UrlOf(c, server), "4711"));
    ASSERT_TRUE(PlaceForeignLibrary(root, "libXcursor.so.1"));
    ASSERT_TRUE(PlaceInitSystemMarks(root));
    ASSERT_EQ("/diroverizo-setup\n/etc\n/etc/hosts\n/lib\n/lib/libXcursor.so.1\n/run\n"
              "/run/systemd\n/run/systemd/system\n/tmp\n"
              "/tmp/.X11-unix\n/tmp/.X11-unix/X" +
                  std::to_string(xvfb::DisplayNumber()) + "\n/usr\n/usr/bin\n/usr/bin/systemctl\n",
              Listing(root));

    SandboxRun run(MinimalRootScript(), root, dir.path());
    ASSERT_TRUE(run.started());
    ExpectWindowThatCloses(c, run);
    EXPECT_FALSE(server.Connected()) << "the server was contacted before the first page";
  });
}

// The file finds its server by name through /etc/hosts, with the C
// library's built-in services only, whatever the desktop's /etc/nsswitch.conf
// names: the unattended mode, in a root that holds the file, /etc/hosts, an
// nsswitch.conf naming services that are absent (resolve, myhostname) and one
// of another C library (mdns4_minimal: a module that ends any process loading
// it with status 99), and a password file, logs in at
// http://dv-server.test:PORT/ and must reach the loopback listener, which
// closes each connection at once; without the name in /etc/hosts it must not.
TEST(ReleaseFile, FindsItsServerThroughEtcHostsInAMinimalRoot) {
  struct Case {
    const char* what;
    const char* hosts;
    bool connects;
  } const cases[] = {
      {"name in /etc/hosts", "127.0.0.1\tlocalhost\n127.0.0.1\tdv-server.test\n", true},
      {"name not in /etc/hosts", "127.0.0.1\tlocalhost\n", false},
  };
  const std::string script =
      "exec /usr/sbin/chroot \"$1\" /diroverizo-setup --unattended --accept-license "
      "--user someone --password-file /password --computer desk\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SandboxCase k;
    ASSERT_TRUE(k.Ready());
    const std::string root = k.dir.path() + "/root";
    ASSERT_EQ(0, RunProgram({"/bin/mkdir", "-p", root + "/etc"}, nullptr));
    {
      std::ofstream(root + "/etc/hosts") << c.hosts;
      std::ofstream(root + "/etc/nsswitch.conf")
          << "passwd: sss systemd files\ngroup: sss systemd files\n"
             "hosts: mdns4_minimal [NOTFOUND=return] resolve [!UNAVAIL=return] files myhostname "
             "dns\n";
      std::ofstream(root + "/password") << "secret\n";
    }
    chmod((root + "/password").c_str(), 0600);
    ASSERT_TRUE(PlaceForeignLibrary(root, "libnss_mdns4_minimal.so.2"));
    ASSERT_TRUE(PlaceInitSystemMarks(root));
    const std::string url = "http://dv-server.test:" + std::to_string(k.server.port()) + "/";
    ASSERT_EQ(0, StampCopy(root + "/diroverizo-setup", url, "4711"));

    SandboxRun run(script, root, k.dir.path());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(c.connects, k.server.AwaitConnection(c.connects ? 30000 : 3000)) << run.Output();
    // The login fails either way (every later connection is closed at once
    // too); the program ends on its own.
    int status = -1;
    for (const auto end = Clock::now() + std::chrono::seconds(60);
         status == -1 && Clock::now() < end;) {
      k.server.Connected();
      status = run.Wait(100);
    }
    EXPECT_NE(-1, status) << "still running; output:\n" << run.Output();
    EXPECT_NE(0, status) << run.Output();
    EXPECT_NE(99, status) << "the foreign name-service module was loaded";
    EXPECT_NE(std::string::npos, run.Output().find("Logging in as someone")) << run.Output();
  }
}

}  // namespace
