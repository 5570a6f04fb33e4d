// HttpClient::DownloadToFile with an expected SHA-256: the digest is taken on
// the fly, a match keeps the file, a mismatch leaves no file at all, and the
// previous file at the path survives every failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "crypto/sha256.h"
#include "net/download.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

namespace {
using namespace dvtest;

std::string Body(size_t n) {
  std::mt19937 gen(99);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

}  // namespace

TEST(HttpClient, DownloadToFileChecksTheBodyAgainstItsExpectedDigest) {
  // A body of many blocks, and one that arrives with the header.
  for (size_t size : {size_t{3} << 20, size_t{10}}) {
    SCOPED_TRACE("body of " + std::to_string(size) + " bytes");
    const std::string body = Body(size);
    unsigned char right[kSha256Size];
    Sha256::Digest(reinterpret_cast<const unsigned char*>(body.data()), body.size(), right);
    unsigned char wrong[kSha256Size];
    std::copy(right, right + kSha256Size, wrong);
    wrong[31] ^= 1;

    LoopbackServer server;
    ASSERT_TRUE(server.Start([&](int& fd) {
      ReadRequest(fd);
      WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\n" + body);
    }));
    const struct {
      const char* name;
      const unsigned char* expected;
      int result;
    } cases[] = {
        {"no digest expected", nullptr, DL_OK},
        {"matching digest", right, DL_OK},
        {"digest differing in the last bit", wrong, DL_DIGEST_MISMATCH},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      TempFolder folder;
      const std::string path = folder.Path("package.zip");
      {
        std::ofstream old(path, std::ios::binary);
        old << "previous package";
      }
      HttpClient dl;
      ASSERT_EQ(dl.DownloadToFile(server.Url("/p").c_str(), path.c_str(), c.expected), c.result);
      EXPECT_FALSE(Exists(path + ".part"));
      if (c.result == DL_OK) {
        std::string written = FileText(path);
        EXPECT_TRUE(written == body) << DescribeDifference(body, written);
      } else {
        EXPECT_EQ(FileText(path), "previous package");
      }
    }
    server.Stop();
  }
}
