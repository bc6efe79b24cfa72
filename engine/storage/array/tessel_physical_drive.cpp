/*
 * Builds the texts a drive shows in the tree and on its configuration page. The page opens with
 * model and size, then calls DescribeLocation for bus and array membership, and ends with the
 * protocol lines. The bus pointer and size may be absent, and the text adapts to both.
 */
#include "engine/storage/array/tessel_physical_drive.h"

#include "engine/storage/scsi_bus.h"
#include "foundation/sql_dialect.h"

TesselPhysicalDrive::TesselPhysicalDrive() = default;

TesselPhysicalDrive::~TesselPhysicalDrive() = default;

std::string TesselPhysicalDrive::GetNodeName() {
  const std::string name = "ID " + std::to_string(m_iScsiId) + ": " + GetShortModelName();
  // Array membership is tested before spare, so a drive for which both hold shows its array
  // letter: "ID 3: ", the short model name, then "(Array A)".
  if (IsInArray())
    return name + "<!=QTPDT_Bracket_Array=RUXMSG> (Array <!/QTPDT_Bracket_Array>" + m_cArrayLetter +
           "<!=QTPDT_Bracket=RUXMSG>)<!/QTPDT_Bracket>";
  if (IsSpare()) return name + "<!=QTPDT_Bracket_Spare=RUXMSG> (spare)<!/QTPDT_Bracket_Spare>";
  return name + "<!=QTPDT_Bracket_Unused=RUXMSG> (unused)<!/QTPDT_Bracket_Unused>";
}

void TesselPhysicalDrive::DescribeLocation(TextLines& lines) {
  // Without a bus the membership line stands alone.
  if (m_pBus != nullptr) m_pBus->DescribeDriveLocation(lines, m_iScsiId);
  lines.push_back(DescribeMembership());
}

void TesselPhysicalDrive::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=QTPDT_Drive_Information=RUXMSG>*Drive Information<!/QTPDT_Drive_Information>");
  lines.push_back(GetModelName());
  lines.push_back("<!=QTPDT_Part_Number=RUXMSG>Part Number: <!/QTPDT_Part_Number>" + GetPartNumber());
  lines.push_back("<!=QTPDT_Drive_Model=RUXMSG>Drive Model: <!/QTPDT_Drive_Model>" + GetModelNumber());
  // Zero or a negative size prints as unknown.
  if (m_iMBytes <= 0) {
    lines.push_back("<!=QTPDT_Drive_Size_Unknown=RUXMSG>Drive Size:  Unknown<!/QTPDT_Drive_Size_Unknown>");
  } else {
    std::string size = "<!=QTPDT_Drive_Size=RUXMSG>Drive Size:  <!/QTPDT_Drive_Size>";
    FormatMegabytes(m_iMBytes, m_iMiBSize, size);
    lines.push_back(size);
  }
  lines.push_back("<br>");
  lines.push_back("<!=QTPDT_Configuration_Issues=RUXMSG>*Configuration Information<!/QTPDT_Configuration_Issues>");
  DescribeLocation(lines);
  DescribeProtocol(lines);
}
