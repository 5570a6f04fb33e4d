// DownloadLine: the unattended mode's progress line, on a pseudo-terminal
// and on a pipe, with a clock the test sets by hand.
#include "installer/download_line.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "net/download.h"

namespace {

std::atomic<long long> gNow{0};
long long TestClock() { return gNow.load(); }

// What is waiting on a descriptor, read without waiting.
std::string Drain(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string out;
  char block[4096];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) out.append(block, static_cast<size_t>(n));
  return out;
}

// A download of 1,000,000 bytes at 100,000 bytes a second, told in blocks of
// 1,000 bytes every 10 ms, then its end.
void Download(DownloadLine& line) {
  gNow.store(50000);
  line.PackageReceived(0, -1);
  for (long bytes = 1000; bytes <= 1000000; bytes += 1000) {
    gNow.fetch_add(10);
    line.PackageReceived(bytes, 1000000);
  }
  line.DownloadFinished(DL_OK);
}

}  // namespace

TEST(DownloadLineText, ShareAndTimeLeftOrTheBytesAlone) {
  GaugeReading share;
  share.bytes = 420;
  share.length = 1000;
  share.percent = 42;
  share.secondsLeft = 75;
  GaugeReading early = share;
  early.secondsLeft = -1;
  GaugeReading unknown;
  unknown.bytes = 160232;
  EXPECT_EQ("  42% of 1000 bytes, about 1 min 15 s left", DownloadLineText(share));
  EXPECT_EQ("  42% of 1000 bytes", DownloadLineText(early));
  EXPECT_EQ("  160232 bytes received", DownloadLineText(unknown));
  // In the unattended mode's language.
  EXPECT_EQ("  42% von 1000 Byte, noch etwa 1 min 15 s",
            DownloadLineText(share, Language::kGerman));
  EXPECT_EQ("  160232 Byte empfangen", DownloadLineText(unknown, Language::kGerman));
  EXPECT_EQ("  42% (1000 バイト中), 残り約 1 分 15 秒", DownloadLineText(share, Language::kJapanese));
}

// On a terminal: one line rewritten with carriage returns, at most five
// times a second, from the bytes alone to the whole with a time left on
// the way, ended by one newline.
TEST(DownloadLine, RewritesOneLineOnATerminalAndEndsIt) {
  int master = -1, slave = -1;
  ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
  termios raw{};
  ASSERT_EQ(0, tcgetattr(slave, &raw));
  cfmakeraw(&raw);  // no newline translation: the bytes as written
  ASSERT_EQ(0, tcsetattr(slave, TCSANOW, &raw));
  FILE* out = fdopen(slave, "w");
  ASSERT_NE(nullptr, out);
  DownloadLine line(out, Language::kEnglish, TestClock);
  Download(line);
  EXPECT_EQ(DL_OK, line.result());
  fclose(out);
  const std::string text = Drain(master);
  close(master);

  ASSERT_FALSE(text.empty());
  EXPECT_EQ('\r', text.front());
  EXPECT_EQ('\n', text.back());
  EXPECT_EQ(text.size() - 1, text.find('\n')) << "more than one line";
  // Ten seconds of blocks: at most five draws a second, and the last.
  size_t draws = 0;
  for (char c : text) draws += c == '\r' ? 1 : 0;
  EXPECT_GE(draws, 20u);
  EXPECT_LE(draws, 52u);
  EXPECT_EQ(0u, text.find("\r  0 bytes received"));
  EXPECT_NE(std::string::npos, text.find("\r  50% of 1000000 bytes, about 5 s left"));
  const std::string last = text.substr(text.rfind('\r'));
  EXPECT_EQ(0u, last.find("\r  100% of 1000000 bytes")) << last;
  EXPECT_EQ(std::string::npos, last.find("left")) << last;
}

// Not a terminal: not a byte of it, so what scripts read stays as it was.
TEST(DownloadLine, WritesNothingWhenTheOutputIsAPipe) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  FILE* out = fdopen(ends[1], "w");
  ASSERT_NE(nullptr, out);
  DownloadLine line(out, Language::kEnglish, TestClock);
  Download(line);
  EXPECT_EQ(DL_OK, line.result());
  fclose(out);
  EXPECT_EQ("", Drain(ends[0]));
  close(ends[0]);
}
