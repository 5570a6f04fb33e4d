// Machine facts and file helpers.
#include "util/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "tests/support/files.h"
#include "tests/util/hex.h"
#include "util/strings.h"

namespace {

// Builds one interface entry for ChooseMacAddress; the bytes fill address from index 0 in order,
// and every caller here passes six.
NetInterfaceInfo If(const char* name, bool loopback, bool hasAddress,
                    std::initializer_list<unsigned char> bytes) {
  NetInterfaceInfo i;
  i.name = name;
  i.loopback = loopback;
  i.hasAddress = hasAddress;
  size_t k = 0;
  for (unsigned char b : bytes) i.address[k++] = b;
  return i;
}

// Converts with xA2W for the wide-path functions; xA2W gives null for an empty text, which becomes
// an empty u16string here.
std::u16string Wide(const std::string& s) {
  char16_t* w = nullptr;
  xA2W(s.c_str(), &w);
  std::u16string out = w != nullptr ? std::u16string(w) : std::u16string();
  xclrstrW(&w);
  return out;
}

// Whole files and a private temporary folder (tests/support/files.h).
using dvtest::FileText;
using dvtest::TempFolder;
using dvtest::WriteFile;

}  // namespace

TEST(GetOSCode, Is200) { EXPECT_EQ(GetOSCode(), 200); }

// Each of the six bytes takes two lower-case hex digits and a colon: 6 × 3 = 18 characters plus
// the terminator fill the 19 bytes of kMacTextSize exactly, so out[kMacTextSize] must keep its
// 'Z'.
TEST(FormatMacAddress, LowerCaseTwoDigitsAndColonAfterEveryByte) {
  struct Case {
    unsigned char bytes[6];
    const char* want;
  } cases[] = {
      {{0x00, 0x0a, 0xff, 0x10, 0x01, 0xab}, "00:0a:ff:10:01:ab:"},
      {{0, 0, 0, 0, 0, 0}, "00:00:00:00:00:00:"},
      {{0xDE, 0xAD, 0xBE, 0xEF, 0x7F, 0x80}, "de:ad:be:ef:7f:80:"},
  };
  for (const Case& c : cases) {
    char out[kMacTextSize + 4];
    memset(out, 'Z', sizeof out);
    FormatMacAddress(c.bytes, out);
    EXPECT_EQ(std::string(out), c.want);
    EXPECT_EQ(out[kMacTextSize], 'Z') << "wrote past the 19 bytes";
  }
}

// The cases pin down this rule: an eth0 entry with hasAddress set wins wherever it is listed.
// Otherwise the first non-loopback entry whose address was read and is not all zeros wins. If none
// qualifies, the result is six zero bytes.
TEST(ChooseMacAddress, PrefersEth0ThenFirstRealInterfaceThenZeros) {
  const auto lo = If("lo", true, true, {0, 0, 0, 0, 0, 0});
  const auto loOdd = If("lo", true, true, {1, 2, 3, 4, 5, 6});  // loopback never counts
  const auto eth0 = If("eth0", false, true, {0x02, 0xfc, 0, 0, 0, 1});
  const auto eth0Unread = If("eth0", false, false, {0, 0, 0, 0, 0, 0});
  const auto enp = If("enp3s0", false, true, {0x52, 0x54, 0, 0x12, 0x34, 0x56});
  const auto wlan = If("wlan0", false, true, {0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5});
  const auto tun = If("tun0", false, true, {0, 0, 0, 0, 0, 0});
  const auto unread = If("ib0", false, false, {9, 9, 9, 9, 9, 9});
  struct Case {
    const char* what;
    std::vector<NetInterfaceInfo> list;
    unsigned char want[6];
  } cases[] = {
      {"eth0 wins even when listed last", {lo, enp, eth0}, {0x02, 0xfc, 0, 0, 0, 1}},
      {"no eth0: first real interface", {lo, tun, enp, wlan}, {0x52, 0x54, 0, 0x12, 0x34, 0x56}},
      {"eth0 unreadable: fall back", {eth0Unread, wlan}, {0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}},
      {"unreadable address skipped", {unread, wlan}, {0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}},
      {"loopback only", {loOdd}, {0, 0, 0, 0, 0, 0}},
      {"only zero addresses", {lo, tun}, {0, 0, 0, 0, 0, 0}},
      {"no interfaces", {}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    unsigned char out[6];
    // Filling with 0xEE makes the all-zero results prove that ChooseMacAddress writes the zeros
    // rather than leaving out alone.
    memset(out, 0xEE, sizeof out);
    ChooseMacAddress(c.list, out);
    EXPECT_EQ(0, memcmp(out, c.want, 6)) << c.what << ": " << Hex(out, 6) << " vs " << Hex(c.want, 6);
  }
}

// The regex demands six two-digit groups, each ending in a colon, the same 18-character form
// FormatMacAddress gives. GetMacAddress returns 1 in each call here, even for a null buffer.
TEST(GetMacAddress, FormatOnThisMachine) {
  char out[kMacTextSize + 4];
  memset(out, 'Z', sizeof out);
  EXPECT_EQ(GetMacAddress(out), 1);
  EXPECT_EQ(out[kMacTextSize], 'Z');
  std::string mac(out);
  EXPECT_TRUE(std::regex_match(mac, std::regex("([0-9a-f]{2}:){6}"))) << mac;

  // The sysfs address file holds a 17-character text such as "02:fc:00:00:00:01", so the reported
  // text must be those characters plus a trailing colon.
  std::string sysEth0 = FileText("/sys/class/net/eth0/address");
  if (geteuid() != 0) {
    EXPECT_EQ(mac, "00:00:00:00:00:00:") << "without root the packet socket cannot be opened";
  } else if (sysEth0.size() >= 17) {
    // With "eth0" present its address must be the one reported.
    EXPECT_EQ(mac, sysEth0.substr(0, 17) + ":");
  }
  EXPECT_EQ(GetMacAddress(nullptr), 1);
}

// expected gets one byte less than its size, so it stays terminated even when the host name fills
// it. With size 3, GetHostName keeps two characters and a terminator and leaves small[3]
// untouched; it returns 0 in each call here.
TEST(GetHostName, CopiesTheHostName) {
  char expected[256] = {0};
  ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
  char out[kHostNameSize];
  memset(out, 'Z', sizeof out);
  EXPECT_EQ(GetHostName(out), 0);
  EXPECT_STREQ(out, expected);

  char small[4];
  memset(small, 'Z', sizeof small);
  EXPECT_EQ(GetHostName(small, 3), 0);
  EXPECT_EQ(std::string(small, 3), std::string(expected).substr(0, 2) + '\0');
  EXPECT_EQ(small[3], 'Z');
  EXPECT_EQ(GetHostName(nullptr), 0);
}

// A dangling link counts as existing, so the check does not follow links; folders count too, and
// narrow and wide paths must agree. The empty wide path and both null pointers give false.
TEST(ExistFile, NarrowAndWidePathsIncludingDanglingLink) {
  TempFolder dir;
  ASSERT_FALSE(dir.path().empty());
  WriteFile(dir.Path("file"), "12345");
  ASSERT_EQ(symlink((dir.Path("nowhere")).c_str(), (dir.Path("dangling")).c_str()), 0);
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {dir.Path("file"), true}, {dir.Path("dangling"), true}, {dir.Path("missing"), false}, {dir.path(), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExistFile(c.path.c_str()), c.want) << c.path;
    EXPECT_EQ(ExistFile(Wide(c.path).c_str()), c.want) << c.path;
  }
  EXPECT_FALSE(ExistFile(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(ExistFile(static_cast<const char16_t*>(nullptr)));
  EXPECT_FALSE(ExistFile(u""));
}

// Unlike ExistFile, this check follows links: the link to a file opens, the dangling one does not.
// "file/below" fails because a regular file cannot hold entries.
TEST(CanOpenForReading, FilesFoldersAndFifosButNoDanglingLink) {
  TempFolder dir;
  ASSERT_FALSE(dir.path().empty());
  WriteFile(dir.Path("file"), "12345");
  ASSERT_EQ(symlink((dir.Path("file")).c_str(), (dir.Path("link")).c_str()), 0);
  ASSERT_EQ(symlink((dir.Path("nowhere")).c_str(), (dir.Path("dangling")).c_str()), 0);
  ASSERT_EQ(mkfifo((dir.Path("fifo")).c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {dir.Path("file"), true},      {dir.Path("link"), true},
      {dir.path(), true},            {dir.Path("fifo"), true},  // no writer: must not block
      {dir.Path("dangling"), false}, {dir.Path("missing"), false},
      {dir.Path("file/below"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(CanOpenForReading(c.path.c_str()), c.want) << c.path;
  EXPECT_FALSE(CanOpenForReading(nullptr));
  EXPECT_FALSE(CanOpenForReading(""));
}

// For a link the size is that of the link itself, which is the length of the path it stores, not
// of the file it points to. A missing path or null gives 0.
TEST(GetFileSize, LstatSizeOrZero) {
  TempFolder dir;
  WriteFile(dir.Path("file"), "12345");
  WriteFile(dir.Path("empty"), "");
  std::string target = dir.Path("file");
  ASSERT_EQ(symlink(target.c_str(), (dir.Path("link")).c_str()), 0);
  struct Case {
    std::string path;
    int want;
  } cases[] = {
      {dir.Path("file"), 5},
      {dir.Path("empty"), 0},
      {dir.Path("missing"), 0},
      {dir.Path("link"), static_cast<int>(target.size())},  // the link itself, not its target
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileSize(c.path.c_str()), c.want) << c.path;
    EXPECT_EQ(FileSizeOfWidePath(Wide(c.path).c_str()), c.want) << c.path;
  }
  EXPECT_EQ(GetFileSize(nullptr), 0);
  EXPECT_EQ(FileSizeOfWidePath(nullptr), 0);
}

// umask is set to 022 so that the new file's mode can be checked as 0644, and it is restored at
// the end. The descriptor must be close-on-exec.
TEST(WinWPathMakeRef, CreatesAppendsAndTruncates) {
  TempFolder dir;
  std::string path = dir.Path("log");
  mode_t old = umask(022);
  int fd = -7;
  ASSERT_TRUE(WinWPathMakeRef(Wide(path).c_str(), &fd, false));
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(write(fd, "one", 3), 3);
  close(fd);

  // Reopened without truncation: writes land at the end even after a seek.
  ASSERT_TRUE(WinWPathMakeRef(Wide(path).c_str(), &fd, false));
  // The seek to the start is overridden by append mode, so "two" lands after "one".
  lseek(fd, 0, SEEK_SET);
  ASSERT_EQ(write(fd, "two", 3), 3);
  char head[3];
  lseek(fd, 0, SEEK_SET);
  ASSERT_EQ(read(fd, head, 3), 3);  // opened for reading too
  close(fd);
  EXPECT_EQ(FileText(path), "onetwo");

  // With truncate set, the old "onetwo" is emptied, leaving "3".
  ASSERT_TRUE(WinWPathMakeRef(Wide(path).c_str(), &fd, true));
  ASSERT_EQ(write(fd, "3", 1), 1);
  close(fd);
  EXPECT_EQ(FileText(path), "3");

  // Truncation also creates a missing file.
  ASSERT_TRUE(WinWPathMakeRef(Wide(dir.Path("fresh")).c_str(), &fd, true));
  close(fd);
  EXPECT_TRUE(ExistFile((dir.Path("fresh")).c_str()));
  umask(old);
}

// Every failure sets fd to -1 instead of leaving the caller's 99. With a null descriptor pointer
// the call fails and no file is created.
TEST(WinWPathMakeRef, FailuresLeaveMinusOne) {
  TempFolder dir;
  ASSERT_EQ(symlink((dir.Path("nowhere")).c_str(), (dir.Path("dangling")).c_str()), 0);
  struct Case {
    std::string path;
    bool truncate;
  } cases[] = {
      {dir.Path("no/such/folder"), false},
      {dir.Path("no/such/folder"), true},
      {dir.Path("dangling"), false},  // exists for lstat, so it is not created
  };
  for (const Case& c : cases) {
    int fd = 99;
    EXPECT_FALSE(WinWPathMakeRef(Wide(c.path).c_str(), &fd, c.truncate)) << c.path;
    EXPECT_EQ(fd, -1) << c.path;
  }
  int fd = 99;
  EXPECT_FALSE(WinWPathMakeRef(nullptr, &fd, false));
  EXPECT_EQ(fd, -1);
  EXPECT_FALSE(WinWPathMakeRef(Wide(dir.Path("x")).c_str(), nullptr, false));
  EXPECT_FALSE(ExistFile((dir.Path("x")).c_str()));
}

// umask 0 lets the mode come out exactly as asked, 0755. wmkdir makes one level only, so "b/c"
// fails while "b" is missing. Calls on an existing folder or with a null path are tolerated.
TEST(wmkdir, CreatesOneLevelWithMode) {
  TempFolder dir;
  mode_t old = umask(0);
  wmkdir(Wide(dir.Path("a")).c_str(), 0755);
  struct stat st;
  ASSERT_EQ(stat((dir.Path("a")).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  wmkdir(Wide(dir.Path("a")).c_str(), 0755);  // exists already: ignored
  wmkdir(Wide(dir.Path("b/c")).c_str(), 0755);
  EXPECT_FALSE(ExistFile((dir.Path("b")).c_str()));
  wmkdir(nullptr, 0755);
  umask(old);
}
