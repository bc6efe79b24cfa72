// The managed server's rows: the configuration rows of a new load (Server_Cfg, Node_Cfg and
// the subsystems' own), the metrics rows of each sample, and the latest static analysis. Each
// statement is one SqlStatement; the rows of a sample are written in one transaction.
#include "engine/framework/cfg_item_list.h"
#include "engine/server/managed_server.h"
#include "foundation/cwolk_exception.h"
#include "foundation/last_config_row.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_statement.h"
#include "foundation/text_helpers.h"

// Turns a server's state into catalog rows. LogData drives the logging: when the load's time has
// not been logged yet it writes that load's configuration rows in a transaction, then it hands
// over the metrics rows of the current sample in a second one. WriteConfig and WriteMetrics only
// append SQL text to the list LogData executes, while WriteNodeConfig executes its insert at once
// and so relies on the transaction LogData has open. StoreStaticAnalysis stands apart, with its
// own connection and retry state. A failed statement in LogData sets m_bLoggingSuspended, and
// later calls then return before connecting.
bool ManagedServer::LogData() {
  RUXDatabaseInterface db;
  StatementList statements;
  if (!m_bLogging || m_bLoggingSuspended || IsReloadNeeded()) return false;
  if (!db.OpenConnection()) return false;
  const std::string deviceKey = IntToText(m_iDeviceKey);
  bool bInTransaction = false;
  // While the catalog is read-only, every sample's transactions are refused alike: the first
  // refusal of a spell is logged in one line, the others not at all.
  db.SetReadOnlyBeginsLogged(false);
  // m_bTransactionsRefused is the latch for a spell: ten refused samples in a row give one line,
  // and a committed transaction clears it, so the next refusal is logged again. Failures that are
  // not read-only refusals pass through here silently.
  auto refused = [&]() {
    if (db.IsReadOnlyRefusal() && !m_bTransactionsRefused) {
      LogDetail(m_sServerName, "Samples not written: the catalog is read-only (" + db.GetErrorDescription() +
                                   "); further refusals are not logged until a sample is written");
      m_bTransactionsRefused = true;
    }
  };

  // Only for a failure inside the configuration transaction, because it rolls back first. It
  // returns false so that the caller can leave with its result.
  auto suspend = [&]() {
    db.RollBackTransaction();
    db.CloseConnection();
    m_bLoggingSuspended = true;
    LogDetail(m_sServerName, "Logging suspended");
    return false;
  };

  try {
    // Compared for inequality only, not for order: a load with a different time is written once,
    // and the samples that follow it skip this block.
    if (m_sConfigTime != m_sLastLoggedConfigTime) {
      // This also compares the load with the last Server_Cfg row, so it has to run before the new
      // row is inserted; afterwards MAX(Cfg_Time) would find this load itself and no change would
      // show.
      WriteConfig(db, deviceKey, m_sConfigTime, statements);
      if (!db.BeginTransaction()) {
        refused();
        db.CloseConnection();
        return false;
      }
      // Tells the catch block below that there is a transaction to roll back. It is set only after
      // a successful begin and cleared before the commit.
      bInTransaction = true;
      bool bOk = db.ExecuteSQLQuery(statements);
      if (bOk) {
        TextLines text, issues;
        WriteConfigText(text);
        ListConfigIssues(issues);
        // The server's own node row is written here because WriteNodeConfigs starts with the
        // children of the node it is given.
        bOk = WriteNodeConfig(GetNodeSeq(), GetNodeKey(), GetNodeName(), text, issues, db);
      }
      bOk = bOk && WriteNodeConfigs(this, db);
      Subsystem* parts[] = {&m_cpu, &m_memory, &m_nic, &m_storage, &m_pci};
      for (Subsystem* s : parts) {
        if (!bOk) break;
        s->WriteConfig(deviceKey, m_sConfigTime, statements);
        bOk = db.ExecuteSQLQuery(statements);
      }
      // A failed statement suspends logging, whereas a refused begin or a failed commit leaves it
      // on, so the next sample tries this load again.
      if (!bOk) return suspend();
      bInTransaction = false;
      // Taken over only once committed: a failed commit writes this load's rows next time.
      if (!db.CommitTransation()) return false;
      m_bTransactionsRefused = false;
      m_sLastLoggedConfigTime = m_sConfigTime;
      m_bConfigLogPending = false;
    }

    // The sample's rows are put together first and handed to the catalog's writer as one
    // transaction, which may be committed with other servers' samples: a failing statement
    // undoes this sample alone, and it counts as written once its transaction committed.
    Subsystem* parts[] = {this, &m_nic, &m_storage, &m_pci};
    // The processor and memory subsystems are absent from this list because their figures are
    // columns of the server's own row, which the first entry writes.
    for (Subsystem* s : parts) s->WriteMetrics(deviceKey, m_sConfigTime, m_sSampleTime, statements);
    bool bStatementFailed = false;
    // Two kinds of failure come back: a failed statement suspends logging below, while a
    // transaction that failed otherwise loses this sample but lets the next one try.
    const bool bCommitted = db.ExecuteTransaction(statements, &bStatementFailed);
    if (bCommitted) m_bTransactionsRefused = false;
    else if (!bStatementFailed) refused();
    db.CloseConnection();
    if (bStatementFailed) {
      m_bLoggingSuspended = true;
      LogDetail(m_sServerName, "Logging suspended");
    }
    return bCommitted;
  } catch (const CWOLKException&) {
    // The database type could not be read for a time literal: nothing of this sample is
    // written, nothing is suspended.
    if (bInTransaction) db.RollBackTransaction();
    db.CloseConnection();
    return false;
  }
}

// Appends one Server_Cfg insert and executes nothing itself. When a reload is needed it returns
// false and leaves the list as it was.
bool ManagedServer::WriteConfig(RUXDatabaseInterface&, const std::string& deviceKey,
                                const std::string& cfgTime, StatementList& statements) {
  if (IsReloadNeeded()) return false;
  TextLines analysis;
  WriteStaticAnalysis(analysis);
  // Starts as this load's time and is replaced only when nothing differs from the last row. If
  // that row says changed at T1 and the load at T2 is equal, the T2 row keeps T1; a difference at
  // T3 stores T3.
  std::string changesTime = cfgTime;
  std::string tree;
  int mask = ReadLastServerConfig(tree, changesTime);
  statements.push_back(SqlStatement::Insert("Server_Cfg")
                           .Literal("TAV_Device_Key", deviceKey)
                           .Timestamp("Cfg_Time", cfgTime)
                           .Literal("Schema_Version", "3.1")
                           .Text("Server_Name", m_sServerName)
                           .Text("Product_Name", m_sProductName)
                           .Text("Server_Serial", m_sSerial)
                           .Text("Server_IP", m_sServerIp)
                           .Text("OS_Name", m_sOsName)
                           .Text("OS_Version", m_sOsVersion)
                           .Text("OS_Description", m_sOsDescription)
                           .Int("Phy_Processor_Qty", m_cpu.GetProcessorCount())
                           .Int("OS_Processor_Qty", m_cpu.GetUtilizationNodeCount())
                           .Int("Phy_Memory_MBytes", m_memory.GetPhysicalMemory())
                           .Int("OS_Memory_MBytes", m_memory.GetOsMemory())
                           .Int("Memory_Resiliency", m_memory.GetResilientMode())
                           .Int("Changes_Detected", mask)
                           .IsoTimestamp("Changes_Detected_Time", changesTime)
                           .Text("Static_Analysis", CfgItemList(analysis))
                           .Text("Cfg_Tree", tree)
                           .GetSql());
  return true;
}

// Returns a bit mask of what differs from the device's last row: 1 the tree, 2 name or address, 4
// operating system, 8 processor counts, 16 memory. A new address together with more memory gives 2
// + 16 = 18. Without a readable tree file nothing is compared: the result is 0 and the time passed
// in stays, so 0 alone does not prove an equal earlier row.
int ManagedServer::ReadLastServerConfig(std::string& treeText, std::string& changesDetectedTime) {
  if (!ReadConfigTreeFile(treeText)) return 0;
  const std::string key = IntToText(m_iDeviceKey);
  return ReadLastConfigRow(
      [&key](const std::string& changesColumn) {
        // The inner MAX does not filter on the schema version. If the newest row has another
        // version, no row is found, rather than an older one being compared.
        return "SELECT Server_Name, Product_Name, Server_Serial, Server_IP, OS_Name, OS_Version, "
               "OS_Description, Phy_Processor_Qty, OS_Processor_Qty, Phy_Memory_MBytes, OS_Memory_MBytes, "
               "Memory_Resiliency, Cfg_Tree, " + changesColumn +
               " AS Changes_Detected_Time FROM Server_Cfg WHERE Cfg_Time = (SELECT MAX(Cfg_Time) FROM "
               "Server_Cfg WHERE TAV_Device_Key = " +
               key + ") AND (Schema_Version = '3' OR Schema_Version = '3.1') AND TAV_Device_Key = " + key;
      },
      [&](AdoRecordSet& rs) {
        int mask = 0;
        if (rs.GetRawFieldValue("Cfg_Tree") != treeText) mask |= 1;
        if (rs.GetFieldValue("Server_Name") != m_sServerName || rs.GetFieldValue("Server_IP") != m_sServerIp)
          mask |= 2;
        if (rs.GetFieldValue("OS_Name") != m_sOsName || rs.GetFieldValue("OS_Version") != m_sOsVersion ||
            rs.GetFieldValue("OS_Description") != m_sOsDescription)
          mask |= 4;
        if (rs.GetFieldInt("Phy_Processor_Qty") != m_cpu.GetProcessorCount() ||
            rs.GetFieldInt("OS_Processor_Qty") != m_cpu.GetUtilizationNodeCount())
          mask |= 8;
        if (rs.GetFieldInt("Phy_Memory_MBytes") != m_memory.GetPhysicalMemory() ||
            rs.GetFieldInt("OS_Memory_MBytes") != m_memory.GetOsMemory() ||
            rs.GetFieldInt("Memory_Resiliency") != m_memory.GetResilientMode())
          mask |= 16;
        // The earlier time is carried forward only when every group matched; with any bit set the
        // caller's own time stands.
        if (mask == 0) changesDetectedTime = rs.GetFieldValue("Changes_Detected_Time");
        return mask;
      });
}

// Builds a single wide Server_Metrics row from the server and its five subsystems. It returns
// false without adding a statement when a reload is needed.
bool ManagedServer::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                                 const std::string& sampleTime, StatementList& statements) {
  if (IsReloadNeeded()) return false;
  // Has to precede GetIndividualProcessorBusy below, which supplies the text for the row.
  m_cpu.FormatIndividualProcessorBusy();
  std::string treeStatus, changedFrom;
  bool bWorse = BuildTreeStatus(treeStatus, changedFrom);

  SqlStatement row = SqlStatement::Insert("Server_Metrics");
  // A node's analysis columns, under its prefix; the server's own have none and no sequence.
  auto node = [&row](const std::string& prefix, HardwareComponent& n) {
    // With the prefix "Memory_" the columns become Memory_Node_Seq, Memory_Performance and so on;
    // with "" they are plain Performance, Message and the like. A new prefix therefore needs all
    // six columns in the table.
    if (!prefix.empty()) row.Int(prefix + "Node_Seq", n.GetNodeSeq());
    row.Int(prefix + "Analyzed_Samples", n.GetAnalyzedSamples())
        .Int(prefix + "Performance", n.GetPerformance())
        .Int(prefix + "Subtree_Status", n.GetSubtreeStatus())
        .Int(prefix + "Message", n.GetMessageId())
        .Int(prefix + "Action", n.GetActionId());
  };
  row.Literal("TAV_Device_Key", deviceKey)
      .Timestamp("Sample_Time", sampleTime)
      .Timestamp("Cfg_Time", cfgTime);
  node("", *this);
  node("Processor_", m_cpu);
  row.Number("Highest_Processor_Busy", m_cpu.GetBusiestUtilization().GetCurrent())
      .Number("Average_Processor_Busy", m_cpu.GetAverageUtilization().GetCurrent())
      .Text("Individual_Processor_Busy", m_cpu.GetIndividualProcessorBusy())
      .Number("Interrupts_Per_Sec", m_cpu.GetInterrupts().GetCurrent())
      .Number("Processor_Queue_Length", m_cpu.GetProcessorQueue().GetCurrent())
      .Number("Context_Switches_Per_Sec", m_cpu.GetContextSwitches().GetCurrent());
  node("Memory_", m_memory);
  row.Number("Hard_Page_Fault_Pct", m_memory.GetHardPageFaults().GetCurrent())
      .Number("Pages_Input_Per_Sec", m_memory.GetPagesInput().GetCurrent())
      .Number("Page_Faults_Per_Sec", m_memory.GetPageFaults().GetCurrent())
      .Number("Page_Reads_Per_Sec", m_memory.GetPageReads().GetCurrent())
      .Number("Available_MBytes", m_memory.GetAvailableMBytes().GetCurrent());
  node("NIC_", m_nic);
  row.Number("NIC_MBytes_Per_Sec", m_nic.GetNetworkThroughput().GetCurrent())
      .Number("NIC_MBits_TX_Per_Sec", m_nic.GetTransmitRate().GetCurrent())
      .Number("NIC_MBits_RX_Per_Sec", m_nic.GetReceiveRate().GetCurrent());
  node("Storage_", m_storage);
  row.Number("Storage_Transfers_Per_Sec", m_storage.GetTransfersMetric().GetCurrent())
      .Number("Storage_MBytes_Per_Sec", m_storage.GetMBytesMetric().GetCurrent());
  node("Host_Bus_", m_pci);
  row.Number("Host_Bus_MBytes_Per_Sec", m_pci.GetThroughput().GetCurrent())
      .Text("Tree_Status", treeStatus);
  // The column is named in both cases; without a worsening it gets an SQL NULL, passed as a
  // literal so that it is not stored as the word.
  if (bWorse) row.Text("Changed_From_Status", changedFrom);
  else row.Literal("Changed_From_Status", "NULL");
  statements.push_back(row.GetSql());
  return true;
}

// The retry state is asked before the attempt whether a failure should be logged, and told the
// outcome afterwards. The setting goes in before the connection is opened, so it covers a failed
// open too.
bool ManagedServer::StoreStaticAnalysis() {
  if (IsReloadNeeded()) return false;
  RUXDatabaseInterface db;
  db.SetFailuresLogged(m_staticAnalysisRetries.LogsNextFailure());
  const bool stored = StoreStaticAnalysis(db);
  m_staticAnalysisRetries.Attempted(stored, m_sServerName, "Latest_Static_Analysis stored");
  return stored;
}

// Keeps one row per device: a count of 0 inserts it, any other count updates it. The serial is
// written only by the insert.
bool ManagedServer::StoreStaticAnalysis(RUXDatabaseInterface& db) {
  if (!db.OpenConnection()) return false;
  TextLines analysis;
  WriteStaticAnalysis(analysis);
  const std::string text = CfgItemList(analysis);
  const std::string key = IntToText(m_iDeviceKey);
  bool bOk = false;
  try {
    int count = db.ExecuteForIntValue(
        "SELECT COUNT(*) AS Count FROM Latest_Static_Analysis WHERE TAV_Device_Key = " + key, "Count");
    SqlStatement sql = count == 0 ? SqlStatement::Insert("Latest_Static_Analysis")
                                        .Literal("TAV_Device_Key", key)
                                        .Timestamp("Cfg_Time", m_sConfigTime)
                                        .Text("Server_Serial", m_sSerial)
                                        .Text("Static_Analysis", text)
                                  : SqlStatement::Update("Latest_Static_Analysis")
                                        .Timestamp("Cfg_Time", m_sConfigTime)
                                        .Text("Static_Analysis", text)
                                        .Where("TAV_Device_Key = " + key);
    bOk = db.ExecuteQuery(sql.GetSql());
  } catch (const CWOLKException&) {
    bOk = false;
  }
  // Closed after a failed statement as well, and a failed close makes the whole store count as
  // failed.
  bool bClosed = db.CloseConnection();
  return bOk && bClosed;
}

// Device key and time come from the server, whichever node is described, which ties the row to the
// same load as Server_Cfg. Cfg_Issues is left out of the insert when there are none.
bool ManagedServer::WriteNodeConfig(int nodeSeq, const std::string& nodeKey,
                                    const std::string& nodeName, const TextLines& configText,
                                    const TextLines& issues, RUXDatabaseInterface& connection) {
  SqlStatement row = SqlStatement::Insert("Node_Cfg")
                         .Int("TAV_Device_Key", m_iDeviceKey)
                         .Timestamp("Cfg_Time", m_sConfigTime)
                         .Int("Node_Seq", nodeSeq)
                         .Text("Node_Id", nodeKey)
                         .Text("Node_Name", nodeName)
                         .Text("Cfg_Text", CfgItemList(configText));
  if (!issues.empty()) row.Text("Cfg_Issues", CfgItemList(issues));
  return connection.ExecuteQuery(row.GetSql());
}

// Walks depth first, each node's row before those of its children. The first failure ends the walk
// at every level, and LogData then rolls back the rows already written.
bool ManagedServer::WriteNodeConfigs(GenericObject* node, RUXDatabaseInterface& connection) {
  for (int i = 0; i < node->GetChildCount(); ++i) {
    GenericObject* child = node->GetChild(i);
    // Declared inside the loop so that each child starts with empty lists and does not inherit its
    // sibling's lines.
    TextLines text, issues;
    // Every node below the server is a component.
    auto* component = dynamic_cast<HardwareComponent*>(child);
    if (component != nullptr) {
      component->WriteConfigText(text);
      component->ListConfigIssues(issues);
    }
    if (!WriteNodeConfig(child->GetNodeSeq(), child->GetNodeKey(), child->GetNodeName(), text,
                         issues, connection))
      return false;
    if (!WriteNodeConfigs(child, connection)) return false;
  }
  return true;
}
