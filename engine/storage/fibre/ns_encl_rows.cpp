// The enclosure's rows: the latest static analysis, the configuration rows of a new
// configuration (NS_Enclosure_Cfg, Node_Cfg and its children's) and the metrics rows of
// each analysis, each set written in one transaction.
#include "engine/framework/cfg_item_list.h"
#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_cntlr.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_row_values.h"
#include "engine/storage/fibre/ns_scsi_bus.h"
#include "foundation/cwolk_exception.h"
#include "foundation/last_config_row.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"


// Turns the enclosure's present state into SQL rows under its device key. The latest static
// analysis is a row of its own, added once and updated afterwards. For an analysis,
// WriteToDatabase writes the configuration rows if the configuration time is new, then the metrics
// rows, which refer to that time. Apart from the Node_Cfg rows, the statements of each set are
// built before its transaction begins, then run and committed or rolled back together. The
// Node_Cfg rows are inserted inside the configuration's transaction by a walk down the child tree.
bool NSEncl::StoreStaticAnalysis() {
  if (m_iDeviceKey == 0) return false;
  RUXDatabaseInterface db;
  // Set before the connection is opened, so that a failed opening is covered too. The retry record
  // says whether this attempt may log, and Attempted then tells it the outcome.
  db.SetFailuresLogged(m_staticAnalysisRetries.LogsNextFailure());
  const bool stored = StoreStaticAnalysis(db);
  m_staticAnalysisRetries.Attempted(stored, m_sName, "Latest_Static_Analysis stored");
  return stored;
}

bool NSEncl::StoreStaticAnalysis(RUXDatabaseInterface& db) {
  if (!db.OpenConnection()) return false;
  TextLines items;
  WriteStaticAnalysis(items);
  const std::string text = SqlText(CfgItemList(items));
  const std::string key = IntToText(m_iDeviceKey);
  bool ok = false;
  try {
    // The count picks the statement: 0 leads to INSERT, a larger count to UPDATE, which renews the
    // time and the text but leaves Server_Serial as first stored.
    const int32_t count =
        db.ExecuteForIntValue("SELECT COUNT(*) AS Count FROM Latest_Static_Analysis WHERE TAV_Device_Key = " + key,
                              "Count");
    if (count == 0)
      ok = db.ExecuteQuery(
          "INSERT INTO Latest_Static_Analysis (TAV_Device_Key, Cfg_Time, Server_Serial, Static_Analysis) VALUES (" +
          key + ", " + NsTimestampValue(m_sCfgTimeIso) + ", " + SqlText(m_sSerialNumber) + ", " + text + ")");
    else
      ok = db.ExecuteQuery("UPDATE Latest_Static_Analysis SET Cfg_Time = " + NsTimestampValue(m_sCfgTimeIso) +
                           ", Static_Analysis = " + text + " WHERE TAV_Device_Key = " + key);
  } catch (const CWOLKException&) {
    ok = false;  // the database type cannot be read for the time literal
  }
  // Called on a line of its own, because inside the && below it would be skipped after a failed
  // query and the connection would stay open.
  const bool closed = db.CloseConnection();
  return ok && closed;
}

// ---------------------------------------------------------------------------------- rows

bool NSEncl::WriteToDatabase() {
  // Switched-off statistics and a device key of 0 both answer true: there was nothing to write,
  // which is no failure.
  if (!m_bLogStatistics) return true;
  if (m_iDeviceKey == 0) {
    LogDetail(m_sName, "Attempted to write storage with Device Key 0");
    return true;
  }
  // Configuration rows are written once per configuration time; further analyses with the same
  // time add metrics rows only. If they fail, the metrics rows are left out, as their Cfg_Time
  // would refer to a configuration that is not stored.
  if (m_sCfgTimeIso != m_sLastWrittenCfgTime && !WriteConfigRows()) return false;
  return WriteMetricsRows();
}

// While the catalog is read-only every analysis's transactions are refused alike: the first
// refusal of a spell is logged in one line, the others not at all.
void NSEncl::NoteRowsRefused(RUXDatabaseInterface& db) {
  if (!db.IsReadOnlyRefusal() || m_bRowsRefused) return;
  LogDetail(m_sName, "Samples not written: the catalog is read-only (" + db.GetErrorDescription() +
                         "); further refusals are not logged until a sample is written");
  // Stays set until WriteConfigRows or WriteMetricsRows commits.
  m_bRowsRefused = true;
}

bool NSEncl::WriteConfigRows() {
  RUXDatabaseInterface db;
  // Leaves the message about a read-only catalog to NoteRowsRefused, which keeps it to one line
  // per spell.
  db.SetReadOnlyBeginsLogged(false);
  if (!db.OpenConnection()) {
    db.CloseConnection();
    return false;
  }
  // The statements are built before the transaction begins: building them reads the last
  // stored configuration through a connection of its own, which the open transaction
  // would keep waiting.
  StatementList statements;
  try {
    WriteConfig(db, m_iDeviceKey, m_sCfgTimeIso, statements);
  } catch (const CWOLKException&) {
    db.CloseConnection();
    return false;  // the database type cannot be read for a time literal
  }
  if (!db.BeginTransaction()) {
    NoteRowsRefused(db);
    db.CloseConnection();
    return false;
  }
  bool ok = false;
  try {
    ok = db.ExecuteSQLQuery(statements);
    if (ok) {
      TextLines text, issues;
      WriteConfigText(text);
      ListConfigIssues(issues);
      // WriteNodeConfigs starts below the node it is given, so the enclosure's own row needs a
      // call of its own. The first failed insert skips the rest and leads to the rollback.
      ok = WriteNodeConfig(GetNodeSeq(), GetNodeKey(), GetNodeName(), text, issues, db) && WriteNodeConfigs(this, db);
    }
  } catch (const CWOLKException&) {
    ok = false;  // the database type cannot be read for a time literal
  }
  if (ok) {
    // Only a configuration whose rows are stored counts as written: after a failed commit
    // the next analysis writes it again, so that its metrics rows have it to refer to.
    ok = db.CommitTransation();
    if (ok) {
      // Set after the commit but before the closing: if only the closing fails, the caller gets
      // false, yet this configuration is not written again.
      m_sLastWrittenCfgTime = m_sCfgTimeIso;
      m_bRowsRefused = false;
    }
  } else {
    db.RollBackTransaction();
  }
  const bool closed = db.CloseConnection();
  return ok && closed;
}

bool NSEncl::WriteMetricsRows() {
  StatementList statements;
  try {
    // Built before a connection exists, so a failure here has nothing to close or roll back.
    WriteMetrics(statements);
  } catch (const CWOLKException&) {
    return false;
  }
  RUXDatabaseInterface db;
  db.SetReadOnlyBeginsLogged(false);
  if (!db.OpenConnection()) return false;
  if (!db.BeginTransaction()) {
    NoteRowsRefused(db);
    db.CloseConnection();
    return false;
  }
  bool ok = db.ExecuteSQLQuery(statements);
  if (ok) {
    ok = db.CommitTransation();
    if (ok) m_bRowsRefused = false;
  } else {
    db.RollBackTransaction();
  }
  const bool closed = db.CloseConnection();
  return ok && closed;
}

bool NSEncl::WriteConfig(RUXDatabaseInterface&, int32_t deviceKey, const std::string& cfgTime,
                         StatementList& statements) {
  // Starts as this configuration's own time, which stands if a change is found; ReadLastConfig
  // puts the earlier time in its place when nothing changed.
  std::string changesTime = cfgTime;
  std::string tree;
  // Has to come before the INSERT is put together, because it fills in the tree text and the
  // change time that the statement stores.
  const int changes = ReadLastConfig(tree, changesTime);
  TextLines analysis;
  WriteStaticAnalysis(analysis);
  // IsoTimestampLiteralPrefix leaves its quote open and the text joined after it closes it,
  // whereas NsTimestampValue gives a complete value.
  statements.push_back(
      "INSERT INTO NS_Enclosure_Cfg (TAV_Device_Key, Cfg_Time, Schema_Version, Enclosure_Name, Product_Name, "
      "Enclosure_Serial, Changes_Detected, Changes_Detected_Time, Static_Analysis, Cfg_Tree) VALUES (" +
      IntToText(deviceKey) + ", " + NsTimestampValue(cfgTime) + ", 3.1, " + SqlText(m_sName) + ", " +
      SqlText(m_sModelName) + ", " + SqlText(m_sSerialNumber) + ", " + IntToText(changes) + ", " +
      IsoTimestampLiteralPrefix(changesTime) + "', " + SqlText(CfgItemList(analysis)) + ", " + SqlText(tree) + ")");
  for (auto& c : m_vControllers) c->AppendConfigRows(deviceKey, cfgTime, statements);
  for (auto& a : m_vDriveArrays) a->AppendConfigRows(deviceKey, cfgTime, statements);
  for (auto& b : m_vScsiBuses) b->WriteConfigRow(deviceKey, cfgTime, statements);
  return true;
}

int NSEncl::ReadLastConfig(std::string& treeText, std::string& changesTime) {
  // Without a tree file there is nothing to compare: the answer is 0 and changesTime stays as the
  // caller set it.
  if (!ReadTreeFile(treeText)) return 0;
  const std::string key = IntToText(m_iDeviceKey);
  // The device's newest row is chosen first and its schema tested afterwards, so a newest row of
  // another schema gives no row at all, not an older one.
  return ReadLastConfigRow(
      [&key](const std::string& changesColumn) {
        return "SELECT Enclosure_Name, Product_Name, Enclosure_Serial, Cfg_Tree, " + changesColumn +
               " AS Changes_Detected_Time FROM NS_Enclosure_Cfg WHERE Cfg_Time = (SELECT MAX(Cfg_Time) FROM "
               "NS_Enclosure_Cfg WHERE TAV_Device_Key = " +
               key + ") AND  (Schema_Version = '3' or Schema_Version = '3.1')   AND TAV_Device_Key = " + key;
      },
      [&](AdoRecordSet& rs) {
        // A new name counts 2 and a different tree 1, so both together give 3. Only 0 carries the
        // former change time forward.
        int changes = 0;
        if (rs.GetFieldValue("Enclosure_Name") != m_sName) changes = 2;
        if (rs.GetRawFieldValue("Cfg_Tree") != treeText) changes |= 1;
        if (changes == 0) changesTime = rs.GetFieldValue("Changes_Detected_Time");
        return changes;
      });
}

bool NSEncl::WriteMetrics(StatementList& statements) {
  std::string treeStatus, changedFrom;
  // The answer decides Changed_From_Status alone, which is NULL when it is false; the tree status
  // is stored either way.
  const bool worse = BuildTreeStatus(treeStatus, changedFrom);
  statements.push_back(
      "INSERT INTO NS_Enclosure_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Node_Seq, Analyzed_Samples, "
      "Performance, Subtree_Status, Message, Action, Transfers_Per_Sec, MBytes_Per_Sec, Millisec_Per_Transfer, "
      "Queue_Length, Tree_Status, Changed_From_Status) VALUES (" +
      IntToText(m_iDeviceKey) + ", " + NsTimestampValue(m_sSampleTimeIso) + ", " + NsTimestampValue(m_sCfgTimeIso) +
      ", " + IntToText(GetNodeSeq()) + ", " + IntToText(GetAnalyzedSamples()) + ", " + IntToText(GetPerformance()) +
      ", " + IntToText(GetSubtreeStatus()) + ", " + IntToText(GetMessageId()) + ", " + IntToText(GetActionId()) +
      ", " + FormatNumber(m_TransfersPerSec.GetCurrent()) + ", " + FormatNumber(m_MBytesPerSec.GetCurrent()) + ", " +
      FormatNumber(m_MillisecPerTransfer.GetCurrent()) + ", " + FormatNumber(m_QueueLength.GetCurrent()) + ", " +
      SqlText(treeStatus) + ", " + (worse ? SqlText(changedFrom) : std::string("NULL")) + ")");
  for (auto& c : m_vControllers) c->AppendMetricsRows(m_iDeviceKey, m_sCfgTimeIso, m_sSampleTimeIso, statements);
  for (auto& a : m_vDriveArrays) a->AppendMetricsRows(m_iDeviceKey, m_sCfgTimeIso, m_sSampleTimeIso, statements);
  for (auto& b : m_vScsiBuses) b->WriteMetricsRow(m_iDeviceKey, m_sCfgTimeIso, m_sSampleTimeIso, statements);
  return true;
}

bool NSEncl::WriteNodeConfigs(GenericObject* node, RUXDatabaseInterface& db) {
  // Goes depth first, a node's row before its children's, and stops at the first failure so that
  // the caller can roll back.
  for (int i = 0; i < node->GetChildCount(); ++i) {
    GenericObject* child = node->GetChild(i);
    TextLines text, issues;
    // A child that is not a HardwareComponent still gets its row, with no text lines and no
    // issues.
    if (auto* component = dynamic_cast<HardwareComponent*>(child)) {
      component->WriteConfigText(text);
      component->ListConfigIssues(issues);
    }
    if (!WriteNodeConfig(child->GetNodeSeq(), child->GetNodeKey(), child->GetNodeName(), text, issues, db))
      return false;
    if (!WriteNodeConfigs(child, db)) return false;
  }
  return true;
}

bool NSEncl::WriteNodeConfig(int nodeSeq, const std::string& nodeKey, const std::string& nodeName,
                             const TextLines& lines, const TextLines& issues, RUXDatabaseInterface& db) {
  std::string columns = "TAV_Device_Key, Cfg_Time, Node_Seq, Node_Id, Node_Name, Cfg_Text";
  std::string values = IntToText(m_iDeviceKey) + ", " + NsTimestampValue(m_sCfgTimeIso) + ", " + IntToText(nodeSeq) +
                       ", " + SqlText(nodeKey) + ", " + SqlText(nodeName) + ", " + SqlText(CfgItemList(lines));
  // The column is named only if there are issues; otherwise the table's default applies.
  if (!issues.empty()) {
    columns += ", Cfg_Issues";
    values += ", " + SqlText(CfgItemList(issues));
  }
  return db.ExecuteQuery("INSERT INTO Node_Cfg (" + columns + ") VALUES (" + values + ")");
}
