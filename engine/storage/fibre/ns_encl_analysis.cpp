// The enclosure's series, its samples, its analysis and the attribution of a loaded bus or
// controller to the servers' shares.
#include <algorithm>

#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_cntlr.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_phy_drive.h"
#include "engine/storage/fibre/ns_scsi_bus.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "foundation/text_helpers.h"

// ---------------------------------------------------------------------------------- series

void NSEncl::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  // The enclosure's own four series are held to at most kMaxAnalysisSamples, while the
  // controllers, arrays and buses below receive the count as given.
  const int window = std::min(count, kMaxAnalysisSamples);
  for (SnmpMetric* m : {&m_TransfersPerSec, &m_MBytesPerSec, &m_MillisecPerTransfer, &m_QueueLength})
    m->SetAnalysisSamples(window);
  for (auto& c : m_vControllers) c->SetAnalysisSamples(count);
  for (auto& a : m_vDriveArrays) a->SetAnalysisSamples(count);
  for (auto& b : m_vScsiBuses) b->SetAnalysisSamples(count);
}

bool NSEncl::InitializeMetrics() {
  // Emptied first, so that a repeated call does not list the four series twice.
  ClearDisplayMetrics();
  AddDisplayMetric(&m_TransfersPerSec, 1);
  AddDisplayMetric(&m_MBytesPerSec, 100);
  AddDisplayMetric(&m_MillisecPerTransfer, 1);
  AddDisplayMetric(&m_QueueLength, 10);
  for (auto& c : m_vControllers) c->BuildDisplayMetrics();
  for (auto& a : m_vDriveArrays) a->InitializeDisplayMetrics();
  for (auto& b : m_vScsiBuses) b->InitializeDisplayMetrics();
  return true;
}

// The seven series belong to the enclosure, and each drive gets only pointers to them. All
// unassigned and spare drives therefore show the same series.
void NSEncl::AttachDriveDisplayMetrics() {
  for (auto& d : m_vPhysicalDrives) {
    const int state = d->GetMembershipState();
    if (state != ArrayPhysicalDrive::kUnassigned && state != ArrayPhysicalDrive::kSpare) continue;
    d->ClearDisplayMetrics();
    for (SnmpMetric* m : {&m_ReadsPerSec, &m_WritesPerSec, &m_ReadMBytesPerSec, &m_WriteMBytesPerSec,
                          &m_MillisecPerRead, &m_MillisecPerWrite, &m_DriveQueueLength})
      d->AddDisplayMetric(m, 1.0);
  }
}

// ---------------------------------------------------------------------------------- sampling and analysis

void NSEncl::NoteServerInterval(int seconds) { m_iLargestServerInterval = std::max(m_iLargestServerInterval, seconds); }

bool NSEncl::SampleMetrics() {
  if (m_iState != kStateInitialized) return false;
  // A pending refresh is done before the readiness test, so it happens even when this call then
  // takes no sample.
  if (m_bRefreshPending) {
    RefreshConfig();
    m_bRefreshPending = false;
  }
  // Nothing has been recorded up to here, so a share that is not ready leaves the enclosure's
  // series without a partial sample.
  if (!AreSharesReady()) return false;
  m_sSampleTime = GetTimestampText(m_sSampleTimeIso);
  for (auto& a : m_vDriveArrays) a->SampleMetrics();
  for (auto& b : m_vScsiBuses) b->SampleMetrics();

  // Rebuilt at each sampling, and before the controllers are sampled, since each of them carries
  // this total.
  m_TotalSample.Reset();
  double queue = 0;
  for (auto& ld : m_vLogicalDrives) {
    const ReadWriteSample& s = ld->GetLogicalSample();
    m_TotalSample.AddReadWrite(s);
    // Transfers per second times milliseconds per transfer, divided by 1000 below, is the mean
    // number of requests outstanding. Drives with 200 transfers at 5 ms and 50 at 20 ms add 1000
    // each, which gives a queue length of 2.0.
    queue += s.GetTransfers() * s.GetMillisecPerTransfer();
  }
  m_TransfersPerSec.AddSample(m_TotalSample.GetTransfers());
  m_MBytesPerSec.AddSample(m_TotalSample.GetMBytes());
  m_MillisecPerTransfer.AddSample(m_TotalSample.GetMillisecPerTransfer());
  m_QueueLength.AddSample(queue / 1000.0);

  for (auto& c : m_vControllers) c->SampleMetrics();
  // One zero for each sampling, added once here and not per drive, because the drives in no array
  // and the spares share these series.
  for (SnmpMetric* m : {&m_ReadsPerSec, &m_WritesPerSec, &m_ReadMBytesPerSec, &m_WriteMBytesPerSec, &m_MillisecPerRead,
                        &m_MillisecPerWrite, &m_DriveQueueLength})
    m->AddSample(0);
  for (auto& d : m_vPhysicalDrives) {
    const int state = d->GetMembershipState();
    if (state == ArrayPhysicalDrive::kUnassigned || state == ArrayPhysicalDrive::kSpare) d->CountSample();
  }
  CountSample();
  m_bSampledSinceAnalysis = true;
  return true;
}

bool NSEncl::AnalyzePerformance() {
  if (!m_bSampledSinceAnalysis) return false;
  // Starts at normal; busy buses, arrays and controllers can only raise it.
  int worst = 1;
  bool allValid = true;
  for (auto& b : m_vScsiBuses) {
    b->AnalyzePerformance();
    if (b->GetPerformance() > 1) {
      AttributeBusLoad(b.get());
      worst = std::max(worst, b->GetPerformance());
    }
    if (!b->IsValid()) allValid = false;
  }
  for (auto& a : m_vDriveArrays) {
    a->AnalyzePerformance();
    worst = std::max(worst, a->GetPerformance());
    if (!a->IsValid()) allValid = false;
  }
  for (auto& d : m_vPhysicalDrives) d->AnalyzeMembership();
  for (auto& c : m_vControllers) {
    c->AnalyzePerformance();
    if (c->GetPerformance() > 1) {
      AttributeControllerLoad(c.get());
      worst = std::max(worst, c->GetPerformance());
    }
  }
  for (auto& ld : m_vLogicalDrives) ld->AnalyzePerformance();

  // Added to the message number: a worst level of 2 with an invalid bus gives 8021, and too few
  // samples with every array and bus valid gives 8000.
  const int invalid = allValid ? 0 : 1;
  if (!HasEnoughSamples())
    SetStatus(0, kMsgNotAnalyzed + invalid);
  else if (worst >= 3)
    SetStatus(3, kMsgVeryHigh + invalid);
  else if (worst == 2)
    SetStatus(2, kMsgHigh + invalid);
  else
    SetStatus(1, kMsgNormal + invalid);
  RollUpStatus();
  StoreIdentity();
  m_bSampledSinceAnalysis = false;
  // The longest interval noted since the last analysis becomes the sample interval. With 30 and
  // 120 noted it is 120; the search then restarts from 5, so a slow server that has gone stops
  // counting.
  m_iSampleInterval = m_iLargestServerInterval;
  m_iLargestServerInterval = kLeastServerInterval;
  StorePerfStatus();
  // Stays pending until a store succeeds.
  if (m_bStaticAnalysisPending) m_bStaticAnalysisPending = !StoreStaticAnalysis();
  WriteToDatabase();
  return true;
}

double NSEncl::AttributeBusLoad(NSScsiBus* bus) {
  const double mbytes = bus->GetMBytesMetric().GetAverage();
  // Must come before the chaining, which orders the shares by the parts worked out here for this
  // bus.
  for (auto& a : m_vDriveArrays) a->AttributeBusLoad(bus->GetBusNumber(), mbytes);
  return MarkChain(ChainLoadOrder(nullptr), bus->GetPerformance(), true);
}

double NSEncl::AttributeControllerLoad(NSCntlr* controller) {
  const double mbytes = controller->GetThroughput().GetAverage();
  for (auto& a : m_vDriveArrays) a->AttributeControllerLoad(mbytes);
  return MarkChain(ChainLoadOrder(nullptr), controller->GetPerformance(), false);
}

// The head is handed from array to array, so one chain spans them all; without arrays the given
// head comes back unchanged.
NSServerShare* NSEncl::ChainLoadOrder(NSServerShare* first) {
  for (auto& a : m_vDriveArrays) first = a->ChainLoadOrder(first);
  return first;
}

// The share that reaches kAttributedPart is still marked. Parts of 0.5, 0.25, 0.15 and 0.1 mark
// the first three and return 0.9; an empty chain returns 0.
double NSEncl::MarkChain(NSServerShare* first, int status, bool bus) {
  double sum = 0.0;
  for (NSServerShare* s = first; s != nullptr; s = s->GetNextRanked()) {
    // Several busy buses can mark the same share, and the higher level stays: 3 followed by 2
    // remains 3.
    if (bus)
      s->SetBusLevel(std::max(s->GetBusLevel(), status));
    else
      s->SetControllerLevel(status);
    sum += s->GetShareValue();
    if (sum >= kAttributedPart) break;
  }
  return sum;
}
