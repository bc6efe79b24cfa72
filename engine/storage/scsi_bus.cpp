/*
 * Treats the drives on one port as a unit: their samples are summed into the bus's own metrics,
 * their states are folded into validity and issue bits, and their places are turned into report
 * text. AddDrive fills m_drives and most of the other work loops over that list, so the drives,
 * the enclosure and the controller pointer have to be set before reports or tree lines are asked
 * for. LookupEnclosure or SetNonPluggable decides the port's name and which report branch is
 * taken. SampleMetrics feeds the averages that AnalyzePerformance later grades.
 */
#include "engine/storage/scsi_bus.h"

#include "engine/storage/disk_controller.h"
#include "engine/storage/hard_drive.h"
#include "engine/storage/transfer_sample.h"
#include "foundation/ado_record_set.h"
#include "foundation/cwolk_exception.h"
#include "foundation/rux_database_interface.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

const char* const kOnScsiPort = "<!=PABT_On_SCSI_Port=RUXMSG> on SCSI Port <!/PABT_On_SCSI_Port>";
const char* const kOf1 = "<!=PABT_Of_1=RUXMSG> of <!/PABT_Of_1>";
const char* const kAttachedToPort = "<!=PABT_Attached_To_Port=RUXMSG>Attached to Port <!/PABT_Attached_To_Port>";
const char* const kPeriod2 = "<!=PABT_Period_2=RUXMSG>.<!/PABT_Period_2>";

// Agents put the kind of enclosure at this position of its model text.
constexpr size_t kEnclosureKindIndex = 12;

// Limits for the average of the summed drive utilizations. Each belongs to the level above it:
// exactly 60 is already high, exactly 70 already very high.
constexpr double kHighUtilization = 60.0;
constexpr double kVeryHighUtilization = 70.0;

}  // namespace

SCSIBUS::SCSIBUS() : HardwareComponent("SCSIBUS") {}

SCSIBUS::SCSIBUS(const std::string& typeName) : HardwareComponent(typeName) {}

SCSIBUS::~SCSIBUS() = default;

std::string SCSIBUS::GetNodeName() {
  return "<!=PABT_Port=RUXMSG>Port <!/PABT_Port>" + std::to_string(m_iBusNumber) + ": " + m_sEnclosureModelName;
}

// A null drive is dropped here, which is why the loops over m_drives use its pointers without
// testing them.
void SCSIBUS::AddDrive(HardDrive* drive) {
  if (drive != nullptr) m_drives.push_back(drive);
}

HardDrive* SCSIBUS::GetDrive(int index) const {
  return index < 0 || index >= GetDriveCount() ? nullptr : m_drives[index];
}

// With first bay 1, ID 5 gives 1 + 5 = 6 and ID 8 gives 1 + 8 - 2 = 7, so the bay numbers run on
// without a gap. Without bay numbering the ID itself comes back, so callers that print a bay test
// HasBayNumbering first.
int32_t SCSIBUS::GetBayOfScsiId(int32_t scsiId) const {
  if (!HasBayNumbering()) return scsiId;
  // IDs 6 and 7 have no bay: the bays after ID 5 continue with ID 8.
  return scsiId <= 5 ? m_iFirstBayNumber + scsiId : m_iFirstBayNumber + scsiId - 2;
}

// A bus without drives has no working one and gives false.
bool SCSIBUS::HasWorkingDrive() const {
  for (HardDrive* d : m_drives)
    if (!d->IsFailed()) return true;
  return false;
}

bool SCSIBUS::CheckDrivesValid() {
  bool valid = true;
  for (HardDrive* d : m_drives)
    if (!d->IsValid()) valid = false;
  // SampleMetrics and AnalyzePerformance branch on the validity recorded here.
  SetValid(valid);
  return valid;
}

void SCSIBUS::LookupEnclosure(const std::string& modelText) {
  m_sEnclosureModelString = modelText;
  // Trailing blanks must go before the query, which compares the whole text for equality, and
  // before the test for the kind character below.
  TrimRight(m_sEnclosureModelString);
  m_bPluggable = true;
  const std::string query =
      "SELECT Model_String, Model_Name, First_Bay_Number, Supported_SCSI FROM Supported_SCSI_Enclosures "
      "WHERE Model_String = " + SqlText(m_sEnclosureModelString);
  bool found = false;
  try {
    RUXDatabaseInterface db;
    AdoRecordSet rs;
    int32_t count = db.OpenAndGetRecordSet(query, rs, false);
    // No row and several rows both count as not found, since neither names one enclosure for
    // certain.
    if (count == 1) {
      m_sEnclosureModelName = rs.GetFieldValue("Model_Name");
      m_iFirstBayNumber = rs.GetFieldInt("First_Bay_Number");
      m_protocol.SetCode(rs.GetFieldInt("Supported_SCSI"));
      found = true;
    }
    if (count == 1 || count < 0) db.CloseConnectionAndSet(rs);
  } catch (const CWOLKException&) {
    found = false;  // settings unreadable: named by the model text
  }
  if (found) return;
  // The size test guards the index: a text of 12 characters or fewer has no kind character, gets
  // '\0' and ends as an unidentified enclosure.
  const char kind = m_sEnclosureModelString.size() > kEnclosureKindIndex
                        ? m_sEnclosureModelString[kEnclosureKindIndex] : '\0';
  if (kind == 'I')
    m_sEnclosureModelName = "<!=PABT_Internal_Drive_Cage=RUXMSG>Internal Drive Cage<!/PABT_Internal_Drive_Cage>";
  else if (kind == 'E')
    m_sEnclosureModelName =
        "<!=PABT_External_Drive_Enclosure=RUXMSG>External Drive Enclosure<!/PABT_External_Drive_Enclosure>";
  else
    m_sEnclosureModelName =
        "<!=PABT_Unidentified_Scsi_Enclosure=RUXMSG>Unidentified SCSI Enclosure<!/PABT_Unidentified_Scsi_Enclosure>";
}

void SCSIBUS::SetNonPluggable() {
  m_bPluggable = false;
  // Name and model text are made equal, so the node name reads "Port n: Non-pluggable" and a
  // caller of either getter sees the same words.
  m_sEnclosureModelString = m_sEnclosureModelName = "<!=PABT_Non_Plug=RUXMSG>Non-pluggable<!/PABT_Non_Plug>";
}

void SCSIBUS::BuildTree() {
  // Emptying the children first lets the tree be built again without listing a drive twice.
  ClearChildren();
  for (HardDrive* d : m_drives) AddChild(d);
}

bool SCSIBUS::WriteConfigTree(FILE* file) {
  if (file == nullptr) return false;
  for (size_t i = 0; i < m_drives.size(); ++i) {
    HardDrive* d = m_drives[i];
    d->SetParentKey(GetNodeKey());
    // The number is the drive's position in m_drives, not its SCSI ID: the second drive under a
    // bus with key K gets K-HD-1. Key and depth both derive from the bus's own, which must be set
    // before this call.
    d->SetNodeKey(GetNodeKey() + "-HD-" + std::to_string(i));
    d->SetDepth(GetDepth() + 1);
    d->WriteConfigTreeLine(file);
  }
  return true;
}

void SCSIBUS::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  AddDisplayMetric(&m_transfers, 1);
  AddDisplayMetric(&m_mbytes, 100);
  AddDisplayMetric(&m_utilization, 1);
}

void SCSIBUS::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  for (SnmpMetric* m : {&m_mbytes, &m_transfers, &m_utilization})
    m->SetAnalysisSamples(GetAnalysisSamples());  // as kept (2..25)
  // Each drive gets the count as asked for and applies its own limits, while the bus's three
  // metrics above take the value the base class kept.
  for (HardDrive* d : m_drives) d->SetAnalysisSamples(count);
}

// An invalid bus still adds a sample, of zeros, so the three metrics and the sample count stay in
// step. Utilization is a plain sum over the drives, since they share one bus: drives at 20 and 15
// percent make 35.
bool SCSIBUS::SampleMetrics() {
  TransferSample total;
  double utilization = 0;
  if (IsValid()) {
    for (HardDrive* d : m_drives) {
      total.Add(d->GetSample());
      utilization += d->GetUtilizationPercent();
    }
  }
  m_mbytes.AddSample(total.GetMBytes());
  m_transfers.AddSample(total.GetTransfers());
  m_utilization.AddSample(utilization);
  CountSample();
  return true;
}

// Too few samples is tested before validity, so an invalid bus reports kMsgNotEnoughSamplesInvalid
// at first and kMsgInvalid once enough samples are there. Both leave the level at 0; levels 1 to 3
// come only from the average utilization.
bool SCSIBUS::AnalyzePerformance() {
  if (!HasEnoughSamples()) {
    SetStatus(0, IsValid() ? kMsgNotEnoughSamples : kMsgNotEnoughSamplesInvalid);
    return true;
  }
  if (!IsValid()) {
    SetStatus(0, kMsgInvalid);
    return true;
  }
  const double utilization = m_utilization.GetAverage();
  if (utilization < kHighUtilization)
    SetStatus(1, kMsgNormal);
  else if (utilization < kVeryHighUtilization)
    SetStatus(2, kMsgHigh);
  else
    SetStatusWithAction(3, kMsgVeryHigh, kActVeryHigh);
  return true;
}

// Worked out once and then kept while m_bIssuesWorkedOut stays set, so the drives should be in
// place before the first call. With drives of codes 1, 33 and 63, the first is passed over, 33
// becomes the reference, and 63 compares as different and sets the mixed-protocol bit.
uint32_t SCSIBUS::GetConfigIssueFlags() {
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  m_uConfigIssueFlags = 0;
  // The first drive of a known protocol sets the reference; drives of unknown protocol
  // neither set it nor differ from it.
  ScsiProtocol reference(ScsiProtocol::kUndetermined);
  for (HardDrive* d : m_drives) {
    if (reference.Is(ScsiProtocol::kUndetermined))
      reference = d->GetSupportedProtocol();
    else if (reference.Compare(d->GetSupportedProtocol()) != 0)
      m_uConfigIssueFlags |= kIssueMixedProtocols;
    if (d->IsReducedSpeed()) m_uConfigIssueFlags |= kIssueReducedSpeed;
    if (d->IsFailed()) m_uConfigIssueFlags |= kIssueFailedDrive;
  }
  m_bIssuesWorkedOut = true;
  return m_uConfigIssueFlags;
}

bool SCSIBUS::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  const std::string bus = std::to_string(m_iBusNumber);
  const std::string onPort =
      std::string(kOnScsiPort) + bus + "<!=PABT_Period_1=RUXMSG>.<!/PABT_Period_1>";
  if (flags & kIssueMixedProtocols)
    lines.push_back("<!=PABT_Diff_SCSI_Protocols=RUXMSG>Drives supporting different SCSI protocols "
                    "detected.<!/PABT_Diff_SCSI_Protocols>" + onPort);
  if (flags & kIssueReducedSpeed)
    lines.push_back("<!=PABT_Reduced_SCSI_Speed=RUXMSG>At least one drive is running at a reduced SCSI "
                    "speed<!/PABT_Reduced_SCSI_Speed>" + onPort);
  if (flags & kIssueFailedDrive) {
    // The bit only opens this loop; the drives are asked again, giving one line for each failed
    // drive with its own SCSI ID.
    for (HardDrive* d : m_drives)
      if (d->IsFailed())
        lines.push_back("The drive at SCSI ID " + std::to_string(d->GetScsiId()) + kOnScsiPort + bus +
                        " has failed");
  }
  return true;
}

void SCSIBUS::WriteConfigText(TextLines& lines) {
  const std::string bus = std::to_string(m_iBusNumber);
  const std::string drives = std::to_string(m_drives.size());
  // Drives without an enclosure get a shorter text and leave here, so the lines below can assume
  // an enclosure.
  if (!m_bPluggable) {
    lines.push_back("<!=PABT_Internal_Non_Plug_Drv=RUXMSG>*Internal Non-Pluggable Drives<!/PABT_Internal_Non_Plug_Drv>");
    std::string attached = kAttachedToPort + bus;
    if (m_pController != nullptr)
      attached += "<!=PABT_Of_2=RUXMSG> of <!/PABT_Of_2>" + m_pController->GetNodeName() + kPeriod2;
    lines.push_back(attached);
    lines.push_back(drives + "<!=PABT_Phy_Drive_Configured_Period=RUXMSG> Physical Drives "
                             "configured.<!/PABT_Phy_Drive_Configured_Period>");
    return;
  }
  lines.push_back("<!=PABT_Enclosure_Configuration=RUXMSG>*Enclosure Configuration<!/PABT_Enclosure_Configuration>");
  std::string attached = "<!=PABT_Attached_To_Bus=RUXMSG>Attached to Bus <!/PABT_Attached_To_Bus>" + bus;
  if (m_pController != nullptr) attached += kOf1 + m_pController->GetNodeName() + kPeriod2;
  lines.push_back(attached);
  // Name and model text are joined as "name (model)" only when they differ and there is a model
  // text, which avoids a doubled name or empty brackets.
  if (m_sEnclosureModelName == m_sEnclosureModelString || m_sEnclosureModelString.empty())
    lines.push_back(m_sEnclosureModelName);
  else
    lines.push_back(m_sEnclosureModelName + " (" + m_sEnclosureModelString + ")");
  std::string configured = drives + "<!=PABT_Phy_Drive_Configured=RUXMSG> Physical Drives configured<!/PABT_Phy_Drive_Configured>";
  // The count of bays starts at -1 and stays 0 or less when the agent gave none; the bay line and
  // the free count are then left out. With 14 bays and 6 drives the text says 8 available.
  if (m_iDriveBays > 0) {
    lines.push_back("<!=PABT_This_Enclosure_Supports=RUXMSG>This enclosure supports <!/PABT_This_Enclosure_Supports>" +
                    std::to_string(m_iDriveBays) + "<!=PABT_Drive_Bays_Period=RUXMSG> Drive Bays.<!/PABT_Drive_Bays_Period>");
    configured += "<!=PABT_Sp_Bracket=RUXMSG> (<!/PABT_Sp_Bracket>" +
                  std::to_string(m_iDriveBays - static_cast<int32_t>(m_drives.size())) +
                  "<!=PABT_Drive_Bay_Available=RUXMSG> drive bay(s) available)<!/PABT_Drive_Bay_Available>";
  }
  lines.push_back(configured + "<!=PABT_Period_3=RUXMSG>.<!/PABT_Period_3>");
}

void SCSIBUS::DescribeDriveLocation(TextLines& lines, int32_t scsiId) {
  if (m_pController != nullptr)
    lines.push_back(kAttachedToPort + std::to_string(m_iBusNumber) + kOf1 + m_pController->GetNodeName() +
                    "<!=PABT_Period_5=RUXMSG>.<!/PABT_Period_5>");
  // The order of the cases matters: non-pluggable drives have no bay at all, and a bay is named
  // only with bay numbering, because GetBayOfScsiId would otherwise hand back the raw SCSI ID as
  // if it were one.
  if (!m_bPluggable)
    lines.push_back("<!=PABT_Internal_Non_Plug_Drv_2=RUXMSG>Internal non-pluggable drive<!/PABT_Internal_Non_Plug_Drv_2>");
  else if (HasBayNumbering())
    lines.push_back("<!=PABT_Located_In_Drv_Bay=RUXMSG>Located in Drive Bay <!/PABT_Located_In_Drv_Bay>" +
                    std::to_string(GetBayOfScsiId(scsiId)) + "<!=PABT_Of_3=RUXMSG> of <!/PABT_Of_3>" +
                    m_sEnclosureModelName);
  else
    lines.push_back("<!=PABT_Located_In=RUXMSG>Located in <!/PABT_Located_In>" + m_sEnclosureModelName);
}
