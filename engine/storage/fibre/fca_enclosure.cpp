#include "engine/storage/fibre/fca_enclosure.h"

#include <algorithm>

FCAEnclosure::FCAEnclosure() : Subsystem("Fibre Channel") {}

FCAEnclosure::~FCAEnclosure() { FCAEnclosure::Reset(); }

bool FCAEnclosure::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  SetReloadNeeded(false);
  return true;
}

bool FCAEnclosure::AnalyzePerformance() {
  m_iWorstArrayStatus = 0;
  for (auto& a : m_arrays) {
    a->AnalyzePerformance();
    m_iWorstArrayStatus = std::max(m_iWorstArrayStatus, a->GetPerformance());
  }
  for (auto& h : m_hbas) h->AnalyzePerformance();
  return true;
}

void FCAEnclosure::Reset() {
  Subsystem::Reset();
  m_attachments.clear();
  m_arrays.clear();
  m_hbas.clear();
  m_iWorstArrayStatus = 0;
  SetReloadNeeded(true);
}

void FCAEnclosure::MapOsDisks(OsPhysicalDiskSystem&, AgentVersionInfo*) {}

void FCAEnclosure::AttachSharedEnclosures(SnmpSession&, const std::string&, const std::string&) {}

void FCAEnclosure::LinkAttachmentsToHbas(std::vector<StorageAttachment*>) {}

void FCAEnclosure::FindHbasInPciDevices(PCISubsystem*) {}

bool FCAEnclosure::AreLogicalDrivesMapped() const { return true; }

int FCAEnclosure::GetBytesPerSample() const { return 0; }

std::vector<StorageAttachment*> FCAEnclosure::GetAttachments() const {
  std::vector<StorageAttachment*> list;
  for (const auto& a : m_attachments) list.push_back(a.get());
  return list;
}

FCAHostController* FCAEnclosure::AddHba(std::unique_ptr<FCAHostController> hba) {
  m_hbas.push_back(std::move(hba));
  return m_hbas.back().get();
}

FibreArray* FCAEnclosure::AddFibreArray(std::unique_ptr<FibreArray> array) {
  m_arrays.push_back(std::move(array));
  return m_arrays.back().get();
}

void FCAEnclosure::AddAttachment(std::unique_ptr<StorageAttachment> attachment) {
  m_attachments.push_back(std::move(attachment));
}
