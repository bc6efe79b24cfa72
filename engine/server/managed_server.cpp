#include "engine/server/managed_server.h"

#include <cstdio>

#include "engine/framework/cfg_item_list.h"
#include "engine/framework/performance_status.h"
#include "foundation/cwolk_exception.h"
#include "foundation/device_file_name.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/sql_dialect.h"
#include "foundation/text_helpers.h"
#include "platform/paths/paths.h"
#include "foundation/sql_literal.h"
#include "foundation/tree_file_text.h"

namespace {

// Message ids of the server node's analysis.
constexpr int kMessageNotEnoughSamples = 100;
constexpr int kMessageNotEnoughSamplesInvalid = 101;
constexpr int kMessageNormal = 110;
constexpr int kMessageNormalInvalid = 121;
constexpr int kMessageMinor = 120;
constexpr int kMessageMajor = 130;
constexpr int kMessageInvalid = 131;
constexpr int kActionNotEnoughSamples = 100;
constexpr int kActionNotEnoughSamplesInvalid = 120;
constexpr int kActionCpu = 130;
constexpr int kActionSeveral = 135;

std::string SqlTimestamp(const std::string& time) { return TimestampLiteralPrefix(time) + "'"; }

std::string LocalIsoTimeNow() {
  std::string iso;
  GetTimestampText(iso);
  return iso;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction, settings, modes

ManagedServer::ManagedServer(const std::string& serial) : Subsystem("Server"), m_sSerial(serial) {
  SetNodeKey("Server");
  SetMode(ModeMonitorAlert);
  m_bConfigLogPending = true;
  m_iLastOutcome = 0;
  m_bSettingsChanged = false;
  SetAgentInfo(&m_agentInfo);
}

ManagedServer::~ManagedServer() { ManagedServer::Reset(); }

void ManagedServer::SetServerName(const std::string& name) {
  // A server renamed on the management server keeps its page tree: the file follows the name.
  if (!m_sServerName.empty() && name != m_sServerName) {
    const std::string from = ConfigTreeFilePath(m_sServerName), to = ConfigTreeFilePath(name);
    if (from != to && std::rename(from.c_str(), to.c_str()) != 0) std::remove(from.c_str());
  }
  m_sServerName = name;
  m_agentInfo.SetServerName(name);
  std::lock_guard<std::mutex> guard(m_ReportNameMutex);
  m_sReportName = name;
}

std::string ManagedServer::GetReportName() const {
  std::lock_guard<std::mutex> guard(m_ReportNameMutex);
  return m_sReportName;
}

void ManagedServer::SetMode(int mode) {
  m_iMode = mode;
  switch (mode) {
    case ModeMonitor: m_bLogging = false; m_bAlerting = false; break;
    case ModeMonitorLog: m_bLogging = true; m_bAlerting = false; break;
    case ModeMonitorAlert: m_bLogging = false; m_bAlerting = true; break;
    case ModeMonitorLogAlert: m_bLogging = true; m_bAlerting = true; break;
    default: break;  // kept as they were
  }
}

std::string ManagedServer::GetModeName() const {
  switch (m_iMode) {
    case ModeMonitor: return "<!=DVCT_Monitor=RUXMSG>Monitor<!/DVCT_Monitor>";
    case ModeMonitorLog: return "<!=DVCT_Monitor_Log=RUXMSG>Monitor & Log<!/DVCT_Monitor_Log>";
    case ModeMonitorAlert: return "<!=DVCT_Monitor_Alert=RUXMSG>Monitor & Alert<!/DVCT_Monitor_Alert>";
    case ModeMonitorLogAlert:
      return "<!=DVCT_Monitor_Log_Alert=RUXMSG>Monitor, Log & Alert<!/DVCT_Monitor_Log_Alert>";
    default: return "";
  }
}

std::string ManagedServer::GetNodeName() {
  std::string name = m_sProductName;
  return TrimRight(name);
}

// ---------------------------------------------------------------------------------------
// Schedule and lock

bool ManagedServer::IsDueForSample(std::time_t now) const {
  return !IsReloadNeeded() && m_tNextRunTime.load() <= now;
}

bool ManagedServer::IsDueForLoad(std::time_t now) const {
  return IsReloadNeeded() && m_tNextRunTime.load() <= now;
}

void ManagedServer::Deactivate() {
  m_bKeepMonitoring = false;
  m_tNextRunTime = 0;
}

void ManagedServer::ScheduleSample(bool log) {
  std::time_t next = m_tNextOverflowCheckTime < m_tNextSampleTime ? m_tNextOverflowCheckTime
                                                                   : m_tNextSampleTime;
  m_tNextRunTime = next;
  if (log)
    LogDetail(m_sServerName, "ScheduleSample in " +
                                 std::to_string(static_cast<long long>(next - GetTimeNow())) +
                                 " seconds.");
}

void ManagedServer::Reschedule(int seconds) {
  m_tNextRunTime = GetTimeNow() + seconds;
  LogDetail(m_sServerName, "Reschedule in " + std::to_string(seconds) + " seconds");
}

bool ManagedServer::SetState(ServerState state) {
  m_ePreviousState = m_eState;
  m_eState = state;
  if (m_ePreviousState == m_eState) return false;
  LogDetail(m_sServerName, "State changed from " + std::to_string(m_ePreviousState) + " to " +
                               std::to_string(m_eState));
  return true;
}

bool ManagedServer::HandleCriticalError(bool critical) {
  bool bCriticalPath = false;
  if (critical) {
    SetStatus(StatusCritical, kCriticalMessage);
    bCriticalPath = true;
  } else if (m_iLastOutcome == 1) {
    SetStatus(StatusUnknown, kCriticalMessage);
  } else if (m_iLastOutcome == 0 || m_iLastOutcome == 2) {
    SetStatus(StatusCritical, kCriticalMessage);
    bCriticalPath = true;
  }
  if (bCriticalPath) {
    Reset();
    Reschedule(kCriticalRetrySeconds);
    LogDetail(m_sServerName, "Critical Error");
  }
  m_iLastOutcome = 2;
  UpdateMonitoredServersMode();
  return bCriticalPath;
}

// ---------------------------------------------------------------------------------------
// SNMP session

bool ManagedServer::OpenSNMP() {
  try {
    m_session.CloseSession();
  } catch (const CWOLKException&) {
  }
  m_session.SetAgent(m_sServerIp);
  m_session.SetDeviceKey(m_iCorvaneDeviceKey);
  bool bAnswered = false;
  try {
    bAnswered = m_session.OpenSession();
  } catch (const CWOLKException&) {
    bAnswered = false;
  }
  if (bAnswered) return true;
  // An agent that does not answer the probe is as good as no session: running the cycle
  // against it would only turn every read into a failure.
  try {
    m_session.CloseSession();
  } catch (const CWOLKException&) {
  }
  SetState(StateSnmpOpenFailed);
  LogDetail(m_sServerName, "Open SNMP Session failed");
  if (!HandleCriticalError(false)) Reschedule(kOpenRetrySeconds);
  return false;
}

bool ManagedServer::CloseSNMP() {
  try {
    return m_session.CloseSession();
  } catch (const CWOLKException&) {
    return false;
  }
}

// ---------------------------------------------------------------------------------------
// Work cycle

void ManagedServer::DoWork(std::time_t now) {
  if (m_eState != StateOk) LogDetail(m_sServerName, "Entering DoWork");
  m_statusTracker.SetIdentity(m_iCorvaneDeviceKey, m_iDeviceKey, m_sServerName, m_sServerIp, m_iMode);
  if (m_bSettingsChanged) ReloadSettings();
  if (CheckSampleInterval()) {
    m_bConfigLogPending = true;
    LogDetail(m_sServerName, "Sampling frequency changed - session resetting");
  }
  if (LoadConfig(m_session)) {
    m_sConfigTime = LocalIsoTimeNow();
    m_bConfigLogPending = true;
    StoreStaticAnalysis();
    std::time_t t = GetTimeNow();
    m_tNextOverflowCheckTime = t + m_iSafePollInterval;
    m_tNextSampleTime = t + GetSampleSeconds();
    ScheduleSample(false);
  } else if (!IsReloadNeeded()) {
    Sample(now);
  }
}

void ManagedServer::ReloadSettings() {
  // Cleared before the row is read: a change written meanwhile is re-read next cycle.
  m_bSettingsChanged = false;
  RUXDatabaseInterface db;
  if (db.OpenConnection()) {
    AdoRecordSet rs = db.ExeGetRecordSet(
        "SELECT m.Server_Serial, d.Server_Name, d.Server_IP, m.Mode_Of_Operation, "
        "m.Analysis_Samples FROM TAV_Monitored_Servers m INNER JOIN TAV_Discovered_Servers d "
        "ON m.Server_Serial = d.Server_Serial WHERE m.Server_Serial = " +
        SqlText(m_sSerial));
    if (rs.GetRecordCount() == 1) {
      SetServerName(rs.GetFieldValue("Server_Name"));
      m_sServerIp = rs.GetFieldValue("Server_IP");
      SetMode(rs.GetFieldInt("Mode_Of_Operation"));
      m_iAnalysisSamples = rs.GetFieldInt("Analysis_Samples");
      SetAnalysisSamples(m_iAnalysisSamples);
      m_bConfigLogPending = true;
      m_statusTracker.RequestRepublish();
    }
    rs.Close();
    db.CloseConnection();
  }
}

bool ManagedServer::CheckSampleInterval() {
  int v = 0;
  try {
    v = m_session.GetInteger(kPollingIntervalOid);
  } catch (const CWOLKException&) {
    v = 0;
  }
  int c = GetSampleSeconds();
  int interval = v > 0 ? v : (c == 0 ? kDefaultSampleSeconds : c);
  if (interval == c) return false;
  m_agentInfo.SetSampleSeconds(interval);
  StoreSampleSeconds();
  return true;
}

void ManagedServer::StoreSampleSeconds() {
  RUXDatabaseInterface db;
  if (!db.OpenConnection()) return;
  db.ExecuteQuery("UPDATE TAV_Monitored_Servers SET Sample_Seconds = " +
                  IntToText(GetSampleSeconds()) + " WHERE Server_Serial = " + SqlText(m_sSerial));
  db.CloseConnection();
}

bool ManagedServer::Sample(std::time_t now) {
  // Overflow step: the scheduler took the server for a check between samples.
  if (m_tNextOverflowCheckTime < m_tNextSampleTime && now < m_tNextSampleTime) {
    bool bChecked = false;
    try {
      bChecked = CheckMetricOverflow(m_session);
    } catch (const CWOLKException&) {
      bChecked = false;
    }
    if (bChecked) {
      m_iLastOutcome = 1;
      SetState(StateOk);
      m_tNextOverflowCheckTime = GetTimeNow() + m_iSafePollInterval;
      ScheduleSample(false);
      return true;
    }
    SetState(StateOverflowCheckFailed);
    LogDetail(m_sServerName, "CheckMetricOverflow failed.");
    if (!HandleCriticalError(false)) {
      m_tNextOverflowCheckTime = GetTimeNow() + kOverflowRetrySeconds;
      ScheduleSample(true);
    }
    return false;
  }

  // The agent refreshes its data on its own schedule; until the reference value moves there
  // is nothing new to sample.
  try {
    std::string reference = m_session.GetText(kReferenceValueOid);
    if (reference == m_sLastReferenceValue) {
      m_ePreviousState = m_eState;
      m_tNextSampleTime = GetTimeNow() + 1;
      if (m_tNextOverflowCheckTime < m_tNextSampleTime) m_tNextOverflowCheckTime = m_tNextSampleTime;
      ScheduleSample(false);
      return true;
    }
    m_sLastReferenceValue = reference;
  } catch (const CWOLKException&) {
  }

  if (InValidateConfig(m_session)) {
    SetState(StateConfigInvalidated);
    HandleCriticalError(true);
    return false;
  }

  std::string iso;
  m_sDisplaySampleTime = GetTimestampText(iso);
  m_sSampleTime = iso;
  m_bPreviousSampleGood = m_bSampleGood;
  m_bSampleGood = false;

  bool bResult = true;
  if (CollectMetrics(m_session)) {
    if (m_bCollectedAll) {
      m_cpu.KeepLastGoodValues();
      m_memory.KeepLastGoodValues();
      m_nic.KeepLastGoodValues();
      m_storage.SaveDiskCounterBaselines();
    } else if (m_bCollectedPartially) {
      ComputeSubsystemSamples();
    }
    SampleMetrics();
    AnalyzePerformance();
    LogData();
    UpdateMonitoredServersMode();
    m_iLastOutcome = 1;
    SetState(StateOk);
  } else {
    SetState(StateSampleFailed);
    if (HandleCriticalError(false)) return false;
  }

  std::time_t t = GetTimeNow();
  m_tNextOverflowCheckTime = t + m_iSafePollInterval;
  if (m_bCollectedPartially) {
    m_tNextSampleTime += GetSampleSeconds() / 2;
  } else {
    m_tNextSampleTime += GetSampleSeconds();
    if (m_tNextSampleTime <= t) m_tNextSampleTime = t + 1;
  }
  ScheduleSample(false);
  return bResult;
}

void ManagedServer::ComputeSubsystemSamples() {
  m_cpu.UseLastGoodValues();
  m_memory.UseLastGoodValues();
  m_nic.UseLastGoodValues();
  m_storage.ComputeDiskSamples();
}

void ManagedServer::Reset() {
  Subsystem::Reset();
  m_cpu.Reset();
  m_memory.Reset();
  m_storage.Reset();
  m_nic.Reset();
  m_pci.Reset();
  ClearChildren();
  m_statusTracker.ResetPublishedStatus(m_iCorvaneDeviceKey, GetPerformance());
  SetReloadNeeded(true);
  m_bActive = false;
  m_bConfigLogPending = false;
  std::remove(ConfigTreeFilePath(m_sServerName).c_str());
  m_sConfigTime = LocalIsoTimeNow();
}

// ---------------------------------------------------------------------------------------
// Configuration load and validation

bool ManagedServer::LoadConfig(SnmpSession& session) {
  if (!IsReloadNeeded()) return false;
  Reset();

  auto fail = [this](const std::string& line) {
    LogDetail(m_sServerName, line);
    SetState(StateLoadConfigFailed);
    HandleCriticalError(true);
    m_bSampleGood = false;
    return false;
  };

  if (!m_agentInfo.UpdateAgentVersion(session)) return fail("UpdateAgentVersion() returned false");

  try {
    std::string agentSerial = session.GetText(kSerialNumberOid);
    if (agentSerial != m_sSerial)
      return fail("In LoadConfig - Serial Number mismatch: Corvane= " + m_sSerial +
                  ", Agent = " + agentSerial);
    m_sProductName = session.GetText(kProductNameOid);
    m_sOsName = session.GetText(kOsNameOid);
    m_sOsVersion = session.GetText(kOsVersionOid);
    m_agentInfo.SetOsType(session.GetInteger(kOsTypeOid));
    m_agentInfo.SetServerSerial(m_sSerial);
    m_agentInfo.SetServerName(m_sServerName);
    m_sOsDescription = session.GetText(kOsDescriptionOid);
    InitializeMetrics();
  } catch (const CWOLKException&) {
    return fail("In LoadConfig - Server section failed");
  }

  try {
    // The first row of the enclosure column, if any.
    SnmpTableWalk walk(session, kEnclosureColumn);
    SnmpValue enclosure;
    if (walk.Next(enclosure)) {
      SnmpOid name = enclosure.GetNameOid();
      m_iEnclosureBay = static_cast<int>(name.GetComponent(name.GetLength() - 1));
      m_sEnclosureName = enclosure.GetText();
    }
  } catch (const CWOLKException&) {
    m_iEnclosureBay = 0;
  }

  m_cpu.SetModel(m_sProductName);
  if (!m_cpu.LoadConfig(session, &m_agentInfo)) return fail("LoadConfig - CPU load failed");
  if (!m_memory.LoadConfig(session, &m_agentInfo)) return fail("LoadConfig - Memory load failed");
  m_pci.SetModelName(m_sProductName);
  if (!m_pci.LoadConfig(session, &m_agentInfo)) return fail("LoadConfig - PCI load failed");
  m_nic.SetPCISubsystem(&m_pci);
  if (!m_nic.LoadConfig(session, &m_agentInfo)) return fail("LoadConfig - NIC load failed");
  m_iSafePollInterval = m_nic.GetMaxSafePollInterval();
  if (!m_storage.LoadConfig(session, &m_agentInfo)) return fail("LoadConfig - Storage load failed");

  m_storage.LinkControllersToPciDevices(&m_pci);
  m_storage.BuildTree();
  m_pci.DropUnclaimedChipsetDevices();
  m_pci.SetOperatingSpeeds();

  AddChild(&m_cpu);
  AddChild(&m_memory);
  AddChild(&m_nic);
  AddChild(&m_storage);
  AddChild(&m_pci);
  SetAnalysisSamples(m_iAnalysisSamples);
  AssignNodeSeq(0);
  WriteConfigTree(nullptr);

  if (!InitializeMetrics(session)) return fail("LoadConfig - InitializeMetrics returned false");

  SetState(StateOk);
  SetReloadNeeded(false);
  return true;
}

bool ManagedServer::InitializeMetrics(SnmpSession& session) { return m_nic.PrimeMetrics(session); }

bool ManagedServer::InitializeMetrics() {
  if (!IsReloadNeeded()) return false;
  ClearDisplayMetrics();
  AppendDisplayMetric(&m_cpu.GetAverageUtilization());
  AppendDisplayMetric(&m_memory.GetAvailableMBytes());
  AppendDisplayMetric(&m_memory.GetPageFaults());
  AppendDisplayMetric(&m_nic.GetNetworkThroughput());
  AppendDisplayMetric(&m_storage.GetMBytesMetric());
  AppendDisplayMetric(&m_pci.GetThroughput());
  return true;
}

bool ManagedServer::CheckMetricOverflow(SnmpSession& session) {
  if (IsReloadNeeded()) return false;
  return m_nic.CheckCounterOverflow(session);
}

bool ManagedServer::InValidateConfig(SnmpSession& session) {
  if (IsReloadNeeded()) return false;
  std::string agentSerial;
  try {
    agentSerial = session.GetText(kSerialNumberOid);
  } catch (const CWOLKException&) {
    SetReloadNeeded(true);
    LogDetail(m_sServerName, "InValidateConfig - serial number retrival failed");
    m_bSampleGood = false;
    return true;
  }
  if (agentSerial != m_sSerial) {
    SetReloadNeeded(true);
    LogDetail(m_sServerName, "InValidateConfig - Serial Number changed");
    LogDetail(m_sServerName, "Was '" + m_sSerial + "', now '" + agentSerial + "'");
    return true;
  }
  struct Part {
    Subsystem* pSubsystem;
    const char* szName;
  };
  const Part parts[] = {{&m_cpu, "Processors"},
                        {&m_memory, "Memory"},
                        {&m_nic, "Network Connections"},
                        {&m_storage, "Storage"},
                        {&m_pci, "Host Bus"}};
  for (const Part& part : parts) {
    if (part.pSubsystem->InValidateConfig(session)) {
      SetReloadNeeded(true);
      LogDetail(m_sServerName, std::string("InValidateConfig - ") + part.szName);
      m_bSampleGood = false;
      return true;
    }
  }
  return false;
}

bool ManagedServer::CollectMetrics(SnmpSession& session) {
  if (IsReloadNeeded()) return false;
  m_bCollectedAll = m_bCollectedPartially = m_bCollectedNone = false;

  struct Part {
    Subsystem* pSubsystem;
    const char* szPartialLine;  // null: no line
  };
  const Part parts[] = {{&m_cpu, "CollectMetrics - CPU Partial Collect"},
                        {&m_memory, "CollectMetrics - memory Partial Collect"},
                        {&m_nic, "CollectMetrics - NIC Partial Collect"},
                        {&m_storage, "CollectMetrics - storage Partial Collect"},
                        {&m_pci, nullptr}};
  for (const Part& part : parts) {
    if (part.pSubsystem->CollectMetrics(session)) continue;
    ++m_iPartialCollectCount;
    if (m_iPartialCollectCount == kMaxPartialCollects) {
      m_bSampleGood = false;
      m_iPartialCollectCount = 0;
      return false;
    }
    if (m_bPreviousSampleGood) {
      m_bCollectedPartially = true;
      m_bSampleGood = true;
      if (part.szPartialLine != nullptr) LogDetail(m_sServerName, part.szPartialLine);
      return true;
    }
  }

  const Subsystem* counted[] = {&m_cpu, &m_memory, &m_nic, &m_storage};
  bool bAll = true, bNone = true;
  for (const Subsystem* s : counted) {
    bAll = bAll && s->CollectedAll();
    bNone = bNone && s->CollectedNone();
  }
  if (bAll) {
    m_bCollectedAll = true;
    m_bSampleGood = true;
    m_iPartialCollectCount = 0;
    return true;
  }
  if (bNone) {
    m_bCollectedNone = true;
    m_bSampleGood = false;
    m_iPartialCollectCount = 0;
    LogDetail(m_sServerName, "CollectMetrics - Collect Fully failed");
    return false;
  }
  ++m_iPartialCollectCount;
  if (m_iPartialCollectCount == kMaxPartialCollects || !m_bPreviousSampleGood) {
    m_bSampleGood = false;
    m_iPartialCollectCount = 0;
    return false;
  }
  m_bCollectedPartially = true;
  m_bSampleGood = true;
  return true;
}

bool ManagedServer::SampleMetrics() {
  if (IsReloadNeeded()) return false;
  m_cpu.SampleMetrics();
  m_memory.SampleMetrics();
  m_nic.SampleMetrics();
  m_storage.SampleMetrics();
  m_pci.SampleMetrics();
  CountSample();
  return true;
}

ManagedServer::ServerVerdict ManagedServer::JudgeServer(const int subsystemStatus[5], bool bAllValid,
                                                       bool bEnoughSamples) {
  // The worst subsystem and the action that points at it (several at the same level: 135).
  int w = subsystemStatus[0];
  int a = kActionCpu;
  for (int i = 1; i < 5; ++i) {
    int s = subsystemStatus[i];
    if (s > w) {
      w = s;
      a = kActionCpu + i;
    } else if (s == w) {
      a = kActionSeveral;
    }
  }
  if (!bEnoughSamples)
    return bAllValid ? ServerVerdict{StatusUnknown, kMessageNotEnoughSamples, kActionNotEnoughSamples}
                     : ServerVerdict{StatusUnknown, kMessageNotEnoughSamplesInvalid,
                                     kActionNotEnoughSamplesInvalid};
  switch (w) {
    case StatusNormal: return {StatusNormal, bAllValid ? kMessageNormal : kMessageNormalInvalid, 0};
    case StatusMinor: return {StatusMinor, bAllValid ? kMessageMinor : kMessageInvalid, a};
    case StatusMajor: return {StatusMajor, bAllValid ? kMessageMajor : kMessageInvalid, a};
    default: return {StatusUnknown, kCriticalMessage, 0};
  }
}

bool ManagedServer::AnalyzePerformance() {
  if (IsReloadNeeded()) return false;
  m_bActive = true;
  Subsystem* parts[] = {&m_cpu, &m_memory, &m_nic, &m_storage, &m_pci};
  for (Subsystem* s : parts) s->AnalyzePerformance();
  bool bAllValid = true;
  int statuses[5];
  for (int i = 0; i < 5; ++i) {
    bAllValid = parts[i]->IsValid() && bAllValid;
    statuses[i] = parts[i]->GetPerformance();
  }
  ServerVerdict v = JudgeServer(statuses, bAllValid, HasEnoughSamples());
  SetStatusWithAction(v.iStatus, v.iMessage, v.iAction);
  RollUpStatus();
  return true;
}

void ManagedServer::SetAnalysisSamples(int count) {
  Subsystem::SetAnalysisSamples(count);
  m_cpu.SetAnalysisSamples(count);
  m_memory.SetAnalysisSamples(count);
  m_nic.SetAnalysisSamples(count);
  m_storage.SetAnalysisSamples(count);
  m_pci.SetAnalysisSamples(count);
}

uint32_t ManagedServer::GetConfigIssueFlags() {
  uint32_t flags = 0;
  if (m_cpu.HasConfigIssues()) flags |= 1;
  if (m_memory.HasConfigIssues()) flags |= 2;
  if (m_nic.HasConfigIssues()) flags |= 4;
  if (m_storage.HasConfigIssues()) flags |= 8;
  if (m_pci.HasConfigIssues()) flags |= 16;
  m_uConfigIssueFlags = flags;
  return flags;
}

bool ManagedServer::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  static const char* const kTexts[] = {
      "<!=DVST_Processor_Issue=RUXMSG>Issues identified in Processor configuration.<!/DVST_Processor_Issue>",
      "<!=DVST_Memory_Issue=RUXMSG>Issues identified in Memory configuration.<!/DVST_Memory_Issue>",
      "<!=DVST_Network_Issue=RUXMSG>Issues identified in Network configuration.<!/DVST_Network_Issue>",
      "<!=DVST_Storage_Issue=RUXMSG>Issues identified in Storage configuration.<!/DVST_Storage_Issue>",
      "<!=DVST_HostBus_Issue=RUXMSG>Issues identified in Host Bus configuration.<!/DVST_HostBus_Issue>"};
  size_t before = lines.size();
  for (int bit = 0; bit < 5; ++bit)
    if (flags & (1u << bit)) lines.push_back(kTexts[bit]);
  return lines.size() > before;
}

bool ManagedServer::WriteStaticAnalysis(TextLines& lines) {
  lines.push_back("<!=DVST_Server_Name=RUXMSG>Server Name: <b><!/DVST_Server_Name>" + m_sServerName + "</b>");
  lines.push_back("<!=DVST_Server_Ip=RUXMSG>Server IP: <b><!/DVST_Server_Ip>" + m_sServerIp + "</b>");
  lines.push_back("<!=DVST_Serial_Number=RUXMSG>Serial Number: <b><!/DVST_Serial_Number>" + m_sSerial + "</b>");
  lines.push_back("<br>");
  m_cpu.WriteStaticAnalysis(lines);
  m_memory.WriteStaticAnalysis(lines);
  m_nic.WriteStaticAnalysis(lines);
  m_storage.WriteStaticAnalysis(lines);
  m_pci.WriteStaticAnalysis(lines);
  return true;
}

bool ManagedServer::UpdateMonitoredServersMode() {
  DeviceKnowledge known = m_statusTracker.QueryDeviceKnown();
  if (known == DeviceKnowledge::Known) {
    SubsystemStatusList statuses;
    statuses.push_back({"Server", GetPreviousPerformance(), GetPerformance(), GetMessageId()});
    for (int i = 0; i < GetChildCount(); ++i) {
      GenericObject* child = GetChild(i);
      statuses.push_back({child->GetTypeName(), child->GetPreviousPerformance(),
                          child->GetPerformance(), child->GetMessageId()});
    }
    // The answer that decided monitoring is the one the publication goes by.
    m_statusTracker.Update(statuses, known);
  } else if (known == DeviceKnowledge::Unknown) {
    m_bKeepMonitoring = false;
    m_tNextRunTime = 0;
    LogDetail(m_sServerName, "Device does not exist in KOR - setting is monitored flag to false");
    if (!m_statusTracker.MarkNotMonitored())
      LogDetail(m_sServerName, "UpdateMonitoredServersMode() returned false");
  }
  // A failed query proves nothing: the user's selection stays and the next sample asks again.
  return true;
}

// ---------------------------------------------------------------------------------------
// Tree file and inventory text

std::string ManagedServer::ConfigTreeFilePath(const std::string& serverName) {
  return platform::paths::Join(GetExtensionBase(), "\\htm\\" + DeviceFileName(serverName) + ".txt");
}

bool ManagedServer::WriteConfigTree(FILE*) {
  FILE* file = std::fopen(ConfigTreeFilePath(m_sServerName).c_str(), "w+");
  if (file == nullptr) return false;
  PlaceInTree("", "Server", 0);
  WriteConfigTreeLine(file);
  Subsystem* parts[] = {&m_cpu, &m_memory, &m_nic, &m_storage, &m_pci};
  for (Subsystem* s : parts) {
    if (s->IsReloadNeeded()) continue;
    if (!s->WriteConfigTree(file)) {
      std::fclose(file);
      return false;
    }
  }
  std::fflush(file);
  std::fclose(file);
  return true;
}

bool ManagedServer::ReadConfigTreeFile(std::string& text) {
  return ReadTreeFileText(ConfigTreeFilePath(m_sServerName), text);
}

void ManagedServer::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=DVST_Server_model=RUXMSG>*Server Model<!/DVST_Server_model>");
  std::string model = m_sProductName;
  if (m_iEnclosureBay > 0)
    model += "<!=DVST_In_Slot=RUXMSG> in Slot <!/DVST_In_Slot>" + IntToText(m_iEnclosureBay) +
             "<!=DVST_Of=RUXMSG> of <!/DVST_OF>" + m_sEnclosureName +
             "<!=DVST_Period=RUXMSG>.<!/DVST_Period>";
  lines.push_back(model);
  lines.push_back("<!=DVST_Serial_Number=RUXMSG>Serial Number: <b><!/DVST_Serial_Number>" + m_sSerial);
  int p = m_cpu.GetProcessorCount();
  lines.push_back(IntToText(p) + "<!=DVST_Sp_Phy_Pro=RUXMSG>&nbsp;Physical Processor(s)<!/DVST_Sp_Phy_Pro>");
  m_memory.WriteInventorySummary(lines);
  m_nic.WriteInventorySummary(lines);
  m_storage.WriteInventorySummary(lines);
  m_pci.WriteInventorySummary(lines);
  lines.push_back("&nbsp");
  lines.push_back("<!=DVST_Operating_system=RUXMSG>*Operating System<!/DVST_Operating_system>");
  lines.push_back(m_sOsName + ", " + m_sOsVersion);
  lines.push_back(m_sOsDescription);
  lines.push_back("<!=DVST_Management_Agents=RUXMSG>Management Agents <!/DVST_Management_Agents>" +
                  m_agentInfo.GetAgentVersionText());
  int n = m_cpu.GetUtilizationNodeCount();
  if (n < 1) n = p;
  std::string using_ = "<!=DVST_Using_Sp=RUXMSG>Using&nbsp;<!/DVST_Using_Sp>";
  if (n == 1) using_ += "<!=DVST_1_Pro=RUXMSG>1 processor<!/DVST_1_Pro>";
  else using_ += IntToText(n) + "<!=DVST_Pros=RUXMSG>&nbsp;processors<!/DVST_Pros>";
  using_ += "<!=DVST_Space=RUXMSG> <!/DVST_Space>";
  lines.push_back(using_);
  int mb = m_memory.GetOsMemory();
  if (mb > 1)
    lines.push_back("<!=DVST_Address_Sp=RUXMSG>Addressing&nbsp<!/DVST_Address_Sp>" + IntToText(mb) +
                    "<!=DVST_Sp_MB_Of_Mem=RUXMSG>&nbsp;MBytes of Memory<!/DVST_Sp_MB_Of_Mem>");
  int d = m_storage.GetOsPhysicalDiskCount();
  if (IsWindows()) {
    if (d == 1) lines.push_back("<!=DVST_1_Win_Phy_Disk=RUXMSG>1 Windows Physical Disk<!/DVST_1_Win_Phy_Disk>");
    else lines.push_back(IntToText(d) + "<!=DVST_Win_Phy_Disk=RUXMSG> Windows Physical Disks<!/DVST_Win_Phy_Disk>");
  } else if (IsLinux()) {
    if (d == 1) lines.push_back("<!=DVST_1_Lin_Phy_Disk=RUXMSG>1 Linux Physical Disk<!/DVST_1_Lin_Phy_Disk>");
    else lines.push_back(IntToText(d) + "<!=DVST_Lin_Phy_Disk=RUXMSG> Linux Physical Disks<!/DVST_Lin_Phy_Disk>");
  }
}

void ManagedServer::WriteTreeStatusScript(GenericObject* node, TextLines& lines) {
  for (int i = 0; i < node->GetChildCount(); ++i) {
    GenericObject* child = node->GetChild(i);
    lines.push_back("TreeArray[" + std::to_string(lines.size()) + "] = new TreeStatus('" +
                    child->GetNodeKey() + "'," + std::to_string(child->GetSubtreeStatus()) + ");\n");
    WriteTreeStatusScript(child, lines);
  }
}

// ---------------------------------------------------------------------------------------
// Rows

bool ManagedServer::LogData() {
  RUXDatabaseInterface db;
  StatementList statements;
  if (!m_bLogging || m_bLoggingSuspended || IsReloadNeeded()) return false;
  if (!db.OpenConnection()) return false;
  const std::string deviceKey = IntToText(m_iDeviceKey);
  bool bInTransaction = false;

  auto suspend = [&]() {
    db.RollBackTransaction();
    db.CloseConnection();
    m_bLoggingSuspended = true;
    LogDetail(m_sServerName, "Logging suspended");
    return false;
  };

  try {
    if (m_sConfigTime != m_sLastLoggedConfigTime) {
      WriteConfig(db, deviceKey, m_sConfigTime, statements);
      if (!db.BeginTransaction()) {
        db.CloseConnection();
        return false;
      }
      bInTransaction = true;
      bool bOk = db.ExecuteSQLQuery(statements);
      if (bOk) {
        TextLines text, issues;
        WriteConfigText(text);
        ListConfigIssues(issues);
        bOk = WriteNodeConfig(GetNodeSeq(), GetNodeKey(), GetNodeName(), text, issues, db);
      }
      bOk = bOk && WriteNodeConfigs(this, db);
      Subsystem* parts[] = {&m_cpu, &m_memory, &m_nic, &m_storage, &m_pci};
      for (Subsystem* s : parts) {
        if (!bOk) break;
        s->WriteConfig(deviceKey, m_sConfigTime, statements);
        bOk = db.ExecuteSQLQuery(statements);
      }
      if (!bOk) return suspend();
      bInTransaction = false;
      // Taken over only once committed: a failed commit writes this load's rows next time.
      if (!db.CommitTransation()) return false;
      m_sLastLoggedConfigTime = m_sConfigTime;
      m_bConfigLogPending = false;
    }

    if (!db.BeginTransaction()) {
      db.CloseConnection();
      return false;
    }
    bInTransaction = true;
    bool bOk = true;
    Subsystem* parts[] = {this, &m_nic, &m_storage, &m_pci};
    for (Subsystem* s : parts) {
      s->WriteMetrics(deviceKey, m_sConfigTime, m_sSampleTime, statements);
      bOk = db.ExecuteSQLQuery(statements);
      if (!bOk) break;
    }
    if (!bOk) return suspend();
    bInTransaction = false;
    bool bCommitted = db.CommitTransation();
    db.CloseConnection();
    return bCommitted;
  } catch (const CWOLKException&) {
    // The database type could not be read for a time literal: nothing of this sample is
    // written, nothing is suspended.
    if (bInTransaction) db.RollBackTransaction();
    db.CloseConnection();
    return false;
  }
}

bool ManagedServer::WriteConfig(RUXDatabaseInterface&, const std::string& deviceKey,
                                const std::string& cfgTime, StatementList& statements) {
  if (IsReloadNeeded()) return false;
  TextLines analysis;
  WriteStaticAnalysis(analysis);
  std::string changesTime = cfgTime;
  std::string tree;
  int mask = ReadLastServerConfig(tree, changesTime);
  statements.push_back(
      "INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Schema_Version, Server_Name, "
      "Product_Name, Server_Serial, Server_IP, OS_Name, OS_Version, OS_Description, "
      "Phy_Processor_Qty, OS_Processor_Qty, Phy_Memory_MBytes, OS_Memory_MBytes, "
      "Memory_Resiliency, Changes_Detected, Changes_Detected_Time, Static_Analysis, Cfg_Tree) "
      "VALUES (" +
      deviceKey + ", " + SqlTimestamp(cfgTime) + ", 3.1, " + SqlText(m_sServerName) + ", " +
      SqlText(m_sProductName) + ", " + SqlText(m_sSerial) + ", " + SqlText(m_sServerIp) + ", " +
      SqlText(m_sOsName) + ", " + SqlText(m_sOsVersion) + ", " + SqlText(m_sOsDescription) + ", " +
      IntToText(m_cpu.GetProcessorCount()) + ", " + IntToText(m_cpu.GetUtilizationNodeCount()) +
      ", " + IntToText(m_memory.GetPhysicalMemory()) + ", " + IntToText(m_memory.GetOsMemory()) +
      ", " + IntToText(m_memory.GetResilientMode()) + ", " + IntToText(mask) + ", " +
      IsoTimestampLiteralPrefix(changesTime) + "', " + SqlText(CfgItemList(analysis)) + ", " +
      SqlText(tree) + ")");
  return true;
}

int ManagedServer::ReadLastServerConfig(std::string& treeText, std::string& changesDetectedTime) {
  if (!ReadConfigTreeFile(treeText)) return 0;
  std::string changesColumn;
  try {
    changesColumn = SqlDateToChar("nvarchar(20)", "Changes_Detected_Time", "120");
  } catch (const CWOLKException&) {
    return 0;  // the database type cannot be read
  }
  RUXDatabaseInterface db;
  if (!db.OpenConnection()) return 0;
  if (!db.BeginTransaction()) {
    db.CloseConnection();
    return 0;
  }
  const std::string key = IntToText(m_iDeviceKey);
  AdoRecordSet rs = db.ExeGetRecordSet(
      "SELECT Server_Name, Product_Name, Server_Serial, Server_IP, OS_Name, OS_Version, "
      "OS_Description, Phy_Processor_Qty, OS_Processor_Qty, Phy_Memory_MBytes, OS_Memory_MBytes, "
      "Memory_Resiliency, Cfg_Tree, " + changesColumn +
      " AS Changes_Detected_Time FROM Server_Cfg WHERE Cfg_Time = (SELECT MAX(Cfg_Time) FROM "
      "Server_Cfg WHERE TAV_Device_Key = " +
      key + ") AND (Schema_Version = '3' OR Schema_Version = '3.1') AND TAV_Device_Key = " + key);
  if (rs.GetRecordCount() < 1) {
    rs.Close();
    db.RollBackTransaction();
    db.CloseConnection();
    return 0;
  }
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
  if (mask == 0) changesDetectedTime = rs.GetFieldValue("Changes_Detected_Time");
  rs.Close();
  db.CommitTransation();
  db.CloseConnection();
  return mask;
}

bool ManagedServer::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                                 const std::string& sampleTime, StatementList& statements) {
  if (IsReloadNeeded()) return false;
  m_cpu.FormatIndividualProcessorBusy();
  std::string treeStatus, changedFrom;
  bool bWorse = BuildTreeStatus(treeStatus, changedFrom);

  auto node = [](GenericObject& n, HardwareComponent& c, bool bWithSeq) {
    std::string v = bWithSeq ? IntToText(n.GetNodeSeq()) + ", " : "";
    return v + IntToText(c.GetAnalyzedSamples()) + ", " + IntToText(n.GetPerformance()) + ", " +
           IntToText(n.GetSubtreeStatus()) + ", " + IntToText(n.GetMessageId()) + ", " +
           IntToText(n.GetActionId());
  };
  auto real = [](SnmpMetric& m) { return FormatNumber(m.GetCurrent()); };

  statements.push_back(
      "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Analyzed_Samples, "
      "Performance, Subtree_Status, Message, Action, Processor_Node_Seq, "
      "Processor_Analyzed_Samples, Processor_Performance, Processor_Subtree_Status, "
      "Processor_Message, Processor_Action, Highest_Processor_Busy, Average_Processor_Busy, "
      "Individual_Processor_Busy, Interrupts_Per_Sec, Processor_Queue_Length, "
      "Context_Switches_Per_Sec, Memory_Node_Seq, Memory_Analyzed_Samples, Memory_Performance, "
      "Memory_Subtree_Status, Memory_Message, Memory_Action, Hard_Page_Fault_Pct, "
      "Pages_Input_Per_Sec, Page_Faults_Per_Sec, Page_Reads_Per_Sec, Available_MBytes, "
      "NIC_Node_Seq, NIC_Analyzed_Samples, NIC_Performance, NIC_Subtree_Status, NIC_Message, "
      "NIC_Action, NIC_MBytes_Per_Sec, NIC_MBits_TX_Per_Sec, NIC_MBits_RX_Per_Sec, "
      "Storage_Node_Seq, Storage_Analyzed_Samples, Storage_Performance, Storage_Subtree_Status, "
      "Storage_Message, Storage_Action, Storage_Transfers_Per_Sec, Storage_MBytes_Per_Sec, "
      "Host_Bus_Node_Seq, Host_Bus_Analyzed_Samples, Host_Bus_Performance, "
      "Host_Bus_Subtree_Status, Host_Bus_Message, Host_Bus_Action, Host_Bus_MBytes_Per_Sec, "
      "Tree_Status, Changed_From_Status) VALUES (" +
      deviceKey + ", " + SqlTimestamp(sampleTime) + ", " + SqlTimestamp(cfgTime) + ", " +
      node(*this, *this, false) + ", " + node(m_cpu, m_cpu, true) + ", " +
      real(m_cpu.GetBusiestUtilization()) + ", " + real(m_cpu.GetAverageUtilization()) + ", " +
      SqlText(m_cpu.GetIndividualProcessorBusy()) + ", " + real(m_cpu.GetInterrupts()) + ", " +
      real(m_cpu.GetProcessorQueue()) + ", " + real(m_cpu.GetContextSwitches()) + ", " +
      node(m_memory, m_memory, true) + ", " + real(m_memory.GetHardPageFaults()) + ", " +
      real(m_memory.GetPagesInput()) + ", " + real(m_memory.GetPageFaults()) + ", " +
      real(m_memory.GetPageReads()) + ", " + real(m_memory.GetAvailableMBytes()) + ", " +
      node(m_nic, m_nic, true) + ", " + real(m_nic.GetNetworkThroughput()) + ", " +
      real(m_nic.GetTransmitRate()) + ", " + real(m_nic.GetReceiveRate()) + ", " +
      node(m_storage, m_storage, true) + ", " + real(m_storage.GetTransfersMetric()) + ", " +
      real(m_storage.GetMBytesMetric()) + ", " + node(m_pci, m_pci, true) + ", " +
      real(m_pci.GetThroughput()) + ", " + SqlText(treeStatus) + ", " +
      (bWorse ? SqlText(changedFrom) : std::string("NULL")) + ")");
  return true;
}

bool ManagedServer::StoreStaticAnalysis() {
  if (IsReloadNeeded()) return false;
  RUXDatabaseInterface db;
  if (!db.OpenConnection()) return false;
  TextLines analysis;
  WriteStaticAnalysis(analysis);
  const std::string text = SqlText(CfgItemList(analysis));
  const std::string key = IntToText(m_iDeviceKey);
  bool bOk = false;
  try {
    int count = db.ExecuteForIntValue(
        "SELECT COUNT(*) AS Count FROM Latest_Static_Analysis WHERE TAV_Device_Key = " + key, "Count");
    std::string sql;
    if (count == 0)
      sql = "INSERT INTO Latest_Static_Analysis (TAV_Device_Key, Cfg_Time, Server_Serial, "
            "Static_Analysis) VALUES (" +
            key + ", " + SqlTimestamp(m_sConfigTime) + ", " + SqlText(m_sSerial) + ", " + text + ")";
    else
      sql = "UPDATE Latest_Static_Analysis SET Cfg_Time = " + SqlTimestamp(m_sConfigTime) +
            ", Static_Analysis = " + text + " WHERE TAV_Device_Key = " + key;
    bOk = db.ExecuteQuery(sql);
  } catch (const CWOLKException&) {
    bOk = false;
  }
  bool bClosed = db.CloseConnection();
  return bOk && bClosed;
}

bool ManagedServer::WriteNodeConfig(int nodeSeq, const std::string& nodeKey,
                                    const std::string& nodeName, const TextLines& configText,
                                    const TextLines& issues, RUXDatabaseInterface& connection) {
  std::string columns = "TAV_Device_Key, Cfg_Time, Node_Seq, Node_Id, Node_Name, Cfg_Text";
  std::string values = IntToText(m_iDeviceKey) + ", " + SqlTimestamp(m_sConfigTime) + ", " +
                       IntToText(nodeSeq) + ", " + SqlText(nodeKey) + ", " + SqlText(nodeName) +
                       ", " + SqlText(CfgItemList(configText));
  if (!issues.empty()) {
    columns += ", Cfg_Issues";
    values += ", " + SqlText(CfgItemList(issues));
  }
  return connection.ExecuteQuery("INSERT INTO Node_Cfg (" + columns + ") VALUES (" + values + ")");
}

bool ManagedServer::WriteNodeConfigs(GenericObject* node, RUXDatabaseInterface& connection) {
  for (int i = 0; i < node->GetChildCount(); ++i) {
    GenericObject* child = node->GetChild(i);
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
