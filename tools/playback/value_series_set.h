// The per-position series of "#"-separated number texts, one text per sample, newest first:
// the per-processor busy percentages of a server's samples (Individual_Processor_Busy).
// Each text is read once, character by character; a token is read as a whole number
// (decimals dropped, no digits reading 0). Owns its series; used by one request's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/playback/value_series.h"

class ValueSeriesSet {
 public:
  explicit ValueSeriesSet(const std::vector<std::string>& textsNewestFirst);
  ~ValueSeriesSet() { Clear(); }
  ValueSeriesSet(const ValueSeriesSet&) = delete;
  ValueSeriesSet& operator=(const ValueSeriesSet&) = delete;

  // The positions of the oldest text: those the callers show. The list may hold more.
  int GetCount() const { return m_iCount; }
  void SetCount(int count) { m_iCount = count; }
  size_t GetSeriesCount() const { return m_series.size(); }
  // A position below GetSeriesCount().
  ValueSeries& operator[](size_t position) { return *m_series[position]; }
  const ValueSeries& operator[](size_t position) const { return *m_series[position]; }
  void Clear();

 private:
  int m_iCount = 0;
  std::vector<std::unique_ptr<ValueSeries>> m_series;
};
