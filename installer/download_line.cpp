// The unattended mode's progress line on a terminal.
#include "installer/download_line.h"

#include <unistd.h>

#include "util/clock.h"

std::string DownloadLineText(const GaugeReading& r, Language language) {
  std::string line = "  ";
  line += r.percent >= 0 ? GaugeShareText(r.percent, std::to_string(r.length), language)
                         : GaugeBytesText(std::to_string(r.bytes), language);
  if (r.secondsLeft >= 0) line += ", " + GaugeTimeLeftText(r.secondsLeft, language);
  return line;
}

DownloadLine::DownloadLine(FILE* out, Language language, Clock clock)
    : m_out(out),
      m_language(language),
      m_terminal(out != nullptr && isatty(fileno(out)) == 1),
      m_clock(clock ? clock : MonotonicMs) {}

void DownloadLine::PackageReceived(long bodyBytes, long length) {
  if (!m_terminal) return;
  const long long now = m_clock();
  m_gauge.Observe(now, bodyBytes, length);
  if (m_drawn && now - m_lastDrawMs < kRedrawGapMs) return;
  Draw(now);
}

void DownloadLine::DownloadFinished(int result) {
  m_result = result;
  if (!m_terminal || !m_drawn) return;
  // The last state, then the end of the line.
  Draw(m_clock());
  std::fputc('\n', m_out);
  std::fflush(m_out);
}

void DownloadLine::Draw(long long now) {
  std::string line = DownloadLineText(m_gauge.Read(now), m_language);
  const size_t width = line.size();
  // Blanks over what a longer line before left behind.
  if (width < m_lastWidth) line.append(m_lastWidth - width, ' ');
  m_lastWidth = width;
  std::fprintf(m_out, "\r%s", line.c_str());
  std::fflush(m_out);
  m_drawn = true;
  m_lastDrawMs = now;
}
