#include "engine/storage/storage_subsystem.h"

StorageSubsystem::StorageSubsystem()
    : Subsystem("Storage"),
      m_TransfersPerSec(
          "<!=STOSST_Storage_Transfers_Sec=RUXMSG>Storage Transfers/Sec<!/STOSST_Storage_Transfers_Sec>"),
      m_MBytesPerSec("<!=STOSST_Storage_MBytes_Sec=RUXMSG>Storage MBytes/Sec<!/STOSST_Storage_MBytes_Sec>") {
  SetNodeKey("Storage");
}

StorageSubsystem::~StorageSubsystem() { StorageSubsystem::Reset(); }

std::string StorageSubsystem::GetNodeName() {
  return "<!=STOSST_Storage=RUXMSG>Storage<!/STOSST_Storage>";
}

bool StorageSubsystem::WriteConfigTree(FILE* file) {
  PlaceInTree("Server", "Storage", 1);
  if (file == nullptr) return false;
  return WriteConfigTreeLine(file);
}

bool StorageSubsystem::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  ClearChildren();
  SetReloadNeeded(false);
  return true;
}

bool StorageSubsystem::InValidateConfig(SnmpSession&) { return false; }

bool StorageSubsystem::CollectMetrics(SnmpSession&) {
  if (IsReloadNeeded()) return false;
  // Nothing to read: the collection is complete by definition.
  m_bCollectedAll = true;
  m_bCollectedPartially = m_bCollectedNone = false;
  return true;
}

bool StorageSubsystem::SampleMetrics() {
  m_TransfersPerSec.AddSample(0);
  m_MBytesPerSec.AddSample(0);
  CountSample();
  return true;
}

bool StorageSubsystem::AnalyzePerformance() {
  // Without storage components there is nothing to analyse.
  SetStatus(0, 0);
  return true;
}

void StorageSubsystem::Reset() {
  Subsystem::Reset();
  ClearChildren();
  m_TransfersPerSec.Reset();
  m_MBytesPerSec.Reset();
  SetReloadNeeded(true);
}

void StorageSubsystem::SetAnalysisSamples(int count) {
  Subsystem::SetAnalysisSamples(count);
  m_TransfersPerSec.SetAnalysisSamples(GetAnalysisSamples());
  m_MBytesPerSec.SetAnalysisSamples(GetAnalysisSamples());
}

bool StorageSubsystem::WriteStaticAnalysis(TextLines&) { return false; }

bool StorageSubsystem::WriteConfig(const std::string&, const std::string&, StatementList&) {
  return true;
}

bool StorageSubsystem::WriteMetrics(const std::string&, const std::string&, const std::string&,
                                    StatementList&) {
  return true;
}

bool StorageSubsystem::BuildTree() { return true; }

bool StorageSubsystem::LinkControllersToPciDevices(PCISubsystem*) { return true; }

void StorageSubsystem::WriteInventorySummary(TextLines&) {}

void StorageSubsystem::SaveDiskCounterBaselines() {}

void StorageSubsystem::ComputeDiskSamples() {}
