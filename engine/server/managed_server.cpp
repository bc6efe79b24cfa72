/*
 * Runs the monitoring cycle of one server: DoWork applies changed settings, checks the sampling
 * interval, then either loads the configuration or takes a sample. Sample decides between an
 * overflow check, a wait for fresh agent data and a full collection, and sets the next run time on
 * the way out. Failures go through HandleCriticalError, which tolerates the first one after a
 * success and otherwise drops the tree with Reset, so that the server becomes due for a load
 * instead of a sample.
 */
#include "engine/server/managed_server.h"

#include <cstdio>

#include "engine/framework/performance_status.h"
#include "engine/server/config_tree_file.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/sql_literal.h"
#include "foundation/sql_statement.h"
#include "foundation/text_helpers.h"

namespace {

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
  // 0 means no success so far, which makes HandleCriticalError treat even the first failure as
  // critical.
  m_iLastOutcome = 0;
  m_bSettingsChanged = false;
  // The stored pointer refers to a member of this object, so it is valid just as long as the
  // server itself stays in place.
  SetAgentInfo(&m_agentInfo);
}

ManagedServer::~ManagedServer() { ManagedServer::Reset(); }

void ManagedServer::SetServerName(const std::string& name) {
  // A server renamed on the management server keeps its page tree: the file follows the name.
  if (!m_sServerName.empty() && name != m_sServerName) {
    // Has to run before m_sServerName changes, because the old name gives the path to move from.
    ConfigTreeFile(m_sServerName).MoveTo(name);
  }
  m_sServerName = name;
  m_agentInfo.SetServerName(name);
  // The report name is a separate copy under its own mutex, so GetReportName can read it without
  // touching m_sServerName.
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

std::string ManagedServer::GetNodeName() {
  std::string name = m_sProductName;
  return TrimRight(name);
}

// ---------------------------------------------------------------------------------------
// Schedule and lock

bool ManagedServer::IsDueForSample(std::time_t now) const {
  // The reload flag splits the due servers: at a given moment a server can be due for a sample or
  // for a load, not for both.
  return !IsReloadNeeded() && m_tNextRunTime.load() <= now;
}

bool ManagedServer::IsDueForLoad(std::time_t now) const {
  return IsReloadNeeded() && m_tNextRunTime.load() <= now;
}

void ManagedServer::Deactivate() {
  m_bKeepMonitoring = false;
  // Time 0 lies in the past, so the server counts as due at once rather than at its old run time.
  m_tNextRunTime = 0;
}

void ManagedServer::ScheduleSample(bool log) {
  // One run time serves both schedules: the earlier wins, and Sample works out from the two times
  // which step it was called for.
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

// Returns true when the critical path was taken. Reset and Reschedule have then already run, so
// callers must not set a run time of their own over it.
bool ManagedServer::HandleCriticalError(bool critical) {
  bool bCriticalPath = false;
  if (critical) {
    SetStatus(StatusCritical, kCriticalMessage);
    bCriticalPath = true;
  } else if (m_iLastOutcome == 1) {
    // First failure after a success: the status turns unknown but the tree is kept. The outcome
    // becomes 2 below, so a second failure in a row goes critical.
    SetStatus(StatusUnknown, kCriticalMessage);
  } else if (m_iLastOutcome == 0 || m_iLastOutcome == 2) {
    SetStatus(StatusCritical, kCriticalMessage);
    bCriticalPath = true;
  }
  if (bCriticalPath) {
    // Reset marks the configuration for reloading, so the run scheduled on the next line is a
    // load.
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
    // An earlier session may still be open; a failure to close it must not prevent the new one.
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
  // A store that failed in an earlier cycle is tried again here until it succeeds.
  if (m_bSampleSecondsPending) m_bSampleSecondsPending = !StoreSampleSeconds();
  if (CheckSampleInterval()) {
    m_bConfigLogPending = true;
    LogDetail(m_sServerName, "Sampling frequency changed - session resetting");
  }
  if (LoadConfig(m_session)) {
    m_sConfigTime = LocalIsoTimeNow();
    m_bConfigLogPending = true;
    // A failed store stays pending and is retried in later cycles before sampling, without loading
    // the configuration again.
    m_bStaticAnalysisPending = !StoreStaticAnalysis();
    std::time_t t = GetTimeNow();
    // Both times count from the end of the load, so a slow load does not make the first sample
    // overdue.
    m_tNextOverflowCheckTime = t + m_iSafePollInterval;
    m_tNextSampleTime = t + GetSampleSeconds();
    ScheduleSample(false);
  } else if (!IsReloadNeeded()) {
    if (m_bStaticAnalysisPending) m_bStaticAnalysisPending = !StoreStaticAnalysis();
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
    // Without exactly one matching row the settings in use stay as they are.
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
    // The agent's own polling interval takes precedence over the stored one. With 300 in use, an
    // answer of 60 switches to 60 and returns true; an answer of 0 or a failed read keeps 300 and
    // returns false. The default applies when nothing usable is set on either side.
    v = m_session.GetInteger(kPollingIntervalOid);
  } catch (const CWOLKException&) {
    v = 0;
  }
  int c = GetSampleSeconds();
  int interval = v > 0 ? v : (c == 0 ? kDefaultSampleSeconds : c);
  if (interval == c) return false;
  m_agentInfo.SetSampleSeconds(interval);
  m_bSampleSecondsPending = !StoreSampleSeconds();
  return true;
}

bool ManagedServer::StoreSampleSeconds() {
  RUXDatabaseInterface db;
  db.SetFailuresLogged(m_sampleSecondsRetries.LogsNextFailure());
  bool stored = false;
  if (db.OpenConnection()) {
    stored = db.ExecuteQuery(SqlStatement::Update("TAV_Monitored_Servers")
                                 .Int("Sample_Seconds", GetSampleSeconds())
                                 .Where("Server_Serial = " + SqlText(m_sSerial))
                                 .GetSql());
    // CloseConnection stands first in the condition so that it also runs after a failed query; the
    // update counts as stored when both succeed.
    stored = db.CloseConnection() && stored;
  }
  m_sampleSecondsRetries.Attempted(stored, m_sServerName, "Sample_Seconds stored");
  return stored;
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
      // A good check counts as a success, so the next single failure is tolerated again.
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
    // If this read throws, the empty handler lets the cycle go on and sample without the
    // comparison.
    std::string reference = m_session.GetText(kReferenceValueOid);
    if (reference == m_sLastReferenceValue) {
      m_ePreviousState = m_eState;
      m_tNextSampleTime = GetTimeNow() + 1;
      // Moving the check up to the sample time makes the two equal, so the run one second from now
      // skips the overflow step and compares the reference value again.
      if (m_tNextOverflowCheckTime < m_tNextSampleTime) m_tNextOverflowCheckTime = m_tNextSampleTime;
      ScheduleSample(false);
      return true;
    }
    m_sLastReferenceValue = reference;
  } catch (const CWOLKException&) {
  }

  if (InValidateConfig(m_session)) {
    SetState(StateConfigInvalidated);
    // The loaded tree no longer matches the hardware found, so the critical path is forced
    // whatever the last outcome was, and a load follows.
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
      // Remembers the values of this complete collection, which ComputeSubsystemSamples falls back
      // on when a later one is partial.
      m_cpu.KeepLastGoodValues();
      m_memory.KeepLastGoodValues();
      m_nic.KeepLastGoodValues();
      m_storage.SaveDiskCounterBaselines();
    } else if (m_bCollectedPartially) {
      // Runs before SampleMetrics, so that the substitutes are in place when the samples are
      // formed.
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
    // On the critical path the retry is already scheduled, and the code below would overwrite it.
    // A tolerated failure falls through and gets a normal next sample time.
    if (HandleCriticalError(false)) return false;
  }

  std::time_t t = GetTimeNow();
  m_tNextOverflowCheckTime = t + m_iSafePollInterval;
  if (m_bCollectedPartially) {
    // After a partial collection the next try comes after half the interval, for example 150
    // seconds instead of 300.
    m_tNextSampleTime += GetSampleSeconds() / 2;
  } else {
    // Counting from the planned time, not from now, keeps the samples from drifting. If that is
    // already past, the missed ones are skipped: planned 1000, interval 60 and now 1075 give 1060,
    // which becomes 1076.
    m_tNextSampleTime += GetSampleSeconds();
    if (m_tNextSampleTime <= t) m_tNextSampleTime = t + 1;
  }
  ScheduleSample(false);
  return bResult;
}

int64_t ManagedServer::GetDailyDataBytes() {
  const int seconds = GetSampleSeconds() > 0 ? GetSampleSeconds() : kDefaultSampleSeconds;
  // Widening the first term makes the whole sum 64-bit, and with it the product below.
  const int64_t perSample = int64_t{m_pci.GetBytesPerSample()} + m_nic.GetBytesPerSample() + m_storage.GetBytesPerSample();
  // Whole samples per day: 300 seconds give 288, while 7 seconds give 12342 with the remainder
  // dropped.
  return perSample * (86400 / seconds);
}

void ManagedServer::ComputeSubsystemSamples() {
  m_cpu.UseLastGoodValues();
  m_memory.UseLastGoodValues();
  m_nic.UseLastGoodValues();
  m_storage.ComputeDiskSamples();
}

// Drops all that was learned from the agent and leaves the server waiting for a load. It runs on
// the critical path and from the destructor, so destroying a server also deletes its tree file.
void ManagedServer::Reset() {
  Subsystem::Reset();
  m_cpu.Reset();
  m_memory.Reset();
  m_storage.Reset();
  m_nic.Reset();
  m_pci.Reset();
  ClearChildren();
  m_statusTracker.ResetPublishedStatus(m_iCorvaneDeviceKey, GetPerformance());
  // From here IsDueForSample stays false until the flag is cleared, so no sample is scheduled
  // against the emptied tree.
  SetReloadNeeded(true);
  m_bActive = false;
  m_bConfigLogPending = false;
  ConfigTreeFile(m_sServerName).Remove();
  m_sConfigTime = LocalIsoTimeNow();
}

