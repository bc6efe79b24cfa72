/*
 * Keeps the list of shares through which servers use one logical drive, and derives the drive's
 * own samples, status, load parts and database rows from that list. Each sampling pass has the
 * shares sample first and then sums them, and each analysis takes the worst share status. SetValid
 * leaves the reason that AnalyzePerformance later turns into a message, so validity has to be
 * settled before the analysis. The shares are linked in both directions but are not deleted here,
 * so whatever changes the list also has to keep the share's link back in step.
 */
#include "engine/storage/fibre/ns_lgcl_drive.h"

#include <algorithm>

#include "engine/storage/drive_array.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_row_values.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "foundation/js_escape.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

NSLgclDrive::NSLgclDrive() = default;

// Clears each share's link back, since the shares outlive the drive and would otherwise point at
// freed memory.
NSLgclDrive::~NSLgclDrive() {
  for (NSServerShare* share : m_vShares) share->SetLogicalDrive(nullptr);
  m_vShares.clear();
}

NSServerShare* NSLgclDrive::FindShare(const std::string& serverSerial) const {
  // The newest first: should a serial ever be listed twice, its latest share answers.
  for (auto it = m_vShares.rbegin(); it != m_vShares.rend(); ++it)
    if ((*it)->GetServerSerial() == serverSerial) return *it;
  return nullptr;
}

// A second call with the same serial returns the share made by the first, so no duplicate arises
// on this path.
NSServerShare* NSLgclDrive::FindOrCreateShare(const std::string& serverSerial) {
  if (NSServerShare* share = FindShare(serverSerial)) return share;
  // The server's fibre-channel drive takes ownership when it attaches the share.
  auto* share = new NSServerShare();
  share->SetServerSerial(serverSerial);
  share->SetLogicalDriveIndex(m_iNumber);
  share->SetDisplayName(NSServerShare::kTempName);
  // The links are set before CopyLogicalDriveGeometry, which gets no argument and so depends on
  // what the share already holds.
  share->SetLogicalDrive(this);
  share->SetEnclosure(m_pEnclosure);
  share->CopyLogicalDriveGeometry();
  m_vShares.push_back(share);
  if (m_pEnclosure != nullptr) m_pEnclosure->AddServerShare(share);
  return share;
}

// Duplicates are judged by pointer, not by serial: another share object with a serial already
// listed is accepted, and FindShare then answers with it as the newer one. A null or listed share
// changes nothing.
bool NSLgclDrive::AddShare(NSServerShare* share) {
  if (share == nullptr || std::find(m_vShares.begin(), m_vShares.end(), share) != m_vShares.end()) return false;
  share->ResetMetrics();
  // Linked both ways: the share unlists itself when it goes, and is told when the drive goes.
  share->SetLogicalDrive(this);
  m_vShares.push_back(share);
  MarkRefreshPending();
  return true;
}

// A null share is never in the list, so it ends at the search with false before anything is read
// through it.
bool NSLgclDrive::RemoveShare(NSServerShare* share) {
  auto it = std::find(m_vShares.begin(), m_vShares.end(), share);
  if (it == m_vShares.end()) return false;
  m_vShares.erase(it);
  // The link is cleared only while it still points here; a share that has already moved to another
  // drive keeps its new link.
  if (share->GetLogicalDrive() == this) share->SetLogicalDrive(nullptr);
  MarkRefreshPending();
  return true;
}

void NSLgclDrive::MarkRefreshPending() {
  if (m_pEnclosure != nullptr) m_pEnclosure->SetRefreshPending(true);
}

// The reason is worked out afresh on each call, so a drive that has recovered becomes valid again.
// With a bad status and an unsound array together, the status is the reason kept, and
// AnalyzePerformance then shows 8301 rather than 8302.
void NSLgclDrive::SetValid(bool arraySound) {
  m_iInvalidReason = kReasonNone;
  if (!IsStatusOk())
    m_iInvalidReason = kReasonStatus;
  else if (!arraySound)
    m_iInvalidReason = kReasonArray;
  HardwareComponent::SetValid(m_iInvalidReason == kReasonNone);
}

void NSLgclDrive::SetAnalysisSamples(int count) {
  LogicalDrive::SetAnalysisSamples(count);
  for (NSServerShare* share : m_vShares) share->SetAnalysisSamples(count);
}

bool NSLgclDrive::SampleMetrics() {
  // The three sums are members that are added to below, so without the resets each pass would pile
  // onto the previous one.
  m_logicalSample.Reset();
  m_physicalSample.Reset();
  m_perDiskSample.Reset();
  for (NSServerShare* share : m_vShares) {
    share->SampleMetrics();
    m_logicalSample.AddReadWrite(share->GetLogicalSample());
    m_physicalSample.AddReadWrite(share->GetBackEndSample());
    m_perDiskSample.AddReadWrite(share->GetDiskSample());
  }
  // Only the logical sum enters the series that AppendMetricsRows writes; the physical and
  // per-disk sums stay in their members until the next pass.
  m_metrics.AddSample(m_logicalSample);
  CountSample();
  return true;
}

// The order of the tests is a ranking: invalidity hides everything else, then a missing share,
// then too few samples, and only then does the worst share count. Shares at 1, 3 and 2 give a
// worst of 3 and message 8330; shares at 0 and 1 give message 8310 at status 1.
bool NSLgclDrive::AnalyzePerformance() {
  int worst = 0;
  for (NSServerShare* share : m_vShares) {
    share->AnalyzePerformance();
    worst = std::max(worst, share->GetPerformance());
  }
  if (!IsValid()) {
    SetStatus(0, m_iInvalidReason == kReasonStatus ? kMsgStatusNotOk : kMsgArrayInvalid);
  } else if (m_vShares.empty()) {
    // The message is the same either way; an unused drive shows status 0 until it has enough
    // samples and 1 from then on.
    SetStatus(HasEnoughSamples() ? 1 : 0, kMsgNoShares);
  } else if (!HasEnoughSamples()) {
    SetStatus(0, kMsgNotEnoughSamples);
  } else if (worst == 3) {
    SetStatusWithAction(3, kMsgVeryHigh, kActVeryHigh);
  } else if (worst == 2) {
    SetStatus(2, kMsgHigh);
  } else {
    SetStatus(1, kMsgNormal);
  }
  return true;
}

// Each share receives the whole array queue and works out its own part; parts of 0.5 and 1.5 give
// 2.0. Without shares the answer is 0.
double NSLgclDrive::AttributeArrayLoad(double arrayQueue) {
  double sum = 0;
  for (NSServerShare* share : m_vShares) sum += share->ComputeQueueShare(arrayQueue);
  return sum;
}

double NSLgclDrive::AttributeControllerLoad(double controllerMBytes) {
  double sum = 0;
  for (NSServerShare* share : m_vShares) sum += share->ComputeControllerShare(controllerMBytes);
  return sum;
}

double NSLgclDrive::AttributeBusLoad(NSArray* array, int32_t busNumber, double busMBytes) {
  double sum = 0;
  for (NSServerShare* share : m_vShares) sum += share->ComputeBusShare(array, busNumber, busMBytes);
  return sum;
}

// The head returned by one insertion is the start of the next. A drive without shares returns the
// given head unchanged, so one chain can be passed through several drives.
NSServerShare* NSLgclDrive::ChainLoadOrder(NSServerShare* first) {
  for (NSServerShare* share : m_vShares) first = share->InsertRanked(first);
  return first;
}

void NSLgclDrive::BuildTree() {
  // Emptied first, so building the tree again does not list a share twice.
  ClearChildren();
  for (NSServerShare* share : m_vShares) {
    share->SetDepth(GetDepth() + 1);
    AddChild(share);
  }
}

// The drive's own key and depth must be set before this call, as the shares' are derived from
// them: a drive with key K at depth 2 gives its first two shares K-SS-0 and K-SS-1 at depth 3. The
// keys follow list positions, so removing a share shifts the keys of those behind it at the next
// writing.
bool NSLgclDrive::WriteConfigTree(FILE* file) {
  if (file == nullptr) return false;
  for (size_t i = 0; i < m_vShares.size(); ++i) {
    NSServerShare* share = m_vShares[i];
    share->SetParentKey(GetNodeKey());
    share->SetNodeKey(GetNodeKey() + "-SS-" + std::to_string(i));
    share->SetDepth(GetDepth() + 1);
    // The share line carries the server's serial as a sixth field, escaped as the others.
    const std::string line = "\"" + JsArgumentEscape(share->GetParentKey()) + "\", " +
                             std::to_string(share->GetDepth()) + ", \"" + JsArgumentEscape(share->GetNodeKey()) +
                             "\", \"" + JsArgumentEscape(share->GetNodeName()) + "\", " +
                             share->GetTreeLineTail() + ", \"" + JsArgumentEscape(share->GetServerSerial()) +
                             "\" \n";
    std::fwrite(line.data(), 1, line.size(), file);
  }
  return true;
}

void NSLgclDrive::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=FCALDT_Logical_Drive_Conf=RUXMSG>*Logical Drive Configuration<!/FCALDT_Logical_Drive_Conf>");
  std::string capacity = "<!=STO_Capacity_Colon=RUXMSG>Capacity: <!/STO_Capacity_Colon>";
  FormatMegabytes(m_iSize, m_iReportedSize, capacity);
  lines.push_back(capacity);
  if (m_pEnclosure != nullptr)
    lines.push_back("<!=FCALDT_Defined_On=RUXMSG>Defined on <!/FCALDT_Defined_On>" + m_pEnclosure->GetNodeName() +
                    "<!=FCALDT_Space=RUXMSG> <!/FCALDT_Space>");
  // The array is needed for its disk count, so a drive without one leaves the whole line out.
  if (m_pDriveArray != nullptr)
    lines.push_back("<!=STO_Part_Of_Array=RUXMSG>Part of Array <!/STO_Part_Of_Array>" + std::string(1, m_cArrayLetter) +
                    " (" + std::to_string(m_pDriveArray->GetPhysicalDriveCount()) +
                    "<!=STO_SP_Hard_Drives_BRACKET=RUXMSG> Hard Drives)<!/STO_SP_Hard_Drives_BRACKET>");
  lines.push_back(DescribeRaidLevel() + "<!=STO_SP_with_SP=RUXMSG> with <!/STO_SP_with_SP>" +
                  std::to_string(m_iStripeFactor) +
                  "<!=STO_KB_Striping_Factor=RUXMSG> KB Striping Factor.<!/STO_KB_Striping_Factor>");
}

bool NSLgclDrive::AppendConfigRows(int32_t deviceKey, const std::string& cfgTime, StatementList& statements) {
  statements.push_back("INSERT INTO NS_Lgcl_Drive_Cfg(TAV_Device_Key, Cfg_Time, Node_Seq, Logical_Drive_Id, "
                       "Drive_Array, Disk_Qty, RAID_Level, Stripe_KB, MBytes) Values(" +
                       IntToText(deviceKey) + "," + NsTimestampValue(cfgTime) + "," + IntToText(GetNodeSeq()) + "," +
                       IntToText(m_iNumber) + "," + SqlText(std::string(1, m_cArrayLetter)) + "," +
                       IntToText(GetDiskCount()) + "," + IntToText(GetRaidLevel()) + "," +
                       IntToText(m_iStripeFactor) + "," + IntToText(m_iReportedSize) + ")");
  for (NSServerShare* share : m_vShares) share->WriteConfigRow(deviceKey, cfgTime, statements);
  return true;
}

bool NSLgclDrive::AppendMetricsRows(int32_t deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                                    StatementList& statements) {
  std::string sql = "INSERT INTO NS_Lgcl_Drive_Metrics (" + MetricsRowHeaderColumns({"Logical_Drive_Id"}) +
                    ", Reads_Per_Sec, Writes_Per_Sec, Read_MBytes_Per_Sec, Write_MBytes_Per_Sec, Millisec_Per_Read, "
                    "Millisec_Per_Write, Queue_Length) Values(" +
                    MetricsRowHeaderValues(IntToText(deviceKey), NsTimestampValue(sampleTime), {IntToText(m_iNumber)},
                                           NsTimestampValue(cfgTime));
  // The figures bring their own leading comma, so they follow the header values directly.
  sql += m_metrics.CurrentValues();
  statements.push_back(sql + ")");
  for (NSServerShare* share : m_vShares) share->WriteMetricsRow(deviceKey, cfgTime, sampleTime, statements);
  return true;
}
