/*
 * Keeps the per-server state that the scheduler steers by: whether the server is still to be
 * monitored, when it is next due, and whether that turn is a configuration load or a sample.
 * ServerScheduler fills a new object from its database row; its workers then ask the due checks
 * with the server locked and run DoWork between OpenSNMP and CloseSNMP. Deactivate only marks the
 * server, and the scheduler does the deleting.
 */
#include "engine/core/managed_server.h"

// Operations that the cycle calls; filled in as the server's parts land.

ManagedServer::ManagedServer(const std::string& serial) : Subsystem("Server"), m_sSerial(serial) {
  SetNodeKey("Server");
  SetMode(ModeMonitorAlert);
  // Hands out the address of a member, so nobody who receives this pointer may use it after the
  // server is deleted.
  SetAgentInfo(&m_agentInfo);
}

ManagedServer::~ManagedServer() = default;

void ManagedServer::SetServerName(const std::string& name) {
  m_sServerName = name;
  // m_agentInfo holds its own copy of the name for the components, so both must change together.
  m_agentInfo.SetServerName(name);
}

void ManagedServer::SetMode(int mode) {
  m_iMode = mode;
  // A mode outside this range is stored in m_iMode but leaves both flags as they were. Inside it
  // both flags are set anew, so nothing survives from the former mode.
  if (mode >= ModeMonitor && mode <= ModeMonitorLogAlert) {
    m_bLogging = (mode == ModeMonitorLog || mode == ModeMonitorLogAlert);
    m_bAlerting = (mode == ModeMonitorAlert || mode == ModeMonitorLogAlert);
  }
}

std::string ManagedServer::GetModeName() const { return ""; }
bool ManagedServer::IsDueForSample(std::time_t now) const {
  // A run time equal to now is already due, and 0 is due at once. IsDueForLoad differs only in the
  // reload flag, so for one value of that flag at most one of the two answers true.
  return !IsReloadNeeded() && m_tNextRunTime.load() <= now;
}
bool ManagedServer::IsDueForLoad(std::time_t now) const {
  return IsReloadNeeded() && m_tNextRunTime.load() <= now;
}
void ManagedServer::Deactivate() {
  m_bKeepMonitoring = false;
  // PickServer tests the monitoring flag before the due time, so this 0 starts no further run; the
  // status report counts it as Immediate.
  m_tNextRunTime = 0;
}
bool ManagedServer::OpenSNMP() { return false; }
bool ManagedServer::CloseSNMP() { return true; }
void ManagedServer::DoWork(std::time_t) {}
bool ManagedServer::Sample(std::time_t) { return false; }
bool ManagedServer::LoadConfig(SnmpSession&) { return false; }
bool ManagedServer::InitializeMetrics(SnmpSession&) { return false; }
bool ManagedServer::CheckMetricOverflow(SnmpSession&) { return false; }
bool ManagedServer::WriteConfig(RUXDatabaseInterface&, const std::string&, const std::string&,
                                StatementList&) {
  return false;
}
bool ManagedServer::InValidateConfig(SnmpSession&) { return false; }
bool ManagedServer::CollectMetrics(SnmpSession&) { return false; }
bool ManagedServer::InitializeMetrics() { return false; }
bool ManagedServer::SampleMetrics() { return false; }
bool ManagedServer::AnalyzePerformance() { return false; }
void ManagedServer::SetAnalysisSamples(int count) { Subsystem::SetAnalysisSamples(count); }
uint32_t ManagedServer::GetConfigIssueFlags() { return 0; }
bool ManagedServer::WriteConfigIssues(TextLines&, uint32_t) { return false; }
bool ManagedServer::WriteStaticAnalysis(TextLines&) { return true; }
void ManagedServer::WriteConfigText(TextLines&) {}
std::string ManagedServer::GetNodeName() { return m_sProductName; }
bool ManagedServer::WriteConfigTree(FILE*) { return false; }
void ManagedServer::Reset() { Subsystem::Reset(); }
bool ManagedServer::WriteMetrics(const std::string&, const std::string&, const std::string&,
                                 StatementList&) {
  return false;
}
bool ManagedServer::SetState(ServerState state) {
  // Shifts on every call, even without a change: setting a new state answers true, and setting it
  // again makes both fields equal and answers false. RunServer compares the two fields to decide
  // whether to log.
  m_ePreviousState = m_eState;
  m_eState = state;
  return m_ePreviousState != m_eState;
}
bool ManagedServer::HandleCriticalError(bool) { return false; }
void ManagedServer::Reschedule(int) {}
void ManagedServer::ScheduleSample(bool) {}
void ManagedServer::ReloadSettings() {}
bool ManagedServer::CheckSampleInterval() { return false; }
void ManagedServer::StoreSampleSeconds() {}
void ManagedServer::ComputeSubsystemSamples() {}
bool ManagedServer::UpdateMonitoredServersMode() { return true; }
bool ManagedServer::LogData() { return false; }
int ManagedServer::ReadLastServerConfig(std::string&, std::string&) { return 0; }
bool ManagedServer::StoreStaticAnalysis() { return false; }
bool ManagedServer::ReadConfigTreeFile(std::string&) { return false; }
bool ManagedServer::WriteNodeConfig(int, const std::string&, const std::string&, const TextLines&,
                                    const TextLines&, RUXDatabaseInterface&) {
  return false;
}
bool ManagedServer::WriteNodeConfigs(GenericObject*, RUXDatabaseInterface&) { return false; }
void ManagedServer::WriteTreeStatusScript(GenericObject*, TextLines&) {}
std::string ManagedServer::ConfigTreeFilePath(const std::string&) { return ""; }
