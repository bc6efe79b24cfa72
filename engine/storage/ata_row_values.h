// Value texts of the ATA components' INSERT statements, whose values are joined by a bare
// comma: times as the dialect's timestamp literal, and the leading values of a metrics row.
// Stateless; used under the server's lock with the component it is given.
#pragma once

#include <string>
#include <vector>

class HardwareComponent;

// The time as the dialect's timestamp literal, closed.
std::string AtaTimeValue(const std::string& time);
// Device key, sample time, the id values, configuration time, Node_Seq, analysed samples,
// own and subtree state, message and action of the component, joined by ",".
std::string AtaMetricsRowHeader(HardwareComponent& component, const std::string& deviceKey,
                                const std::string& sampleTime, const std::vector<std::string>& ids,
                                const std::string& cfgTime);
