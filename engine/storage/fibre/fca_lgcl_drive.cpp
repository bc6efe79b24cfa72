/*
 * Passes one server's disk I/O to its share of an enclosure drive and brings the share's verdict
 * back. SampleMetrics has to run before the enclosure samples, and AnalyzePerformance after the
 * enclosure has analysed its shares; FibreArray makes the calls in that order under the
 * enclosure's lock.
 */
#include "engine/storage/fibre/fca_lgcl_drive.h"

#include "engine/framework/performance_status.h"
#include "engine/storage/fibre/fibre_array.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "engine/storage/os_physical_disk.h"
#include "foundation/sql_dialect.h"

FCALgclDrive::FCALgclDrive() : LogicalDrive("LogicalDrive") {}

FCALgclDrive::~FCALgclDrive() {
  if (m_pServerShare != nullptr) {
    // Both links are cut before the delete, so neither object can reach the other through them
    // while the share is being destroyed.
    NSServerShare* share = m_pServerShare;
    m_pServerShare = nullptr;
    share->SetServerDrive(nullptr);
    delete share;
  }
}

std::string FCALgclDrive::GetNodeName() {
  if (m_pOsDisk == nullptr || m_pOsDisk->GetDiskNumber() < 0)
    return "<!=STO_Logical_Drive_SP=RUXMSG>Logical Drive <!/STO_Logical_Drive_SP>" + std::to_string(m_iNumber);
  return "<!=STO_Disk_SP=RUXMSG>Disk <!/STO_Disk_SP>" + m_pOsDisk->GetDiskName();
}

void FCALgclDrive::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=FCALDT_Logical_Drive_Conf=RUXMSG>*Logical Drive Configuration<!/FCALDT_Logical_Drive_Conf>");
  lines.push_back("<!=FCALDT_Defined_On=RUXMSG>Defined on <!/FCALDT_Defined_On>" +
                  (m_pFibreArray != nullptr ? m_pFibreArray->GetNodeName() : std::string()) +
                  "<!=FCALDT_Space=RUXMSG> <!/FCALDT_Space>");
  std::string size;
  FormatMegabytes(m_iSize, m_iReportedSize, size);
  lines.push_back(size);
}

bool FCALgclDrive::SampleMetrics() {
  if (m_pOsDisk != nullptr)
    m_logicalSample = m_pOsDisk->GetSample();
  else
    m_logicalSample.Reset();
  // The share gets the zeros of an unmapped drive too, not the previous round's figures.
  if (m_pServerShare != nullptr) m_pServerShare->AddServerSample(m_logicalSample);
  m_metrics.AddSample(m_logicalSample);
  CountSample();
  return true;
}

bool FCALgclDrive::AnalyzePerformance() {
  if (m_pServerShare == nullptr) {
    // A missing array is treated like an enclosure without a share: the status stays unknown
    // however many samples there are.
    if (m_pFibreArray == nullptr || m_pFibreArray->IsNetworkStorage())
      SetStatus(StatusUnknown, kMsgNoShare);
    else
      SetStatus(HasEnoughSamples() ? StatusNormal : StatusUnknown, kMsgNotShared);
    return true;
  }
  if (!HasEnoughSamples()) {
    SetStatus(StatusUnknown, kMsgNotAnalyzed);
    return true;
  }
  SetStatusWithAction(m_pServerShare->GetPerformance(), m_pServerShare->GetMessageId(), m_pServerShare->GetActionId());
  return true;
}
