// The configuration-change tests of the analysis context: two configuration times of one
// device describe the same configuration when their rows carry the same time of the last
// detected change.
#include <string>

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "platform/database/value.h"
#include "tools/playback/playback_analyzer.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

namespace db = platform::database;

// The Changes_Detected_Time of the device's row at that configuration time, as text; empty
// when it cannot be read.
std::string ChangesDetectedTime(const std::string& table, int32_t deviceKey, const std::string& cfgTime) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "";
  AdoRecordSet records = database.ExeGetRecordSet(
      "Select " + SqlDateAsText("nvarchar(20)", "Changes_Detected_Time", "120") + " Changes_Detected_Time from " +
          table + " where TAV_Device_Key = ? and Cfg_Time = ?",
      {db::Parameter{db::Value::Integer(deviceKey)}, db::Parameter{db::Value::Date(StripSqlDatePrefix(cfgTime))}});
  std::string text;
  if (!records.IsEOF()) {
    text = records.GetFieldValue("Changes_Detected_Time");
    if (text == " ") text.clear();  // NULL reads as no text
  }
  records.Close();
  database.CloseConnection();
  return text;
}

}  // namespace

bool PlaybackAnalyzer::IsSameServerConfiguration(const std::string& otherCfgTime) const {
  return IsSameConfiguration(otherCfgTime, "");
}

bool PlaybackAnalyzer::IsSameConfiguration(const std::string& otherCfgTime, const std::string& deviceType) const {
  const std::string table = deviceType == "storage" ? "NS_Enclosure_Cfg" : "Server_Cfg";
  return ChangesDetectedTime(table, m_iDeviceKey, otherCfgTime) ==
         ChangesDetectedTime(table, m_iDeviceKey, m_strCfgTime);
}
