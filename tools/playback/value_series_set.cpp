/*
 * Splits each sample's text at "#" and adds token n to series n, keeping current value, minimum,
 * maximum and sum as it goes. Texts must come newest first, because the first value a series
 * receives becomes its current one. The sums turn into averages only when the last text has been
 * read.
 */
#include "tools/playback/value_series_set.h"

namespace {

// The token's whole number as strtol would read it: leading blanks, a sign, digits up to
// the first other character; none reads 0.
class TokenReader {
 public:
  void Add(char c) {
    if (m_bDone) return;
    if (!m_bStarted) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return;
      m_bStarted = true;
      if (c == '-' || c == '+') {
        m_bNegative = c == '-';
        return;
      }
    }
    if (c >= '0' && c <= '9') {
      m_dValue = m_dValue * 10 + (c - '0');
      return;
    }
    m_bDone = true;
  }
  // Resetting the whole reader here lets the next token start without the sign or stop mark of
  // this one.
  double Take() {
    const double value = m_bNegative ? -m_dValue : m_dValue;
    *this = TokenReader();
    return value;
  }

 private:
  double m_dValue = 0.0;
  bool m_bStarted = false;
  bool m_bNegative = false;
  bool m_bDone = false;
};

}  // namespace

ValueSeriesSet::ValueSeriesSet(const std::vector<std::string>& textsNewestFirst) {
  for (size_t t = 0; t < textsNewestFirst.size(); ++t) {
    const std::string& text = textsNewestFirst[t];
    const bool oldest = t + 1 == textsNewestFirst.size();
    size_t position = 0;
    TokenReader reader;
    auto take = [&] {
      const double value = reader.Take();
      // Positions rise one by one, so a new series always lands at its own index, even when an
      // older sample is the first to hold it.
      if (position >= m_series.size()) {
        auto series = std::make_unique<ValueSeries>();
        series->m_dCurrent = series->m_dMinimum = series->m_dMaximum = value;
        series->m_values.push_back(value);
        series->m_dAverage = value;
        m_series.push_back(std::move(series));
      } else {
        ValueSeries& series = *m_series[position];
        series.m_values.push_back(value);
        if (value < series.m_dMinimum) series.m_dMinimum = value;
        if (value > series.m_dMaximum) series.m_dMaximum = value;
        series.m_dAverage += value;
      }
      ++position;
    };
    for (char c : text) {
      if (c == '#') take();
      else reader.Add(c);
    }
    // So "12#7" gives two positions, and an empty text gives one position reading 0.
    take();  // the part after the last "#" is a token too
    m_iCount = static_cast<int>(position);
    // Each sum is divided by its own count, as samples may differ in length: "10#20" then "30"
    // leaves position 0 at 40 / 2 = 20. A single text needs no division.
    if (oldest && t > 0)
      for (size_t p = 0; p < position; ++p) m_series[p]->m_dAverage /= static_cast<double>(m_series[p]->m_values.size());
  }
}

void ValueSeriesSet::Clear() {
  m_iCount = 0;
  m_series.clear();
}
