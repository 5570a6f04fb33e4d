// A copy of a real built program, stamped by the server's stamping tool,
// reads back the stamped server and owner.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/run_program.h"

using dvtest::RunProgram;

namespace {

const std::string kReader = DV_PARAM_READER;
const std::string kStamp = std::string(DV_SOURCE_DIR) + "/server/stamp.py";

class ParamStamp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  int Stamp(const std::string& in, const std::string& out, const std::string& url, const std::string& owner) {
    return RunProgram({"/usr/bin/python3", kStamp, in, out, "--url", url, "--owner", owner}, nullptr);
  }
  dvtest::TempFolder dir_{"dv-stamp"};
};

TEST_F(ParamStamp, BuiltProgramReadsTheDefaultServer) {
  std::string out;
  EXPECT_EQ(0, RunProgram({kReader}, &out));
  // The built URL is https, so the port is 443.
  EXPECT_EQ("found=1\nnode=diroverizo.example\ncentral=diroverizo.example\nport=443\nowner=0\n", out);
}

TEST_F(ParamStamp, StampedCopyReadsTheStampedServerAndOwner) {
  const std::string copy = dir_.Path("setup"), again = dir_.Path("setup2");
  ASSERT_EQ(0, Stamp(kReader, copy, "http://127.0.0.1:8123/", "4711"));
  std::string out;
  EXPECT_EQ(0, RunProgram({copy}, &out));
  EXPECT_EQ("found=1\nnode=127.0.0.1:8123\ncentral=127.0.0.1:8123\nport=8123\nowner=4711\n", out);

  // A stamped file can be stamped again, with a longer text than the block
  // held before and an empty owner.
  const std::string longHost = std::string(1500, 'h') + ".example";
  ASSERT_EQ(0, Stamp(copy, again, "https://" + longHost + "/main/", ""));
  out.clear();
  EXPECT_EQ(0, RunProgram({again}, &out));
  EXPECT_EQ("found=1\nnode=" + longHost + "\ncentral=" + longHost + "\nport=443\nowner=0\n", out);
}

}  // namespace
