// One position (one processor) of a multi-valued logged column over the samples of a
// window: its values, newest sample first, with the current value, minimum, maximum and
// average. Built and owned by a ValueSeriesSet; used by the one thread of its request.
#pragma once

#include <vector>

class ValueSeries {
 public:
  ValueSeries() = default;
  void Reset();

  double m_dCurrent = 0.0;  // the value of the newest sample holding the position
  double m_dMinimum = 0.0;
  double m_dMaximum = 0.0;
  // While building the running sum; the average once the oldest text is read, for the
  // positions that text holds.
  double m_dAverage = 0.0;
  std::vector<double> m_values;  // newest sample first
};
