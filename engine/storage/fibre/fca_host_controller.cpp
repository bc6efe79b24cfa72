/*
 * Builds host bus adapters from reference rows and derives their load from the fibre arrays behind
 * their ports. Model data comes in by board name through the factory or by id through SetModelId;
 * both paths set the Gbit figure and the MB/s capacity that SampleMetrics divides by. Sampling
 * sums what the attached arrays last recorded, so the arrays have to be sampled first for the
 * figures to belong to the same round. Analysis then looks at the averaged port utilisation alone,
 * while the text methods mix the adapter's own names with lines written by its attachments.
 */
#include "engine/storage/fibre/fca_host_controller.h"

#include <algorithm>
#include <iterator>

#include "engine/components/pci_device.h"
#include "engine/framework/performance_status.h"
#include "engine/storage/fibre/fibre_array.h"
#include "engine/storage/fibre/storage_attachment.h"
#include "foundation/ado_record_set.h"
#include "foundation/reference_row.h"
#include "foundation/sql_literal.h"

namespace {

// Board names of devices that are never adapters; they are not looked up.
const char* const kGenericPciNames[] = {
    "Host bridge",
    "ISA bridge",
    "Generic PCI-Hot Plug controller",
    "ATI Rage XL",
    "ATI Rage IIc",
    "RAM",
    "Other memory controller",
    "Torvex Extended Host Oversight Controller",
    "Mass storage controller",
    "Other communications device",
    "Other system peripheral",
    "Torvex Integrated Dusk-Guard Management",
    "VGA-compatible controller",
    "PCI-to-PCI bridge",
};

constexpr const char* kUnidentifiedModel =
    "<!=FCAHCT_Un_Fibre_Ch_HBA=RUXMSG>Unidentified Fibre Channel HBA<!/FCAHCT_Un_Fibre_Ch_HBA>";

}  // namespace

FCAHostController::FCAHostController() : Controller("HBA") {}

FCAHostController::~FCAHostController() = default;

bool FCAHostController::IsGenericPciName(const std::string& boardName) {
  // The comparison is between a std::string and each C string, so it goes by content and not by
  // address.
  return std::find(std::begin(kGenericPciNames), std::end(kGenericPciNames), boardName) != std::end(kGenericPciNames);
}

std::unique_ptr<FCAHostController> FCAHostController::CreateFromPciDevice(PCIDevice& device) {
  if (IsGenericPciName(device.GetName())) return nullptr;
  // The join goes from board name to model id to model row, so several board names can lead to one
  // model.
  const std::string query =
      "SELECT a.Model_Id, Model_Name, Short_Model_Name, Supported_Gbit, Supported_PCI FROM Supported_FC_HBAs a "
      "JOIN Supported_FC_HBA_Names b ON a.Model_Id = b.Model_Id WHERE b.PCI_Name = " +
      SqlText(device.GetName());
  auto hba = std::make_unique<FCAHostController>();
  const bool found = ReadReferenceRow(query, [&hba](AdoRecordSet& rs) {
    hba->m_iModelId = rs.GetFieldInt("Model_Id");
    hba->m_sModelName = rs.GetFieldValue("Model_Name");
    hba->m_sShortModelName = rs.GetFieldValue("Short_Model_Name");
    hba->m_iHbaGbit = rs.GetFieldInt("Supported_Gbit");
    hba->m_supportedSpeed.SetCode(rs.GetFieldInt("Supported_PCI"));
  });
  // Returning here leaves the device unclaimed and under its old name; the unique_ptr frees the
  // adapter that was prepared for the lookup.
  if (!found) return nullptr;
  hba->m_bAgentReported = false;
  hba->m_iHbaIndex = kFirstPciHbaIndex;
  // Capacity per direction, counted as 100 MB/s for each Gbit: a 2 Gbit adapter gets 200.
  hba->m_iHbaMBytesPerSec = hba->m_iHbaGbit * 100;
  hba->m_iPciSlot = device.GetSlot();
  // The constructor does not register the metrics, so an adapter made any other way needs its own
  // call.
  hba->InitializeDisplayMetrics();
  // The device is handed a plain pointer; ownership goes to the caller with the returned
  // unique_ptr.
  device.SetClaimant(hba.get());
  device.SetName(hba->m_sModelName);
  return hba;
}

// Looks the model up by id, with the base class storing the id first. The factory does not come
// through here: it fills the same fields from its own query and so needs only one.
void FCAHostController::SetModelId(int32_t modelId) {
  Controller::SetModelId(modelId);
  const std::string query =
      "SELECT Model_Name, Short_Model_Name, Supported_Gbit, Supported_PCI FROM Supported_FC_HBAs where Model_Id = " +
      std::to_string(modelId);
  const bool found = ReadReferenceRow(query, [this](AdoRecordSet& rs) {
    m_sModelName = rs.GetFieldValue("Model_Name");
    m_sShortModelName = rs.GetFieldValue("Short_Model_Name");
    m_iHbaGbit = rs.GetFieldInt("Supported_Gbit");
    m_supportedSpeed.SetCode(rs.GetFieldInt("Supported_PCI"));
  });
  if (!found) {
    m_sModelName = kUnidentifiedModel;
    // With 1 Gbit the capacity below becomes 100 MB/s, so utilisation can still be worked out: 50
    // MB/s in one direction shows as 50 %.
    m_iHbaGbit = 1;
  }
  m_iHbaMBytesPerSec = m_iHbaGbit * 100;
}

bool FCAHostController::InitializeDisplayMetrics() {
  // Clearing first lets the method run again without listing a metric twice. The list is given the
  // addresses of members, so the adapter must stay at its place in memory while the list is in
  // use.
  ClearDisplayMetrics();
  AddDisplayMetric(&m_HbaTransfersPerSec, 1);
  AddDisplayMetric(&m_throughput, 100);
  AddDisplayMetric(&m_HbaMillisecPerTransfer, 1);
  AddDisplayMetric(&m_HbaQueueLength, 10);
  AddDisplayMetric(&m_PortUtilization, 1);
  return true;
}

// Each entry adds its array's sample once per round in SampleMetrics, so the caller must not add
// the same attachment twice.
void FCAHostController::AddAttachment(StorageAttachment* attachment) { m_vPortAttachments.push_back(attachment); }

void FCAHostController::SetAnalysisSamples(int count) {
  Controller::SetAnalysisSamples(count);
  // The base class takes the count first and the metrics get the value read back from it, so they
  // follow whatever the base settled on.
  for (SnmpMetric* m : {&m_HbaTransfersPerSec, &m_HbaMillisecPerTransfer, &m_HbaQueueLength, &m_PortUtilization})
    m->SetAnalysisSamples(GetAnalysisSamples());
}

bool FCAHostController::SampleMetrics() {
  // AddReadWrite accumulates, so without the reset the previous round would be counted again.
  m_PortSample.Reset();
  for (StorageAttachment* a : m_vPortAttachments)
    if (FibreArray* array = a->GetFibreArray()) m_PortSample.AddReadWrite(array->GetReadWriteSample());
  m_throughput.AddSample(m_PortSample.GetMBytes());
  m_HbaTransfersPerSec.AddSample(m_PortSample.GetTransfers());
  m_HbaMillisecPerTransfer.AddSample(m_PortSample.GetMillisecPerTransfer());
  m_HbaQueueLength.AddSample(m_PortSample.GetQueueLength());
  // A model row without a speed gives no capacity to measure against: the port counts as idle.
  double utilization = 0;
  // Reads and writes have the full capacity each, so the busier direction decides and the two are
  // not added. With 200 MB/s capacity, 120 MB/s read and 50 MB/s written, the result is 120 * 100
  // / 200 = 60 %.
  if (m_iHbaMBytesPerSec > 0)
    utilization = std::max(m_PortSample.GetWriteMBytes(), m_PortSample.GetReadMBytes()) * 100.0 / m_iHbaMBytesPerSec;
  m_PortUtilization.AddSample(utilization);
  CountSample();
  return true;
}

bool FCAHostController::AnalyzePerformance() {
  const bool unknown = IsPerformanceUnknown();
  // An adapter without figures of its own keeps the same message throughout; only its status
  // moves, from unknown to normal once enough samples are in.
  if (!HasEnoughSamples()) {
    SetStatus(StatusUnknown, unknown ? kMsgUnknownPerformance : kMsgNotEnoughSamples);
    return true;
  }
  if (unknown) {
    SetStatus(StatusNormal, kMsgUnknownPerformance);
    return true;
  }
  const double average = m_PortUtilization.GetAverage();
  // Each limit belongs to the band above it: an average of 59.9 is normal, 60.0 is minor and 70.0
  // is major, the one case that also carries an action.
  if (average < kHighUtilization)
    SetStatus(StatusNormal, kMsgNormal);
  else if (average < kVeryHighUtilization)
    SetStatus(StatusMinor, kMsgHigh);
  else
    SetStatusWithAction(StatusMajor, kMsgVeryHigh, kActVeryHigh);
  return true;
}

std::string FCAHostController::GetNodeName() {
  std::string name = m_sShortModelName;
  if (m_iHbaPort > 0) name += "<!=STO_Port_in_Nav=RUXMSG>: Port <!/STO_Port_in_Nav>" + std::to_string(m_iHbaPort);
  if (m_iPciSlot != 0) name += "<!=RUXCT_In_Slot=RUXMSG> in Slot <!/RUXCT_In_Slot>" + std::to_string(m_iPciSlot);
  return name;
}

void FCAHostController::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=STO_HBA_Cfg_Hdr=RUXMSG>*Host Bus Adapter Configuration<!/STO_HBA_Cfg_Hdr>");
  lines.push_back(m_sModelName);
  if (m_iHbaPort > 0) lines.push_back("<!=STO_Port_Space=RUXMSG>Port <!/STO_Port_Space>" + std::to_string(m_iHbaPort));
  lines.push_back("<!=STO_WW_Port_Name_COLON=RUXMSG>World Wide Port Name: <!/STO_WW_Port_Name_COLON>" +
                  m_sWorldWidePortName);
  lines.push_back(DescribePciProtocol());
  lines.push_back("<br>");
  lines.push_back("<!=FCAHCT_Fibre_Channel_Enclosure=RUXMSG>*Fibre Channel Enclosures<!/FCAHCT_Fibre_Channel_Enclosure>");
  // Without attachments the text ends here, so the physical-disk heading does not appear over an
  // empty list.
  if (m_vPortAttachments.empty()) {
    lines.push_back("<!=FCAHCT_No_Enclosures=RUXMSG>No enclosures detected.<!/FCAHCT_No_Enclosures>");
    return;
  }
  for (StorageAttachment* a : m_vPortAttachments) a->DescribeAttachment(lines);
  lines.push_back("<br>");
  lines.push_back("<!=FCAHCT_Windows_Physical_Disks=RUXMSG>*Windows Physical Disks<!/FCAHCT_Windows_Physical_Disks>");
  // A second pass over the same attachments keeps all disk lines together under their own heading.
  for (StorageAttachment* a : m_vPortAttachments) a->DescribeOsDisks(lines);
}

bool FCAHostController::WriteStaticAnalysis(TextLines& lines) {
  lines.push_back("<b>" + GetNodeName() + ":</b>");
  return true;
}
