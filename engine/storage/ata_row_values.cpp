/*
 * Builds the value texts that the ATA INSERT statements share.
 */
#include "engine/storage/ata_row_values.h"

#include "engine/framework/hardware_component.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

// The prefix leaves the literal open, so the closing quote is added here.
std::string AtaTimeValue(const std::string& time) { return TimestampLiteralPrefix(time) + "'"; }

std::string AtaMetricsRowHeader(HardwareComponent& c, const std::string& deviceKey, const std::string& sampleTime,
                                const std::vector<std::string>& ids, const std::string& cfgTime) {
  std::string text = SqlText(deviceKey) + "," + AtaTimeValue(sampleTime);
  // The ids go in unquoted and in the given order, which has to match the statement's id columns.
  // The finished text has no trailing comma.
  for (const std::string& id : ids) text += "," + id;
  return text + "," + AtaTimeValue(cfgTime) + "," + IntToText(c.GetNodeSeq()) + "," +
         IntToText(c.GetAnalyzedSamples()) + "," + IntToText(c.GetPerformance()) + "," +
         IntToText(c.GetSubtreeStatus()) + "," + IntToText(c.GetMessageId()) + "," + IntToText(c.GetActionId());
}
