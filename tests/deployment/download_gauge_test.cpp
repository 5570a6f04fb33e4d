// DownloadGauge: the share, the time left from a smoothed rate and the
// stall of a download, on a clock the tests set by hand.
#include "deployment/download_gauge.h"

#include <gtest/gtest.h>

TEST(SharePercent, IsTheWholePercentOfTheLength) {
  const struct {
    long bytes, length;
    int percent;
  } cases[] = {
      {0, 1000, 0},     {9, 1000, 0},       {10, 1000, 1},     {999, 1000, 99},
      {1000, 1000, 100}, {1200, 1000, 100}, {5, 0, 100},       {5, -1, -1},
      {0, -1, -1},       // a length of 256 MiB does not overflow the product
      {268435455L, 268435456L, 99},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.percent, SharePercent(c.bytes, c.length)) << c.bytes << " of " << c.length;
}

TEST(DownloadGauge, ReadsNothingBeforeTheFirstObservation) {
  DownloadGauge gauge;
  const GaugeReading r = gauge.Read(100000);
  EXPECT_EQ(-1, r.percent);
  EXPECT_EQ(-1, r.secondsLeft);
  EXPECT_FALSE(r.stalled);
}

TEST(DownloadGauge, GivesTheTimeLeftOnlyAfterTheFirstSecond) {
  DownloadGauge gauge;
  // 100,000 bytes a second of 1,000,000, observed every 100 ms.
  long long now = 5000;
  long bytes = 0;
  for (int i = 0; i < 9; ++i) {
    gauge.Observe(now, bytes, 1000000);
    EXPECT_EQ(-1, gauge.Read(now).secondsLeft) << "at " << now - 5000 << " ms";
    now += 100;
    bytes += 10000;
  }
  for (int i = 0; i < 11; ++i) {
    gauge.Observe(now, bytes, 1000000);
    now += 100;
    bytes += 10000;
  }
  gauge.Observe(now, bytes, 1000000);
  const GaugeReading r = gauge.Read(now);
  EXPECT_EQ(20, r.percent);
  // 800,000 bytes at 100,000 a second.
  EXPECT_EQ(8, r.secondsLeft);
  EXPECT_EQ("about 8 s left", GaugeTimeLeftText(r.secondsLeft));
}

TEST(DownloadGauge, SmoothsTheRateOverABurst) {
  DownloadGauge gauge;
  long long now = 0;
  long bytes = 0;
  // Two seconds at 10,000 bytes a second, then one half second span of
  // 100,000 bytes a second: the estimate moves, but not to the burst's.
  for (; now <= 2000; now += 100, bytes += 1000) gauge.Observe(now, bytes, 1000000);
  const long before = gauge.Read(now - 100).secondsLeft;
  for (int i = 0; i < 5; ++i, now += 100, bytes += 10000) gauge.Observe(now, bytes, 1000000);
  gauge.Observe(now, bytes, 1000000);
  const long after = gauge.Read(now).secondsLeft;
  const long atBurstRate = (1000000 - bytes) / 100000;
  EXPECT_LT(after, before);
  EXPECT_GT(after, 2 * atBurstRate) << "the burst alone set the estimate";
}

TEST(DownloadGauge, StallsAfterTheIntervalWithoutBytesAndRecoversWithTheNext) {
  DownloadGauge gauge(300);
  gauge.Observe(1000, 0, 5000);
  gauge.Observe(1100, 100, 5000);
  EXPECT_FALSE(gauge.Read(1399).stalled);
  // Observations without new bytes do not restart the interval.
  gauge.Observe(1300, 100, 5000);
  const GaugeReading stalled = gauge.Read(1400);
  EXPECT_TRUE(stalled.stalled);
  EXPECT_EQ(-1, stalled.secondsLeft) << "no time left while nothing comes";
  EXPECT_EQ(4, gauge.Read(5100).stalledSeconds);
  EXPECT_EQ("No data received for 4 seconds...", GaugeStallText(4));
  gauge.Observe(5200, 200, 5000);
  EXPECT_FALSE(gauge.Read(5200).stalled);
  EXPECT_TRUE(gauge.Read(5500).stalled);
}

TEST(DownloadGauge, ADownloadThatNeverSendsStallsAndAWholeOneNever) {
  DownloadGauge waiting(300);
  waiting.Observe(0, 0, -1);
  EXPECT_TRUE(waiting.Read(300).stalled);
  DownloadGauge whole(300);
  whole.Observe(0, 0, 10);
  whole.Observe(10, 10, 10);
  const GaugeReading r = whole.Read(10000);
  EXPECT_FALSE(r.stalled);
  EXPECT_EQ(100, r.percent);
  EXPECT_EQ(-1, r.secondsLeft);
}

TEST(GaugeTimeLeftText, MinutesAndSeconds) {
  EXPECT_EQ("about 0 s left", GaugeTimeLeftText(0));
  EXPECT_EQ("about 59 s left", GaugeTimeLeftText(59));
  EXPECT_EQ("about 1 min 00 s left", GaugeTimeLeftText(60));
  EXPECT_EQ("about 61 min 05 s left", GaugeTimeLeftText(3665));
}

// The reading's texts in the language they are shown in, the numbers in
// their places.
TEST(GaugeTexts, SpeakTheLanguageTheyAreShownIn) {
  struct Case {
    Language language;
    const char* minutes;  // 65 s left
    const char* seconds;  // 7 s left
    const char* stall;    // 6 s without bytes
    const char* share;    // 42% of 1,843,507
    const char* bytes;    // 160,232 received
  };
  const Case cases[] = {
      {Language::kEnglish, "about 1 min 05 s left", "about 7 s left",
       "No data received for 6 seconds...", "42% of 1,843,507 bytes",
       "160,232 bytes received"},
      {Language::kGerman, "noch etwa 1 min 05 s", "noch etwa 7 s",
       "Seit 6 Sekunden keine Daten empfangen...", "42% von 1,843,507 Byte",
       "160,232 Byte empfangen"},
      {Language::kRussian, "осталось около 1 мин 05 с", "осталось около 7 с",
       "Данные не поступают уже 6 с...", "42% из 1,843,507 байт", "получено 160,232 байт"},
      {Language::kJapanese, "残り約 1 分 05 秒", "残り約 7 秒", "6 秒間データを受信していません...",
       "42% (1,843,507 バイト中)", "160,232 バイト受信"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LanguageCode(c.language));
    EXPECT_EQ(c.minutes, GaugeTimeLeftText(65, c.language));
    EXPECT_EQ(c.seconds, GaugeTimeLeftText(7, c.language));
    EXPECT_EQ(c.stall, GaugeStallText(6, c.language));
    EXPECT_EQ(c.share, GaugeShareText(42, "1,843,507", c.language));
    EXPECT_EQ(c.bytes, GaugeBytesText("160,232", c.language));
  }
}
