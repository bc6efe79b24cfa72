/*
 * Words one link between a host controller port and a fibre array as text lines, and hands out the
 * array as a storage target.
 */
#include "engine/storage/fibre/storage_attachment.h"

#include "engine/storage/array/rux_tessel_cntlr.h"
#include "engine/storage/fibre/fibre_array.h"

void StorageAttachment::DescribeAttachment(TextLines& lines) const {
  if (m_pFibreArray == nullptr) return;
  lines.push_back(m_pFibreArray->GetNodeName() + "<!=SAT_Is_Attached_Port=RUXMSG> is attached to Port <!/SAT_Is_Attached_Port>" +
                  std::to_string(m_iPort) + "<!=SAT_Period=RUXMSG>.<!/SAT_Period>");
}

void StorageAttachment::DescribeOsDisks(TextLines& lines) const {
  if (m_pFibreArray != nullptr) m_pFibreArray->DescribeOsDisks(lines);
}

void StorageAttachment::DescribeController(TextLines& lines) const {
  if (m_iKind != kKindController || m_pArrayController == nullptr) return;
  lines.push_back("<!=STO_Attached_To_SP=RUXMSG>Attached to <!/STO_Attached_To_SP>" + m_pArrayController->GetNodeName() +
                  "<!=SAT_Period=RUXMSG>.<!/SAT_Period>");
}

// Converting to the base pointer needs the full FibreArray definition, hence its include; a null
// array stays null.
StorageTarget* StorageAttachment::GetTarget() const { return m_pFibreArray; }
