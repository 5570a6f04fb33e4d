// The unpacking of the service package's one member with the zip library
// linked into the installer: the cap on its size (by its header, and while
// unpacking a member whose header lies), the free space, an encrypted or
// linked member, a disk that fills while writing, and no unzip program
// anywhere. Whatever fails leaves no file behind.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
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

void Le16(std::string* out, unsigned value) {
  for (int i = 0; i < 2; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void Le32(std::string* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The raw deflate stream of `data`.
std::string Deflated(const std::string& data) {
  z_stream z{};
  EXPECT_EQ(Z_OK, deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The bytes of a zip with the one regular member "ZEZiduzude" (made on
// Unix, 0755): `data` stored (method 0) or deflated (8), with the
// uncompressed size and CRC that its headers declare, true or not.
std::string OneMemberZip(int method, const std::string& data, std::uint32_t declaredSize,
                         std::uint32_t declaredCrc) {
  const std::string name = "ZEZiduzude";
  const std::string stored = method == 8 ? Deflated(data) : data;
  std::string zip;
  Le32(&zip, 0x04034b50);  // local header
  Le16(&zip, 20);
  Le16(&zip, 0);
  Le16(&zip, static_cast<unsigned>(method));
  Le32(&zip, 0);  // time and date
  Le32(&zip, declaredCrc);
  Le32(&zip, static_cast<std::uint32_t>(stored.size()));
  Le32(&zip, declaredSize);
  Le16(&zip, static_cast<unsigned>(name.size()));
  Le16(&zip, 0);
  zip += name + stored;
  const std::uint32_t directory = static_cast<std::uint32_t>(zip.size());
  Le32(&zip, 0x02014b50);  // central directory entry
  Le16(&zip, (3u << 8) | 20u);  // made on Unix
  Le16(&zip, 20);
  Le16(&zip, 0);
  Le16(&zip, static_cast<unsigned>(method));
  Le32(&zip, 0);
  Le32(&zip, declaredCrc);
  Le32(&zip, static_cast<std::uint32_t>(stored.size()));
  Le32(&zip, declaredSize);
  Le16(&zip, static_cast<unsigned>(name.size()));
  Le16(&zip, 0);  // extra
  Le16(&zip, 0);  // comment
  Le16(&zip, 0);  // disk
  Le16(&zip, 0);  // internal attributes
  Le32(&zip, (S_IFREG | 0755u) << 16);
  Le32(&zip, 0);  // the local header's offset
  zip += name;
  const std::uint32_t directorySize = static_cast<std::uint32_t>(zip.size()) - directory;
  Le32(&zip, 0x06054b50);  // end of the central directory
  Le16(&zip, 0);
  Le16(&zip, 0);
  Le16(&zip, 1);
  Le16(&zip, 1);
  Le32(&zip, directorySize);
  Le32(&zip, directory);
  Le16(&zip, 0);
  return zip;
}

std::uint32_t Crc(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace

// A member whose header declares fewer bytes than its data holds passes the
// check of the declared size; the cap counted while unpacking stops it at
// the limit. A member whose data does not match its header in length or CRC
// is corrupt; an honest one unpacks byte for byte.
TEST(UnpackMember, RunningCapStopsAMemberLongerThanItsHeaderSays) {
  TempFolder work;
  TempFolder target;
  const std::string text(6000, 'p');
  const std::string zeros(1u << 20, '\0');
  const struct {
    const char* what;
    std::string zip;
    std::uint64_t maxBytes;
    UnpackResult expected;
  } cases[] = {
      {"stored, 6000 bytes declared as 100", OneMemberZip(0, text, 100, Crc(text)), 1000,
       UnpackResult::kTooLarge},
      {"stored, declared as 100 with the CRC of its first 100 bytes",
       OneMemberZip(0, text, 100, Crc(text.substr(0, 100))), 1000, UnpackResult::kTooLarge},
      {"deflated 1 MiB of zeros declared as 100", OneMemberZip(8, zeros, 100, Crc(zeros)), 4096,
       UnpackResult::kTooLarge},
      {"stored, longer than declared, under the cap", OneMemberZip(0, text, 100, Crc(text)), 8192,
       UnpackResult::kCorrupt},
      {"deflated, shorter than declared", OneMemberZip(8, text, 7000, Crc(text)), 8192,
       UnpackResult::kCorrupt},
      {"stored, wrong CRC", OneMemberZip(0, text, 6000, Crc(text) ^ 1u), 8192,
       UnpackResult::kCorrupt},
      {"stored, honest", OneMemberZip(0, text, 6000, Crc(text)), 6000, UnpackResult::kOk},
      {"deflated, honest", OneMemberZip(8, text, 6000, Crc(text)), 6000, UnpackResult::kOk},
      {"deflated 1 MiB of zeros, honest", OneMemberZip(8, zeros, 1u << 20, Crc(zeros)), 1u << 20,
       UnpackResult::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string zip = work.path() + "/p.zip";
    {
      std::ofstream file(zip, std::ios::binary | std::ios::trunc);
      file << c.zip;
    }
    const std::string out = target.path() + "/ZEZiduzude";
    UnpackLimits limits;
    limits.maxBytes = c.maxBytes;
    const UnpackResult result = UnpackMember(zip, "ZEZiduzude", out, limits);
    EXPECT_EQ(c.expected, result) << UnpackResultName(result);
    if (c.expected == UnpackResult::kOk) {
      std::string unpacked;
      EXPECT_TRUE(ReadFile(out, &unpacked));
      const std::string& data = unpacked.size() == text.size() ? text : zeros;
      EXPECT_TRUE(unpacked == data) << DescribeDifference(data, unpacked);
    } else {
      EXPECT_TRUE(ListFolder(target.path()).empty()) << "something was left behind";
    }
    unlink(out.c_str());  // the next case starts without it, whatever this one did
  }
}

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
