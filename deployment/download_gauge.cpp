// The download's share, time left and stall.
#include "deployment/download_gauge.h"

#include "util/catalog.h"

namespace {

// The user's texts of a reading, each with its printf placeholders, looked
// up in the catalog of the language they are shown in.
const char kTimeLeftMinutes[] = N_("about %ld min %02ld s left");
const char kTimeLeftSeconds[] = N_("about %ld s left");
const char kStalled[] = N_("No data received for %ld seconds...");
const char kShareOfLength[] = N_("%d%% of %s bytes");
const char kBytesReceived[] = N_("%s bytes received");

}  // namespace

DownloadGauge::DownloadGauge(unsigned stallAfterMs) : m_stallAfterMs(stallAfterMs) {}

// The first call takes its time and byte count as the start, the last growth and the first rate
// span. So both the stall and the first rate are counted from this observation. A negative length
// keeps the length known before.
void DownloadGauge::Observe(long long nowMs, long bytes, long length) {
  if (!m_started) {
    m_started = true;
    m_startMs = m_lastGrowthMs = m_spanStartMs = nowMs;
    m_spanStartBytes = bytes;
    m_bytes = bytes;
  }
  if (length >= 0) m_length = length;
  // Only growth counts: a smaller or equal count moves nothing, so only new bytes end a stall.
  if (bytes > m_bytes) {
    m_bytes = bytes;
    m_lastGrowthMs = nowMs;
  }
  const long long span = nowMs - m_spanStartMs;
  // Example: a 600 ms span that gained 300 bytes gives 500 B/s. The first span sets the rate
  // outright; a later one blends it, 0.3 × 500 + 0.7 × 1000 = 850 from an old rate of 1000.
  if (span >= kRateSpanMs) {
    const double rate = (m_bytes - m_spanStartBytes) * 1000.0 / static_cast<double>(span);
    m_rate = m_rate < 0 ? rate : kRateWeight * rate + (1 - kRateWeight) * m_rate;
    m_spanStartMs = nowMs;
    m_spanStartBytes = m_bytes;
  }
}

GaugeReading DownloadGauge::Read(long long nowMs) const {
  GaugeReading r;
  if (!m_started) return r;
  r.bytes = m_bytes;
  r.length = m_length;
  r.percent = SharePercent(m_bytes, m_length);
  const long long quiet = nowMs - m_lastGrowthMs;
  // A known length fully received counts as complete: it never stalls and gets no time estimate.
  const bool complete = m_length >= 0 && m_bytes >= m_length;
  if (!complete && quiet >= static_cast<long long>(m_stallAfterMs)) {
    r.stalled = true;
    // Whole seconds, rounded down: 6400 ms without bytes gives 6.
    r.stalledSeconds = static_cast<long>(quiet / 1000);
  }
  if (!r.stalled && !complete && m_length > 0 && m_rate > 0 &&
      nowMs - m_startMs >= kFirstEstimateMs) {
    const double seconds = (m_length - m_bytes) / m_rate;
    // Rounded up, so a fraction of a second never shows as 0: 1000 bytes left at 400 B/s is 2.5 s,
    // shown as 3.
    r.secondsLeft = static_cast<long>(seconds + 0.999);
  }
  return r;
}

int SharePercent(long bytes, long length) {
  if (length < 0) return -1;
  if (length == 0 || bytes >= length) return 100;
  if (bytes <= 0) return 0;
  // The multiplication is done in long long so bytes × 100 cannot overflow a 32-bit long. Rounding
  // down keeps 999 of 1000 at 99, so 100 appears only once every byte is in.
  return static_cast<int>(static_cast<long long>(bytes) * 100 / length);
}

std::string GaugeTimeLeftText(long seconds, Language language) {
  // Example: 65 seconds gives 1 min and 05 s; under 60, the seconds alone.
  if (seconds >= 60) return FormatText(language, kTimeLeftMinutes, seconds / 60, seconds % 60);
  return FormatText(language, kTimeLeftSeconds, seconds);
}

std::string GaugeStallText(long seconds, Language language) {
  return FormatText(language, kStalled, seconds);
}

std::string GaugeShareText(int percent, const std::string& length, Language language) {
  return FormatText(language, kShareOfLength, percent, length.c_str());
}

std::string GaugeBytesText(const std::string& bytes, Language language) {
  return FormatText(language, kBytesReceived, bytes.c_str());
}
