// DownloadGauge: what a front end shows of the package download while it
// runs: the share received, the time left from a smoothed rate, and whether
// the transfer has stalled.
//
// The front end hands it what the deployment reported (Observe: the time,
// the package's bytes so far and its announced length, -1 when the answer
// names none) and asks for a reading at any time (Read); the clock is the
// caller's, in milliseconds of a monotonic clock (MonotonicMs in the
// program, a number of the test's choosing in tests), so nothing here reads
// a clock or waits.
//
// The rate is measured over spans of at least kRateSpanMs and smoothed
// (exponentially, each new span weighing kRateWeight); the time left is
// given only once the download has run kFirstEstimateMs and a rate is
// known, and never while it stalls. A stall is a span of stallAfterMs
// without a new byte (counted from the first observation when none came
// yet); the next byte ends it.
//
// The texts that show a reading are in one place each, here, in the
// language they are shown in (util/catalog.h): the share, the bytes, the
// time left and the stall; each front end composes its line of them.
//
// Ownership: a plain value; one thread uses it (the user-interface thread
// in the wizard, the main thread in the unattended mode).
#pragma once

#include <string>

#include "util/language.h"

// How long without bytes before a download counts as stalled.
constexpr unsigned kDefaultStallAfterMs = 5000;

struct GaugeReading {
  long bytes = 0;          // package bytes so far
  long length = -1;        // announced length, -1 when unknown
  int percent = -1;        // 0..100 of the length; -1 when the length is unknown
  long secondsLeft = -1;   // estimated; -1 when no estimate is shown
  bool stalled = false;    // no bytes for stallAfterMs
  long stalledSeconds = 0; // whole seconds without bytes, while stalled
};

class DownloadGauge {
 public:
  static constexpr long long kRateSpanMs = 500;
  static constexpr long long kFirstEstimateMs = 1000;
  static constexpr double kRateWeight = 0.3;

  explicit DownloadGauge(unsigned stallAfterMs = kDefaultStallAfterMs);

  // The state of the download at nowMs: bytes so far, length or -1.
  // Times never go back; fewer bytes than before are taken as no news.
  void Observe(long long nowMs, long bytes, long length);
  // The reading at nowMs (at or after the last observation); all defaults
  // before the first observation.
  GaugeReading Read(long long nowMs) const;

 private:
  unsigned m_stallAfterMs;
  bool m_started = false;
  long long m_startMs = 0;
  long long m_lastGrowthMs = 0;  // when the byte count last grew
  long m_bytes = 0;
  long m_length = -1;
  long long m_spanStartMs = 0;   // the rate's current span
  long m_spanStartBytes = 0;
  double m_rate = -1;            // bytes per second, smoothed; -1 before a span
};

// The share of `length` that `bytes` are, in whole percent rounded down,
// 0..100 (100 for an empty package); -1 when the length is unknown (< 0).
int SharePercent(long bytes, long length);

// "about 1 min 05 s left", "about 7 s left": a time left for the user.
std::string GaugeTimeLeftText(long seconds, Language language = Language::kEnglish);
// "No data received for 6 seconds..." while a download stalls.
std::string GaugeStallText(long seconds, Language language = Language::kEnglish);
// "42% of 1,843,507 bytes": the share of the length, written as the caller
// writes numbers.
std::string GaugeShareText(int percent, const std::string& length,
                           Language language = Language::kEnglish);
// "160,232 bytes received" while the length is unknown.
std::string GaugeBytesText(const std::string& bytes, Language language = Language::kEnglish);
