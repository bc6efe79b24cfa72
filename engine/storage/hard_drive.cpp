/*
 * Describes one SCSI drive: its names, size and supported protocol from the drive tables, its
 * current protocol from the reported speed, and the issues that follow from comparing the two.
 * LookupModel turns the agent's model text into a key, queries the tables and takes a single row
 * whole, merges what several rows share, or falls back to general names. It uses the size already
 * set, so the size has to be known before the lookup. The validity and issue methods then work
 * from the status and the two protocols.
 */
#include "engine/storage/hard_drive.h"

#include <cctype>
#include <vector>

#include "foundation/ado_record_set.h"
#include "foundation/cwolk_exception.h"
#include "foundation/rux_database_interface.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

constexpr double kMiBPerMByte = 0.95367431640625;  // 1000000 / 1048576
constexpr int32_t kPluggable = 1;

// Filled by position in QueryDriveRows, so the field order here must match the order of the values
// there.
struct DriveRow {
  std::string partNumber;
  int32_t mbytes;
  int32_t rpm;
  int32_t plugType;
  std::string modelName;
  std::string shortModelName;
  int32_t supportedScsi;
};

// The agent's text without trailing white space, then its last blank-separated word.
std::string ModelKey(std::string text) {
  // Trimming comes first, or the last word of "ABC XY12 " would be empty instead of "XY12". A text
  // of white space only gives an empty key, for which LookupModel skips the query.
  TrimRight(text);
  size_t blank = text.rfind(' ');
  return blank == std::string::npos ? text : text.substr(blank + 1);
}

// The rows of the model number in the drive tables; empty when there is none or the
// query fails (the interface has logged it).
std::vector<DriveRow> QueryDriveRows(const std::string& key) {
  // One model number can belong to several part numbers, so the join may return more than one row.
  const std::string query =
      "SELECT sd.Part_Number, sd.Drive_MBytes, sd.RPM, sd.Plug_Type, sd.Model_Name, "
      "sd.Short_Model_Name, sd.Supported_SCSI "
      "FROM Supported_SCSI_Drives sd, Supported_SCSI_Drive_Models sdm "
      "WHERE sd.Part_Number = sdm.Part_Number AND sdm.Model_Number = " + SqlText(key);
  std::vector<DriveRow> rows;
  try {
    RUXDatabaseInterface db;
    AdoRecordSet rs;
    int32_t count = db.OpenAndGetRecordSet(query, rs, true);
    if (count > 0) {
      for (; !rs.IsEOF(); rs.MoveNext()) {
        rows.push_back({rs.GetFieldValue("Part_Number"), rs.GetFieldInt("Drive_MBytes"), rs.GetFieldInt("RPM"),
                        rs.GetFieldInt("Plug_Type"), rs.GetFieldValue("Model_Name"),
                        rs.GetFieldValue("Short_Model_Name"), rs.GetFieldInt("Supported_SCSI")});
      }
    }
    if (count != 0) db.CloseConnectionAndSet(rs);
  } catch (const CWOLKException&) {
    // Rows read before the failure must go too: a single one left over would pass for a unique
    // match.
    rows.clear();  // settings unreadable: the drive gets the fallback names
  }
  return rows;
}

// 36400 MBytes times the factor is 34713.7, which gives 34714.
int32_t MiBOf(int32_t mbytes) { return static_cast<int32_t>(RoundHalfUp(mbytes * kMiBPerMByte)); }

// "36" and "36.4" for 36499 MBytes: the tenths digit is cut, not rounded.
std::string GigabytesText(int32_t mbytes) { return std::to_string(mbytes / 1000); }
std::string GigabytesTenthsText(int32_t mbytes) {
  return std::to_string(mbytes / 1000) + "." + std::to_string((mbytes % 1000) / 100);
}

}  // namespace

HardDrive::HardDrive() : HardwareComponent("HardDrive") {}

HardDrive::HardDrive(const std::string& typeName) : HardwareComponent(typeName) {}

HardDrive::~HardDrive() = default;

std::string HardDrive::GetNodeName() {
  return "<!=PDT_Bus=RUXMSG>Bus <!/PDT_Bus>" + std::to_string(m_iBusNumber) + ", ID " +
         std::to_string(m_iScsiId) + ": " + m_sShortModelName;
}

void HardDrive::SetValid(bool valid) {
  // A caller's true counts only while the status is OK or predictive failure, so the status has to
  // be set before this call.
  HardwareComponent::SetValid(valid && (m_iStatus == kStatusOk || m_iStatus == kStatusPredictiveFailure));
}

uint32_t HardDrive::GetConfigIssueFlags() {
  // Worked out once and then kept; a later change of status or protocol shows only after
  // m_bIssuesWorkedOut is cleared.
  if (!m_bIssuesWorkedOut) {
    m_uConfigIssueFlags = 0;
    if (IsReducedSpeed()) m_uConfigIssueFlags |= kIssueReducedSpeed;
    if (IsFailed()) m_uConfigIssueFlags |= kIssueFailed;
    m_bIssuesWorkedOut = true;
  }
  return m_uConfigIssueFlags;
}

// Goes by the flags passed in, not the drive's own, so a caller can pick which issues to write;
// true means at least one line was added.
bool HardDrive::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  bool wrote = false;
  if (flags & kIssueReducedSpeed) {
    lines.push_back("<!=PDT_Reduced_SCSI_Speed=RUXMSG>Drive is operating at a reduced SCSI speed: "
                    "<!/PDT_Reduced_SCSI_Speed>" + m_currentProtocol.GetName());
    wrote = true;
  }
  if (flags & kIssueFailed) {
    lines.push_back("This SCSI drive has failed.");
    wrote = true;
  }
  return wrote;
}

void HardDrive::LookupModel(const std::string& modelText) {
  // The full text is kept unless exactly one row matches; then the key that found it takes its
  // place.
  m_sModelNumber = modelText;
  const std::string key = ModelKey(modelText);
  const std::vector<DriveRow> rows = key.empty() ? std::vector<DriveRow>() : QueryDriveRows(key);
  if (rows.empty()) {
    SetFallbackNames();
    return;
  }
  const DriveRow& first = rows.front();
  if (rows.size() == 1) {
    m_sPartNumber = first.partNumber;
    // A size already known wins over the table's. Both units are set together so that they stay in
    // step.
    if (m_iMBytes <= 0) {
      m_iMBytes = first.mbytes;
      m_iMiBSize = MiBOf(first.mbytes);
    }
    m_iRPM = first.rpm;
    m_sModelNumber = key;
    m_sModelName = first.modelName;
    m_sShortModelName = first.shortModelName;
    m_supportedProtocol.SetCode(first.supportedScsi);
    return;
  }

  bool sameSize = true, sameRpm = true, samePlug = true, sameScsi = true;
  for (const DriveRow& row : rows) {
    sameSize = sameSize && row.mbytes == first.mbytes;
    sameRpm = sameRpm && row.rpm == first.rpm;
    samePlug = samePlug && row.plugType == first.plugType;
    sameScsi = sameScsi && row.supportedScsi == first.supportedScsi;
  }
  // A shared plug type alone says too little for a description; one of size, speed or protocol has
  // to agree.
  if (!sameSize && !sameRpm && !sameScsi) {
    SetFallbackNames();
    return;
  }
  // A description built from what every part number of the model has in common.
  m_sPartNumber = kUnknownText;
  m_sModelName.clear();
  m_sShortModelName.clear();
  // Rows that agree on 36400 MBytes, pluggable and 10000 rpm but not on the protocol give "36G
  // 10K" and "36.4-GB Pluggable 10,000-rpm Hard Drive".
  if (sameSize) {
    m_sShortModelName += GigabytesText(first.mbytes) + "G";
    m_sModelName += GigabytesTenthsText(first.mbytes) + "-GB";
    if (m_iMBytes <= 0) {
      m_iMBytes = first.mbytes;
      m_iMiBSize = MiBOf(first.mbytes);
    }
  }
  if (samePlug && first.plugType == kPluggable) m_sModelName += " Pluggable";
  if (sameScsi) {
    // Set before the names are asked for, as they come from the protocol object. When the rows
    // disagree, the supported protocol keeps its earlier value.
    m_supportedProtocol.SetCode(first.supportedScsi);
    m_sShortModelName += " " + m_supportedProtocol.GetShortName();
    m_sModelName += " " + m_supportedProtocol.GetName();
  }
  if (sameRpm) {
    switch (first.rpm) {
      case 7200: m_sShortModelName += " 7K"; m_sModelName += " 7,200-rpm"; break;
      case 10000: m_sShortModelName += " 10K"; m_sModelName += " 10,000-rpm"; break;
      case 15000: m_sShortModelName += " 15K"; m_sModelName += " 15,000-rpm"; break;
      // Other speeds go into the long name without a thousands comma: 5400 becomes "5400-rpm".
      default:
        m_sShortModelName += " " + std::to_string(RoundHalfUp(first.rpm * 0.001)) + "K";
        m_sModelName += " " + std::to_string(first.rpm) + "-rpm";
        break;
    }
  }
  m_sModelName += " Hard Drive";
}

void HardDrive::SetFallbackNames() {
  m_sPartNumber = kUnknownText;
  // With 36400 MBytes the names are "36G SCSI" and "36.4-GB SCSI Hard Drive"; without a size they
  // carry no number.
  if (m_iMBytes > 0) {
    m_sShortModelName = GigabytesText(m_iMBytes) + "G SCSI";
    m_sModelName = GigabytesTenthsText(m_iMBytes) + "-GB SCSI Hard Drive";
  } else {
    m_sShortModelName = "SCSI Drive";
    m_sModelName = "SCSI Hard Drive";
  }
}

void HardDrive::SetCurrentProtocol(int32_t transferRate, int32_t busWidth) {
  m_currentProtocol.SetFromSpeed(transferRate, busWidth);
}

std::string HardDrive::GetModelNumber() { return m_sModelNumber; }

std::string HardDrive::GetModelName() { return m_sModelName; }

std::string HardDrive::GetShortModelName() { return m_sShortModelName; }

std::string HardDrive::GetPartNumber() { return m_sPartNumber; }

bool HardDrive::IsProtocolKnown() { return !m_supportedProtocol.Is(ScsiProtocol::kUndetermined); }

// A negative result ranks the current protocol below the supported one; equal or higher is not
// reduced.
bool HardDrive::IsReducedSpeed() { return m_currentProtocol.Compare(m_supportedProtocol) < 0; }

ScsiProtocol HardDrive::GetSupportedProtocol() { return m_supportedProtocol; }

ScsiProtocol HardDrive::GetCurrentProtocol() { return m_currentProtocol; }

bool HardDrive::IsFailed() { return m_iStatus == kStatusFailed; }

double HardDrive::GetUtilizationPercentOf(double mbytesPerSecond) {
  // The percentage is of the speed the drive runs at now, not of the one it supports.
  return m_currentProtocol.GetUtilizationPercent(mbytesPerSecond);
}

double HardDrive::GetUtilizationPercent() { return GetUtilizationPercentOf(m_sample.GetMBytes()); }

bool HardDrive::IsSameBusAndId(HardDrive* other) {
  // Compares the address only, so two different drive objects with the same bus and ID match; null
  // does not.
  return other != nullptr && other->m_iBusNumber == m_iBusNumber && other->m_iScsiId == m_iScsiId;
}

int32_t HardDrive::GetTransferRate() { return m_iTransferRate; }

int32_t HardDrive::GetBusWidth() { return m_iBusWidth; }

bool HardDrive::DescribeProtocol(TextLines& lines) {
  if (IsFailed()) return false;
  // Comes before the speed test because without a known supported protocol there is no maximum to
  // compare with, so just the current speed is stated.
  if (!IsProtocolKnown()) {
    lines.push_back("<!=PDT_Drv_Is_Operating_At=RUXMSG>Drive is operating at <!/PDT_Drv_Is_Operating_At>" +
                    m_currentProtocol.GetName() + "<!=PDT_Period_2=RUXMSG>.<!/PDT_Period_2>");
    return true;
  }
  // Writes nothing here, since WriteConfigIssues has the line for reduced speed; false tells the
  // caller that no line was added.
  if (IsReducedSpeed()) return false;
  lines.push_back("<!=PDT_Max_Supported_SCSI_Speed=RUXMSG>Drive is operating at its maximum supported SCSI "
                  "speed.<!/PDT_Max_Supported_SCSI_Speed>");
  return true;
}
