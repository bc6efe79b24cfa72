/*
 * Builds drive arrays from lists of drive indexes, then samples and judges the controller from its
 * parts upwards. FindArrayOfDrives and CreateArrayForDrives complement each other: the second
 * refuses a first drive for which the first would find an array. The linking leaves membership
 * states and array letters behind that the free-drive display and the counts read, so it has to
 * come earlier. Sampling and analysis both handle the arrays and buses before the controller,
 * whose own figures and status are derived from them.
 */
#include "engine/storage/array_controller.h"

#include <algorithm>

#include "engine/storage/fibre/storage_attachment.h"
#include "engine/storage/fibre/storage_target.h"
#include "engine/storage/os_physical_disk.h"

namespace {

// The attachment's fibre array; attachments may lead nowhere.
StorageTarget* TargetOf(StorageAttachment* attachment) { return attachment->GetTarget(); }

}  // namespace

ArrayController::ArrayController(const std::string& typeName) : DiskController(typeName) {}

ArrayController::~ArrayController() { ArrayController::Reset(); }

// Pointers handed out by GetArray, GetLogicalDrive or NewDriveArray dangle after this. The cache
// figures and m_bFreeDrivesShown keep their values.
void ArrayController::Reset() {
  DiskController::Reset();
  m_attachments.clear();
  m_arrays.clear();
  m_logicalDrives.clear();
  ClearChildren();
}

void ArrayController::SetAnalysisSamples(int count) {
  DiskController::SetAnalysisSamples(count);
  for (auto& ld : m_logicalDrives) ld->SetAnalysisSamples(count);
  for (auto& array : m_arrays) array->SetAnalysisSamples(count);
  for (int i = 0; i < GetDriveCount(); ++i) GetDrive(i)->SetAnalysisSamples(count);
}

DriveArray* ArrayController::GetArray(int index) const {
  return index < 0 || index >= GetArrayCount() ? nullptr : m_arrays[index].get();
}

LogicalDrive* ArrayController::GetLogicalDrive(int index) const {
  return index < 0 || index >= GetLogicalDriveCount() ? nullptr : m_logicalDrives[index].get();
}

void ArrayController::AddArray(std::unique_ptr<DriveArray> array) {
  if (array) m_arrays.push_back(std::move(array));
}

void ArrayController::AddLogicalDrive(std::unique_ptr<LogicalDrive> logicalDrive) {
  if (!logicalDrive) return;
  // Must precede the move, which leaves logicalDrive null.
  logicalDrive->SetController(this);
  m_logicalDrives.push_back(std::move(logicalDrive));
}

void ArrayController::AddAttachment(StorageAttachment* attachment) { m_attachments.push_back(attachment); }

ArrayPhysicalDrive* ArrayController::ArrayDriveAt(int index) const {
  return dynamic_cast<ArrayPhysicalDrive*>(GetDrive(index));
}

ArrayPhysicalDrive* ArrayController::FindArrayDrive(int32_t driveIndex) const {
  return dynamic_cast<ArrayPhysicalDrive*>(FindDrive(driveIndex));
}

int ArrayController::GetUnassignedDriveCount() const {
  int count = 0;
  for (int i = 0; i < GetDriveCount(); ++i) {
    ArrayPhysicalDrive* d = ArrayDriveAt(i);
    // Spares are not counted, although they are in no array either.
    if (d != nullptr && d->GetMembershipState() == ArrayPhysicalDrive::kUnassigned) ++count;
  }
  return count;
}

// The spare list is ignored. With members {3, 4} the answer is drive 3's array, whatever array
// drive 4 is in.
DriveArray* ArrayController::FindArrayOfDrives(const std::vector<int32_t>& members, const std::vector<int32_t>&) {
  if (members.empty()) return nullptr;
  ArrayPhysicalDrive* first = FindArrayDrive(members.front());
  return first != nullptr && first->IsInArray() ? first->GetArray() : nullptr;
}

DriveArray* ArrayController::CreateArrayForDrives(const std::vector<int32_t>& members,
                                                  const std::vector<int32_t>& spares) {
  if (members.empty()) return nullptr;
  ArrayPhysicalDrive* first = FindArrayDrive(members.front());
  // Both refusals come before NewDriveArray, so a refused call leaves no empty array behind and
  // uses up no letter.
  if (first == nullptr || first->IsInArray()) return nullptr;
  DriveArray* array = NewDriveArray();
  array->AddPhysicalDrive(first);
  for (size_t i = 1; i < members.size(); ++i) array->AddPhysicalDrive(FindArrayDrive(members[i]));
  AttachSpareDrives(array, spares);
  return array;
}

DriveArray* ArrayController::NewDriveArray() {
  auto array = std::make_unique<DriveArray>();
  DriveArray* created = array.get();
  created->SetController(this);
  AddArray(std::move(array));
  // Lettered after AddArray, so the count already includes this array: the first gets 1, the
  // second 2. The raw pointer was taken earlier because the move empties the unique_ptr.
  created->SetArrayLetter(GetArrayCount());
  return created;
}

void ArrayController::AttachSpareDrives(DriveArray* array, const std::vector<int32_t>& spares) {
  for (int32_t index : spares) {
    ArrayPhysicalDrive* d = FindArrayDrive(index);
    if (d == nullptr) continue;
    d->AddSpareFor(array);
    // Copies the array's letter, so the array must have its own before spares are attached;
    // NewDriveArray sees to that.
    d->SetArrayLetter(array->GetArrayLetter());
    array->AddSpareDrive(d);
  }
}

// Run it after members and spares are linked, as the membership states decide which drives are
// free. All free drives are given the same seven metric objects of this controller, none of their
// own.
void ArrayController::InitializeFreeDriveDisplayMetrics() {
  m_bFreeDrivesShown = false;
  for (int i = 0; i < GetDriveCount(); ++i) {
    ArrayPhysicalDrive* d = ArrayDriveAt(i);
    if (d == nullptr || d->GetMembershipState() == ArrayPhysicalDrive::kMember) continue;
    d->ClearDisplayMetrics();
    for (SnmpMetric* m : GetFreeDriveMetrics()) d->AddDisplayMetric(m, 1);
    m_bFreeDrivesShown = true;
  }
}

void ArrayController::InitializeDisplayMetrics() {
  for (auto& array : m_arrays) array->InitializeDisplayMetrics();
  for (auto& bus : m_buses) bus->InitializeDisplayMetrics();
  ClearDisplayMetrics();
  AddDisplayMetric(&m_transfers, 1);
  AddDisplayMetric(&m_throughput, 100);
  AddDisplayMetric(&m_millisecPerTransfer, 1);
  AddDisplayMetric(&m_queueLength, 10);
}

// A second call without ClearChildren in between would add the same nodes again.
void ArrayController::BuildTree() {
  for (auto& array : m_arrays) {
    AddChild(array.get());
    array->BuildTree();
  }
  for (auto& bus : m_buses) {
    AddChild(bus.get());
    bus->BuildTree();
  }
  for (StorageAttachment* a : m_attachments) {
    StorageTarget* target = TargetOf(a);
    if (target == nullptr) continue;
    AddChild(target);
    target->BuildTree();
  }
}

// The bracket opened in the first text is closed by each of the three endings. A total of 128 with
// 64 read and 64 write ends in (64 MByte Read / 64 MByte Write); with 128 read it ends in (100%
// Read).
std::string ArrayController::DescribeCache() const {
  std::string text =
      std::to_string(m_iTotalCache) + "<!=PACNT_MB_Cntlr_Cache=RUXMSG> MByte controller cache (<!/PACNT_MB_Cntlr_Cache>";
  if (m_iTotalCache == m_iReadCache) return text + "<!=PACNT_100_Read=RUXMSG>100% Read)<!/PACNT_100_Read>";
  if (m_iTotalCache == m_iWriteCache) return text + "<!=PACNT_100_Write=RUXMSG>100% Write)<!/PACNT_100_Write>";
  return text + std::to_string(m_iReadCache) + "<!=PACNT_MB_Read=RUXMSG> MByte Read / <!/PACNT_MB_Read>" +
         std::to_string(m_iWriteCache) + "<!=PACNT_MB_Write=RUXMSG> MByte Write)<!/PACNT_MB_Write>";
}

void ArrayController::DescribeOsDisks(TextLines& lines) {
  if (m_logicalDrives.empty()) return;
  // The first logical drive picks the heading for the whole list.
  if (m_logicalDrives.front()->IsWindows())
    lines.push_back("<!=PACNT_Win_Phy_Disks=RUXMSG>*Windows Physical Disks (Array Logical Drives)<!/PACNT_Win_Phy_Disks>");
  else
    lines.push_back("<!=PACNT_Lin_Phy_Disks=RUXMSG>*Linux Physical Disks (Array Logical Drives)<!/PACNT_Lin_Phy_Disks>");
  for (auto& ld : m_logicalDrives) {
    std::string line = "<!=PACNT_Logical_Drive=RUXMSG>Logical Drive <!/PACNT_Logical_Drive>" + std::to_string(ld->GetNumber());
    if (ld->GetOsDisk() != nullptr)
      line += "<!=PACNT_Disk_b=RUXMSG> (Disk <b><!/PACNT_Disk_b>" + ld->GetOsDisk()->GetDiskName() +
              "<!=PACNT_b=RUXMSG></b>)<!/PACNT_b>";
    line += "<!=PACNT_Is_Defined_On_Array=RUXMSG> is defined on Array <!/PACNT_Is_Defined_On_Array>" +
            std::string(1, ld->GetArrayLetter()) + "<!=PACNT_Space=RUXMSG><!/PACNT_Space>";
    lines.push_back(line);
  }
}

bool ArrayController::SampleArrays() {
  for (auto& array : m_arrays) array->SampleMetrics();
  return true;
}

bool ArrayController::SampleMetrics() {
  // Arrays go first because they refresh the logical drives' samples that are summed below. The
  // controller sample is then reset, as AddReadWrite accumulates and would otherwise carry the
  // previous round along.
  SampleArrays();
  SampleBuses();
  m_controllerSample.Reset();
  // A logical drive in no array was not sampled: what it last held still counts.
  for (auto& ld : m_logicalDrives) m_controllerSample.AddReadWrite(ld->GetLogicalSample());
  for (StorageAttachment* a : m_attachments)
    if (StorageTarget* target = TargetOf(a)) m_controllerSample.AddReadWrite(target->GetReadWriteSample());
  m_transfers.AddSample(m_controllerSample.GetTransfers());
  m_throughput.AddSample(m_controllerSample.GetMBytes());
  m_millisecPerTransfer.AddSample(m_controllerSample.GetMillisecPerTransfer());
  m_queueLength.AddSample(m_controllerSample.GetQueueLength());
  // One zero per metric, not per free drive, because the drives share the seven objects.
  if (m_bFreeDrivesShown)
    for (SnmpMetric* m : GetFreeDriveMetrics()) m->AddSample(0);
  CountSample();
  return true;
}

bool ArrayController::AnalyzeLogicalDrives() {
  for (auto& ld : m_logicalDrives) ld->AnalyzePerformance();
  return true;
}

bool ArrayController::AnalyzeArrays() {
  for (auto& array : m_arrays) array->AnalyzePerformance();
  return true;
}

// Members keep their status here: AnalyzeMembership acts on unassigned and spare drives only.
bool ArrayController::AnalyzeDriveMembership() {
  for (int i = 0; i < GetDriveCount(); ++i)
    if (ArrayPhysicalDrive* d = ArrayDriveAt(i)) d->AnalyzeMembership();
  return true;
}

// The parts are analysed before any early return, so they are judged even when the controller
// itself stays at 0.
bool ArrayController::AnalyzePerformance() {
  AnalyzeLogicalDrives();
  AnalyzeArrays();
  AnalyzeBuses();
  AnalyzeDriveMembership();
  // Too few samples take precedence over invalidity: an invalid controller short of samples
  // reports 4101, and 4102 only once it has enough.
  if (!HasEnoughSamples()) {
    SetStatus(0, IsValid() ? kMsgNotEnoughSamples : kMsgNotEnoughSamplesInvalid);
    return true;
  }
  if (!IsValid()) {
    SetStatus(0, kMsgInvalid);
    return true;
  }
  // Own statuses only: the logical drives and drives are judged through their arrays.
  int worst = 1;
  // Starting at 1 means that parts with status 0 do not lower the result: arrays at 0 and 2 with a
  // bus at 1 give 2. Anything above 2 is reported as 3, the only status set with an action.
  for (auto& array : m_arrays) worst = std::max(worst, array->GetPerformance());
  for (auto& bus : m_buses) worst = std::max(worst, bus->GetPerformance());
  if (worst == 1)
    SetStatus(1, kMsgNormal);
  else if (worst == 2)
    SetStatus(2, kMsgHigh);
  else
    SetStatusWithAction(3, kMsgVeryHigh, kActVeryHigh);
  return true;
}
