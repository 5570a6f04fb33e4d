// The display grant against a real X server with access control
// (GuardedDisplay): what the user's copy finds out about root's access,
// whether it grants, and that the removal takes away its own entry alone.
// The user's side runs in a child process with the uid of "nobody", which
// the X server knows by name (si:localuser:nobody).
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/display_grant.h"
#include "tests/installer/guarded_display.h"

namespace {

using Words = std::vector<std::string>;

const char kRootEntry[] = "SI:localuser:root";
const char kUserEntry[] = "SI:localuser:nobody";

unsigned UserId() {
  const passwd* pw = getpwnam("nobody");
  return pw ? pw->pw_uid : 65534u;
}

// Runs `step` in a child as the user, with DISPLAY `display` and XAUTHORITY
// `keyFile` (unset when empty, HOME then names a folder without one); the
// child's exit status is what `step` returns (0-99).
int AsUser(const std::string& display, const std::string& keyFile,
           const std::function<int()>& step) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const unsigned uid = UserId();
    if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
        setresuid(uid, uid, uid) != 0)
      _exit(100);
    clearenv();
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("HOME", "/nonexistent", 1);
    setenv("DISPLAY", display.c_str(), 1);
    if (!keyFile.empty()) setenv("XAUTHORITY", keyFile.c_str(), 1);
    _exit(step());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Has(const Words& list, const std::string& entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

}  // namespace

// Each desktop's situation: what the user's copy concludes and whether it
// adds the grant; an added grant lets root in, and its removal takes away
// exactly the entry it added.
TEST(DisplayGrant, GrantsOnlyWhenRootWouldBeRefusedAndRemovesOnlyItsOwnEntry) {
  struct Case {
    const char* what;
    Words before;     // xhost words applied with the key first
    bool userHasKey;  // the user's XAUTHORITY holds the display's key
    RootDisplayAccess want;
  } cases[] = {
      {"XWayland of weston or sway: the user by name, no key", {"+si:localuser:nobody"}, false,
       RootDisplayAccess::kRefused},
      {"an X session: the user by name and by key", {"+si:localuser:nobody"}, true,
       RootDisplayAccess::kRefused},
      {"XWayland of GNOME: the key alone", {}, true, RootDisplayAccess::kAdmitted},
      {"root listed already", {"+si:localuser:nobody", "+si:localuser:root"}, false,
       RootDisplayAccess::kAdmitted},
      {"every local client admitted", {"+local:"}, false, RootDisplayAccess::kAdmitted},
      {"access control off", {"+"}, false, RootDisplayAccess::kAdmitted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedDisplay display;
    ASSERT_TRUE(display.ok());
    for (const std::string& word : c.before) ASSERT_TRUE(display.Change(word)) << word;
    const Words listBefore = display.AccessList();
    const std::string key = c.userHasKey ? display.KeyFile() : "";
    const bool rootBefore = display.Connects(0, display.EmptyKeyFile());
    EXPECT_EQ(c.want == RootDisplayAccess::kAdmitted && !c.userHasKey, rootBefore);

    EXPECT_EQ(static_cast<int>(c.want), AsUser(display.name(), key, [] {
                return static_cast<int>(ProbeRootDisplayAccess().access);
              }));
    const int granted = AsUser(display.name(), key, [] { return GrantDisplayIfNeeded() ? 1 : 0; });
    const bool needed = c.want == RootDisplayAccess::kRefused;
    EXPECT_EQ(needed ? 1 : 0, granted);
    if (needed) {
      EXPECT_TRUE(Has(display.AccessList(), kRootEntry));
      EXPECT_TRUE(display.Connects(0, display.EmptyKeyFile())) << "root, granted, without a key";
      EXPECT_EQ(0, AsUser(display.name(), key, [] {
                  RemoveDisplayGrant();
                  return 0;
                }));
      EXPECT_FALSE(display.Connects(0, display.EmptyKeyFile())) << "root after the removal";
    }
    // Whatever happened, the list ends as it began.
    EXPECT_EQ(listBefore, display.AccessList());
    if (Has(c.before, "+si:localuser:nobody")) {
      EXPECT_TRUE(Has(display.AccessList(), kUserEntry));
    }
  }
}

TEST(DisplayGrant, NothingToGrantWithoutADisplay) {
  GuardedDisplay display;
  ASSERT_TRUE(display.ok());
  // A display nobody serves, and one that refuses the user too.
  for (const std::string& name : {std::string(":4097"), display.name()}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(static_cast<int>(RootDisplayAccess::kNoDisplay), AsUser(name, "", [] {
                return static_cast<int>(ProbeRootDisplayAccess().access);
              }));
    EXPECT_EQ(0, AsUser(name, "", [] { return GrantDisplayIfNeeded() ? 1 : 0; }));
  }
  EXPECT_TRUE(display.AccessList().empty());
}
