// One SCSI bus (port) of a network-storage enclosure with the enclosure's drives on it: the
// storage model's bus, valid only while every drive on it can be measured, with its static
// analysis and its NS_SCSI_Bus_* rows followed by its drives' rows. Owned by its enclosure;
// the drives are the enclosure's. Used only under the enclosure's lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/text_lines.h"
#include "engine/storage/scsi_bus.h"

class NSScsiBus : public SCSIBUS {
 public:
  NSScsiBus();
  ~NSScsiBus() override;

  // Valid when every drive on the bus is (a bus without drives too).
  bool CheckValid() override;
  // Mixed protocols, a drive at reduced speed, a failed drive.
  uint32_t GetConfigIssueFlags() override;
  // The bus's heading with its issues, or the heading and "No configuration issues
  // identified" as one item; true when there are issues.
  bool WriteStaticAnalysis(TextLines& lines) override;

  // Two values of the agent's bus table (columns 5 and 14), kept as reported; a change of
  // the first is a configuration change.
  int32_t GetReportedState() const { return m_iReportedState; }
  void SetReportedState(int32_t value) { m_iReportedState = value; }
  int32_t GetReportedKind() const { return m_iReportedKind; }
  void SetReportedKind(int32_t value) { m_iReportedKind = value; }

  // The bus's row, then each of its drives' rows in the bus's drive order.
  bool WriteConfigRow(int32_t deviceKey, const std::string& cfgTime, StatementList& statements);
  bool WriteMetricsRow(int32_t deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                       StatementList& statements);
 private:
  int32_t m_iReportedState = -1;
  int32_t m_iReportedKind = -1;
};
