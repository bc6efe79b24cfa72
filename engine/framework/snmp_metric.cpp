/*
 * Keeps the recent samples of one value in a ring and derives from them the figures for analysis
 * and graphs. AddSample writes the next slot, and each change of a sample runs UpdateStatistics,
 * which takes minimum, maximum and average over the analysis window but the peak over all stored
 * samples. GetScaleFactor then picks a graph scale from that peak, and GetScaledHistoryText
 * applies a scale to the ring.
 */
#include "engine/framework/snmp_metric.h"

#include <algorithm>

#include "foundation/text_helpers.h"

SnmpMetric::SnmpMetric() {
  static const SharedText s_unnamed("Not Defined");
  m_sName = s_unnamed;
}

SnmpMetric::SnmpMetric(const std::string& name) : m_sName(name) {}

// The ring is duplicated, so two metrics never share samples; a source without a buffer gives a
// copy without one.
SnmpMetric::SnmpMetric(const SnmpMetric& other)
    : SnmpAttribute(other),
      m_bScaleLimited(other.m_bScaleLimited),
      m_iWindow(other.m_iWindow),
      m_iNewest(other.m_iNewest),
      m_iStored(other.m_iStored),
      m_sName(other.m_sName),
      m_dScaleLimit(other.m_dScaleLimit),
      m_dMinimum(other.m_dMinimum),
      m_dMaximum(other.m_dMaximum),
      m_dAverage(other.m_dAverage),
      m_dPeak(other.m_dPeak) {
  if (other.m_history) {
    m_history = std::make_unique<double[]>(kHistorySize);
    std::copy(other.m_history.get(), other.m_history.get() + kHistorySize, m_history.get());
  }
}

SnmpMetric& SnmpMetric::operator=(const SnmpMetric& other) {
  if (this != &other) {
    // Copying first means that if allocating the ring throws, the target is still unchanged.
    SnmpMetric copy(other);
    SnmpAttribute::operator=(other);
    m_sName = copy.m_sName;
    m_dScaleLimit = copy.m_dScaleLimit;
    m_dMinimum = copy.m_dMinimum;
    m_dMaximum = copy.m_dMaximum;
    m_dAverage = copy.m_dAverage;
    m_dPeak = copy.m_dPeak;
    m_iWindow = copy.m_iWindow;
    m_iNewest = copy.m_iNewest;
    m_iStored = copy.m_iStored;
    m_bScaleLimited = copy.m_bScaleLimited;
    m_history = std::move(copy.m_history);
  }
  return *this;
}

// The name, window, scale limit and ring buffer stay. With m_iNewest at -1, the next AddSample
// writes slot 0.
void SnmpMetric::Reset() {
  SnmpAttribute::Reset();
  m_dMinimum = m_dMaximum = m_dAverage = m_dPeak = 0;
  m_iNewest = -1;
  m_iStored = 0;
}

void SnmpMetric::SetScaleLimit(double limit) {
  m_dScaleLimit = limit;
  m_bScaleLimited = true;
}

void SnmpMetric::AddSample(double x) {
  m_dValue = x < 0 ? 0 : x;
  if (!m_history) m_history = std::make_unique<double[]>(kHistorySize);
  m_iNewest = (m_iNewest + 1) % kHistorySize;
  if (m_iStored < kHistorySize) ++m_iStored;
  m_history[m_iNewest] = m_dValue;
  UpdateStatistics();
}

void SnmpMetric::ClearCurrentSample() {
  if (m_dValue == 0) return;
  m_dValue = 0;
  if (m_iStored > 0) m_history[m_iNewest] = 0;
  UpdateStatistics();
}

void SnmpMetric::SetCurrentSample(double x) {
  m_dValue = x;
  if (m_iStored > 0) m_history[m_iNewest] = x;
  UpdateStatistics();
}

void SnmpMetric::SetAnalysisSamples(int n) { m_iWindow = std::min(n, kHistorySize); }

double SnmpMetric::GetSample(int i) const {
  if (i < 0 || i >= m_iStored) return 0;
  // Adding kHistorySize keeps the index from going negative: with the newest in slot 2, sample 4
  // is in slot (2 - 4 + 25) % 25 = 23.
  return m_history[(m_iNewest - i + kHistorySize) % kHistorySize];
}

void SnmpMetric::UpdateStatistics() {
  // A window of 0, the initial value, switches the statistics off: they keep their values until
  // SetAnalysisSamples sets one and another sample arrives.
  if (m_iWindow == 0) return;
  if (m_iStored < 2) {
    m_dMinimum = m_dMaximum = m_dAverage = m_dPeak = m_dValue;
    return;
  }
  m_dMinimum = m_dMaximum = m_dPeak = m_dValue;
  // With a window of 2 and samples 90, 10, 20, the average is 15, the minimum 10 and the maximum
  // 20, while the peak is still 90.
  int n = std::min(m_iWindow, m_iStored);
  double sum = 0;
  for (int i = 0; i < m_iStored; ++i) {
    double x = GetSample(i);
    if (i < n) {
      sum += x;
      m_dMinimum = std::min(m_dMinimum, x);
      m_dMaximum = std::max(m_dMaximum, x);
    }
    m_dPeak = std::max(m_dPeak, x);
  }
  m_dAverage = n > 0 ? sum / n : m_dValue;
}

namespace {
struct ScaleStep {
  double upTo;  // peak at most this (and above the previous step)
  double scale;
  const char* text;
};
const ScaleStep kScales[] = {
    {0.001, 100000, "100000"},    {0.01, 10000, "10000"},        {0.1, 1000, "1000"},
    {1, 100, "100"},              {10, 10, "10"},                {100, 1, "1"},
    {1000, 0.1, "0.1"},           {1e4, 0.01, "0.01"},           {1e5, 0.001, "0.001"},
    {1e6, 0.0001, "0.0001"},      {1e7, 0.00001, "0.00001"},     {1e8, 0.000001, "0.000001"},
    {1e9, 0.0000001, "0.0000001"}, {1e10, 0.00000001, "0.00000001"},
    {1e11, 0.000000001, "0.000000001"},
};
}  // namespace

double SnmpMetric::GetScaleFactor(std::string& scaleText) const {
  double scale = 1;
  // The steps ascend, so the first match is the tightest: a peak of 250 falls in the step up to
  // 1000 and gets 0.1, drawing it at 25. Peaks below 0.00005 or above 1e11 keep scale 1.
  if (m_dPeak >= 0.00005) {
    for (const auto& step : kScales)
      if (m_dPeak <= step.upTo) {
        scale = step.scale;
        break;
      }
  }
  if (m_bScaleLimited && scale > m_dScaleLimit) scale = m_dScaleLimit;
  scaleText = "?";
  if (scale == 1) {
    scaleText = "1";
  } else {
    // Exact comparison works because an unlimited scale comes from this same table; a limit that
    // is not one of its values leaves the text "?".
    for (const auto& step : kScales)
      if (step.scale == scale) scaleText = step.text;
  }
  return scale;
}

std::string SnmpMetric::GetScaledHistoryText(double scale) const {
  std::string out;
  for (int i = m_iStored - 1; i >= 0; --i) {
    if (!out.empty()) out += ',';
    out += std::to_string(RoundHalfUp(GetSample(i) * scale));
  }
  return out;
}
