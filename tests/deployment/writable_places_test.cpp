// The places an installation writes and their writability, inside the
// sandbox: read-only mounts made there, a folder that does not exist yet
// judged by the one above it, reached through a link.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/writable_places.h"
#include "state/installation_record.h"
#include "tests/deployment/sandbox.h"

using namespace deploytest;

TEST(PlacesWrittenBy, NamesTheInstallationFolderAndTheInitSystemsFolders) {
  DV_IN_DEPLOY_SANDBOX(false);
  using Places = std::vector<std::string>;
  EXPECT_EQ((Places{"/root/KVO", "/etc/systemd/system"}),
            PlacesWrittenBy(InitSystem::kSystemd, "/root/KVO"));
  const Places openrc = PlacesWrittenBy(InitSystem::kOpenRc, "/root/KVO");
  ASSERT_GE(openrc.size(), 2u);
  EXPECT_EQ((Places{"/root/KVO", "/etc/init.d"}), Places(openrc.begin(), openrc.begin() + 2));
  const Places sysv = PlacesWrittenBy(InitSystem::kUpdateRcD, "/root/KVO");
  ASSERT_GE(sysv.size(), 2u);
  EXPECT_EQ("/etc/init.d", sysv[1]);
  for (size_t i = 2; i < sysv.size(); ++i) EXPECT_EQ(0u, sysv[i].find("/etc/rc")) << sysv[i];
  EXPECT_TRUE(PlacesWrittenBy(InitSystem::kNone, "/root/KVO").empty());
}

TEST(CheckPlace, AsksTheFileSystemAndFollowsLinksToTheFolderAbove) {
  DV_IN_DEPLOY_SANDBOX(false);
  ASSERT_EQ(0, Shell("mkdir -p /root/var/roothome && ln -s var/roothome /root/home"));
  // Not there yet: judged by the folder it will be made in, links resolved.
  PlaceCheck check = CheckPlace("/root/home/KVO");
  EXPECT_EQ(PlaceAccess::kWritable, check.access) << check.reason;
  EXPECT_EQ("/root/var/roothome", check.judged);
  EXPECT_EQ("/root/home/KVO", check.place);

  ASSERT_EQ(0, Shell("mount --bind /root/var/roothome /root/var/roothome && "
                     "mount -o remount,bind,ro /root/var/roothome"));
  check = CheckPlace("/root/home/KVO");
  EXPECT_EQ(PlaceAccess::kReadOnly, check.access);
  EXPECT_EQ("/root/var/roothome", check.judged);
  // The folder beside it, on the writable mount, is not taken for it.
  EXPECT_EQ(PlaceAccess::kWritable, CheckPlace("/root/var/KVO").access);
  ASSERT_EQ(0, Shell("umount /root/var/roothome"));
  EXPECT_EQ(PlaceAccess::kWritable, CheckPlace("/root/home/KVO").access);
  // Nothing was made on the way.
  EXPECT_FALSE(Exists("/root/var/roothome/KVO"));
}
