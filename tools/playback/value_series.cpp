/*
 * Puts a series back to its initial zeros and empty list.
 */
#include "tools/playback/value_series.h"

void ValueSeries::Reset() {
  m_dCurrent = m_dMinimum = m_dMaximum = m_dAverage = 0.0;
  m_values.clear();
}
