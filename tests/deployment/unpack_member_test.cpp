// The unpacking of the service package's one member with the zip library
// linked into the installer: the cap on its size, the free space, an
// encrypted or linked member, a disk that fills while writing, and no
// unzip program anywhere. Whatever fails leaves no file behind.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "deployment/service_package.h"
#include "tests/deployment/fixture.h"
#include "tests/deployment/sandbox.h"

using namespace deploytest;

namespace {

// Makes `zip` in `folder` from the shell commands `make` (run in folder),
// which must leave the file "p.zip".
std::string MakeZip(const TempFolder& folder, const std::string& make) {
  EXPECT_EQ(0, Shell("cd '" + folder.path() + "' && " + make));
  return folder.path() + "/p.zip";
}

}  // namespace

TEST(UnpackMember, RefusesWhatMustNotBeUnpackedAndLeavesNothing) {
  TempFolder work;
  TempFolder target;
  const struct {
    const char* what;
    std::string make;
    UnpackResult expected;
  } cases[] = {
      {"zip bomb: 65 MiB of zeros",
       "head -c 68157440 /dev/zero > ZEZiduzude && zip -q -9 p.zip ZEZiduzude && rm ZEZiduzude",
       UnpackResult::kTooLarge},
      {"encrypted member",
       "echo secret-program > ZEZiduzude && zip -q -P pass p.zip ZEZiduzude && rm ZEZiduzude",
       UnpackResult::kEncrypted},
      {"member is a symbolic link",
       "ln -s /etc/shadow ZEZiduzude && zip -q -y p.zip ZEZiduzude && rm ZEZiduzude",
       UnpackResult::kNotRegular},
      {"member missing", "echo x > other && zip -q p.zip other && rm other",
       UnpackResult::kNoMember},
      {"member under another case", "echo x > zeziduzude && zip -q p.zip zeziduzude && rm zeziduzude",
       UnpackResult::kNoMember},
      {"not a zip", "echo 'PK but not a zip' > p.zip", UnpackResult::kNotZip},
      {"corrupt data",
       "head -c 100000 /dev/urandom > ZEZiduzude && zip -q p.zip ZEZiduzude && rm ZEZiduzude && "
       "printf 'XXXXXXXX' | dd of=p.zip bs=1 seek=5000 conv=notrunc status=none",
       UnpackResult::kCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, Shell("rm -f '" + work.path() + "'/*"));
    const std::string zip = MakeZip(work, c.make);
    const std::string out = target.path() + "/ZEZiduzude";
    EXPECT_EQ(c.expected, UnpackMember(zip, "ZEZiduzude", out))
        << UnpackResultName(UnpackMember(zip, "ZEZiduzude", out));
    EXPECT_TRUE(ListFolder(target.path()).empty()) << "something was left behind";
  }
}

TEST(UnpackMember, UnpacksTheProgramByteForByte) {
  TempFolder target;
  const std::string out = target.path() + "/ZEZiduzude";
  ASSERT_EQ(UnpackResult::kOk, UnpackMember(ServicePackage(), "ZEZiduzude", out));
  std::string unpacked, program;
  ASSERT_TRUE(ReadFile(out, &unpacked));
  ASSERT_TRUE(ReadFile(ServiceProgram(), &program));
  EXPECT_TRUE(unpacked == program) << DescribeDifference(program, unpacked);
  // An existing file (or link) at the target is never written through.
  EXPECT_EQ(UnpackResult::kWriteFailed, UnpackMember(ServicePackage(), "ZEZiduzude", out));
  EXPECT_TRUE(Exists(out)) << "the existing file was removed";
}

// A small file system: the free-space check refuses before writing; and
// should it fill while writing all the same, the partial file goes and the
// call returns (no prompt, no wait).
TEST(UnpackMember, ASmallFileSystemIsRefusedOrCleanedUp) {
  DV_IN_DEPLOY_SANDBOX(false);
  TempFolder work;
  const std::string zip = MakeZip(
      work, "head -c 1048576 /dev/urandom > ZEZiduzude && zip -q -0 p.zip ZEZiduzude && rm ZEZiduzude");
  ASSERT_EQ(0, mkdir("/root/KVO", 0755));  // for the install log
  ASSERT_EQ(0, Shell("mkdir -p /root/small && mount -t tmpfs -o size=256k dv-small /root/small"));
  const std::string out = "/root/small/ZEZiduzude";

  EXPECT_EQ(UnpackResult::kNoSpace, UnpackMember(zip, "ZEZiduzude", out));
  EXPECT_TRUE(ListFolder("/root/small").empty());
  EXPECT_GE(FindMessage(LogMessages(), "bytes free beside /root/small/ZEZiduzude"), 0);

  UnpackLimits fillWhileWriting;
  fillWhileWriting.checkFreeSpace = false;
  EXPECT_EQ(UnpackResult::kNoSpace, UnpackMember(zip, "ZEZiduzude", out, fillWhileWriting));
  EXPECT_TRUE(ListFolder("/root/small").empty());
  EXPECT_GE(FindMessage(LogMessages(), "unpacking stopped after"), 0);
}

// No unzip program is run, or needed: an unzip that would record its run
// stands in the system folder, and none is in PATH.
TEST(PlaceServiceProgram, NeedsNoUnzipProgram) {
  DV_IN_DEPLOY_SANDBOX(false);
  TempFolder bin;
  const std::string ran = bin.path() + "/ran";
  ASSERT_TRUE(WriteFile(bin.path() + "/unzip", "#!/bin/sh\ntouch '" + ran + "'\nexit 0\n", 0755));
  if (access("/usr/bin/unzip", F_OK) == 0) {
    ASSERT_EQ(0, Shell("mount --bind '" + bin.path() + "/unzip' /usr/bin/unzip"));
  }
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin.path() + ":" + savedPath).c_str(), 1);
  ASSERT_EQ(0, Shell("mkdir -p /root/KVO/.download-x && chmod 700 /root/KVO/.download-x"));
  const bool placed = PlaceServiceProgram(ServicePackage(), "/root/KVO/.download-x", "ZEZiduzude",
                                          "/root/KVO/ZEZiduzude");
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_TRUE(placed);
  EXPECT_FALSE(Exists(ran)) << "an unzip program ran";
  struct stat st;
  ASSERT_EQ(0, lstat("/root/KVO/ZEZiduzude", &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0755u, st.st_mode & 07777u);
  EXPECT_EQ(-1, FindMessage(LogMessages(), "Command "));
}
