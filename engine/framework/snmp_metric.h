// A named sampled value with a ring of the last 25 samples and the statistics that the
// analysis and the pages use: current, minimum, maximum and average over the analysis
// window, the peak of the whole history, and the graph scale. Owned as a member by its
// component; used under the server's lock. The history is made at the first sample (a
// server's tree has many metrics its agent never fills); later samples allocate nothing. Names are
// shared: every metric of the same name, on any server, points at one process-wide copy
// (naming may happen on any thread).
#pragma once

#include <memory>
#include <string>

#include "engine/framework/shared_text.h"
#include "engine/framework/snmp_attribute.h"

class SnmpMetric : public SnmpAttribute {
 public:
  static constexpr int kHistorySize = 25;

  SnmpMetric();
  explicit SnmpMetric(const std::string& name);
  SnmpMetric(const SnmpMetric& other);
  SnmpMetric& operator=(const SnmpMetric& other);

  void Reset() override;
  virtual void SetScaleLimit(double limit);
  // Stores a new sample (a negative one as 0) and updates the statistics.
  virtual void AddSample(double x);
  // Zeroes the current value and the newest sample when not already 0.
  virtual void ClearCurrentSample();
  // Replaces the current value and the newest sample.
  virtual void SetCurrentSample(double x);

  void SetName(const std::string& name) { m_sName = name; }
  const std::string& GetName() const { return m_sName; }
  void SetAnalysisSamples(int n);
  int GetAnalysisSamples() const { return m_iWindow; }
  void UpdateStatistics();
  // The power of ten that brings the peak into the graph's range, and its text.
  double GetScaleFactor(std::string& scaleText) const;
  // Stored samples oldest first, each times scale, rounded half up, joined by ",".
  std::string GetScaledHistoryText(double scale) const;
  // The i-th newest stored sample (0 the newest); 0 when not stored.
  double GetSample(int i) const;
  int GetStoredCount() const { return m_iStored; }

  double GetCurrent() const { return m_dValue; }
  double GetMinimum() const { return m_dMinimum; }
  double GetMaximum() const { return m_dMaximum; }
  double GetAverage() const { return m_dAverage; }
  double GetPeak() const { return m_dPeak; }

 private:
  // The narrow ones first, in what the attribute's last members leave of its last word.
  bool m_bScaleLimited = false;
  int m_iWindow = 0;
  int m_iNewest = -1;
  int m_iStored = 0;
  SharedText m_sName;
  std::unique_ptr<double[]> m_history;  // kHistorySize samples once one was added
  double m_dScaleLimit = 1.0;
  double m_dMinimum = 0;
  double m_dMaximum = 0;
  double m_dAverage = 0;
  double m_dPeak = 0;
};
