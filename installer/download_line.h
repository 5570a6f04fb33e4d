// DownloadLine: the unattended mode's progress line for the package
// download on a terminal.
//
// As a DeployObserver it takes the package's bytes and announced length
// (deployment/deploy_progress.h) and, when its output is a terminal
// (isatty), keeps one line rewritten in place with a carriage return: the
// share received and the time left once the length is known, else the
// bytes received (deployment/download_gauge.h); redrawn as blocks arrive,
// at most five times a second however often they come. The line ends with a
// newline when the download ends. When the output is not a terminal it
// writes nothing at all, so what scripts read stays as it was.
//
// Ownership: `out` belongs to the caller and outlives the object; the
// clock (milliseconds of a monotonic clock, MonotonicMs when none is
// given) is the caller's. It runs on the thread of the deployment, which
// is the unattended mode's one thread.
#pragma once

#include <cstdio>
#include <string>

#include "deployment/deploy_progress.h"
#include "deployment/download_gauge.h"
#include "util/language.h"

// The line's text for a reading in `language`, without the carriage
// return: "  42% of 1843507 bytes, about 7 s left".
std::string DownloadLineText(const GaugeReading& reading,
                             Language language = Language::kEnglish);

class DownloadLine : public DeployObserver {
 public:
  using Clock = long long (*)();
  static constexpr long long kRedrawGapMs = 200;

  // `language`: the line's (the unattended mode's messages').
  explicit DownloadLine(FILE* out, Language language = Language::kEnglish,
                        Clock clock = nullptr);

  void StepStarted(DeployStep) override {}
  void BytesReceived(long) override {}
  void PackageReceived(long bodyBytes, long length) override;
  void DownloadFinished(int result) override;
  // The package request's result (DL_*), DL_OK until it ends.
  int result() const { return m_result; }

 private:
  void Draw(long long now);

  FILE* m_out;
  Language m_language;
  bool m_terminal;
  Clock m_clock;
  DownloadGauge m_gauge;
  bool m_drawn = false;
  long long m_lastDrawMs = 0;
  size_t m_lastWidth = 0;
  int m_result = 0;
};
