/*
 * Loads the server's array controllers with their buses, drives and logical drives over SNMP,
 * links them, and turns their state into SQL rows. LoadConfig walks the four tables into flat
 * lists, then LinkComponents lets the controllers adopt the entries and groups logical drives into
 * arrays. Sampling, analysis and the validity and change tests go to the controllers, while the
 * row writers run over the flat lists. The lists hold raw pointers: an element without a
 * controller is deleted from here, an adopted one goes with its controller. Sampling and analysis
 * refuse to run until a load has succeeded.
 */
#include "engine/storage/array/tessel_storage_subsystem.h"

#include <cctype>

#include "engine/components/pci_device.h"
#include "engine/components/pci_subsystem.h"
#include "engine/framework/agent_version_info.h"
#include "engine/storage/array/rux_tessel_cntlr.h"
#include "engine/storage/array/rux_tessel_lgcl_drive.h"
#include "engine/storage/array/tessel_physical_drive.h"
#include "engine/storage/array/tessel_scsi_bus.h"
#include "engine/storage/drive_array.h"
#include "engine/storage/fibre/storage_attachment.h"
#include "engine/storage/os_physical_disk.h"
#include "engine/storage/os_physical_disk_system.h"
#include "foundation/cwolk_exception.h"
#include "foundation/snmp_session.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

// The entry prefixes end in a dot, so Column can append a column number directly. kScsiTargetType
// is already a whole column without that dot, because Suffix brings its own leading one.
const std::string kControllerEntry = ".1.3.6.1.4.1.32473.3.2.2.1.1.";
const std::string kAcceleratorEntry = ".1.3.6.1.4.1.32473.3.2.2.2.1.";
const std::string kEnclosureEntry = ".1.3.6.1.4.1.32473.8.2.1.1.";
const std::string kScsiTargetType = ".1.3.6.1.4.1.32473.5.2.5.1.1.4";
const std::string kDriveEntry = ".1.3.6.1.4.1.32473.3.2.5.1.1.";
const std::string kLogicalDriveEntry = ".1.3.6.1.4.1.32473.3.2.3.1.1.";

constexpr int32_t kBusTargetType = 5;
constexpr int32_t kReportedArrayMember = 2;
constexpr int32_t kEmbeddedStorageKind = PciKindOtherMassStorage;
constexpr int32_t kBoardNamedModel = 24;
const char kBoardName[] = "DV Tessel Array T880 Controller";

// Weights per element for the size estimate in GetBytesPerSample. They play no part in how the
// rows are written.
constexpr int kBytesPerController = 82;
constexpr int kBytesPerBus = 74;
constexpr int kBytesPerDriveArray = 96;
constexpr int kBytesPerDrive = 97;

std::string Column(const std::string& entry, int column) { return entry + std::to_string(column); }

// The last `fromEnd + 1`-th component of a reply's name.
int32_t ComponentFromEnd(const SnmpValue& reply, uint32_t fromEnd) {
  // For a name ending in .2.7, fromEnd 1 gives 2 and fromEnd 0 gives 7. The length test comes
  // first because the subtraction below is unsigned and would wrap on a short name; such a name
  // gives -1.
  const SnmpOid name = reply.GetNameOid();
  if (name.GetLength() <= fromEnd) return -1;
  return static_cast<int32_t>(name.GetComponent(name.GetLength() - 1 - fromEnd));
}

// Suffix(2, 7) gives ".2.7", the row index that is appended to a column OID.
std::string Suffix(int32_t first, int32_t second) { return "." + IntToText(first) + "." + IntToText(second); }

// The prefix helper leaves the literal open, so the closing quote is added here.
std::string SqlTime(const std::string& timeText) { return TimestampLiteralPrefix(timeText) + "'"; }

std::string Letter(char letter) { return SqlText(std::string(1, letter)); }

std::string Number(SnmpMetric& metric) { return FormatNumber(metric.GetCurrent()); }

// Key, time, the id columns, Cfg_Time, Node_Seq and the five status columns of `status`.
std::string MetricsHeader(const std::string& deviceKey, const std::string& sampleTime,
                          const std::vector<std::string>& ids, const std::string& cfgTime, int nodeSeq,
                          HardwareComponent& status) {
  // The order has to match the column lists of the metrics inserts, since the values are matched
  // by position. The ids land between Sample_Time and Cfg_Time, so a caller passes them in the
  // order its statement names those columns. The text ends without a comma, and whatever follows
  // must begin with one.
  std::string values = SqlText(deviceKey) + "," + SqlTime(sampleTime);
  for (const std::string& id : ids) values += "," + id;
  return values + "," + SqlTime(cfgTime) + "," + IntToText(nodeSeq) + "," + IntToText(status.GetAnalyzedSamples()) +
         "," + IntToText(status.GetPerformance()) + "," + IntToText(status.GetSubtreeStatus()) + "," +
         IntToText(status.GetMessageId()) + "," + IntToText(status.GetActionId());
}

// What follows "Disk" and one separator; empty when the text ends before that.
std::string WindowsDiskName(const std::string& text) { return text.size() < 6 ? std::string() : text.substr(5); }

// Reads digits up to the first other character: "12 C:" gives 12, and a text that is empty or
// starts with a non-digit gives 0. The range test runs after each digit, so the 64-bit sum cannot
// overflow however long the text is; a larger number is held at INT32_MAX.
int32_t LeadingNumber(const std::string& text) {
  int64_t n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(n);
}

}  // namespace

TesselStorageSubsystem::TesselStorageSubsystem() : Subsystem("Tessel Storage SubSystem") {}

// The lists hold raw pointers, so the elements have to be deleted explicitly. The qualified call
// names this class's own Reset, which is also the one a virtual call would reach from inside a
// destructor.
TesselStorageSubsystem::~TesselStorageSubsystem() { TesselStorageSubsystem::Reset(); }

// Deletes just the buses that no controller adopted; an adopted one is left to its controller's
// deletion. The controller pointer is the ownership mark, so this must run while the listed buses
// still exist, that is before the controllers are deleted. ReleaseDrives and ReleaseLogicalDrives
// follow the same rule.
void TesselStorageSubsystem::ReleaseBuses() {
  for (TesselScsiBus* bus : m_buses) {
    bus->ClearChildren();
    if (bus->GetController() == nullptr) delete bus;
  }
  m_buses.clear();
}

void TesselStorageSubsystem::ReleaseDrives() {
  for (TesselPhysicalDrive* drive : m_drives) {
    drive->ClearChildren();
    if (drive->GetController() == nullptr) delete drive;
  }
  m_drives.clear();
}

// A logical drive whose controller index matched nothing can still be in the list without a
// controller, and this is where it is freed.
void TesselStorageSubsystem::ReleaseLogicalDrives() {
  for (RUXTesselLgclDrive* ld : m_logicalDrives) {
    ld->ClearChildren();
    if (ld->GetTesselController() == nullptr) delete ld;
  }
  m_logicalDrives.clear();
}

void TesselStorageSubsystem::Reset() {
  HardwareComponent::Reset();
  // The unadopted elements first: the controllers' deletion takes the adopted ones along,
  // after which their pointers in the lists must not be touched.
  ReleaseBuses();
  ReleaseDrives();
  ReleaseLogicalDrives();
  // Forgets the pointers without deleting the arrays, which were created through the controllers.
  m_driveArrays.clear();
  for (RUXTesselCntlr* c : m_controllers) delete c;
  m_controllers.clear();
  ClearChildren();
  // Marks the subsystem as unloaded: sampling, analysis and the change test return false until
  // LoadConfig has cleared this flag.
  SetReloadNeeded(true);
}

// Takes the controller out of its unique_ptr; from here on the list owns it and Reset deletes it.
// The returned pointer is therefore valid only until the next Reset or controller walk.
RUXTesselCntlr* TesselStorageSubsystem::AddController(std::unique_ptr<RUXTesselCntlr> controller) {
  m_controllers.push_back(controller.release());
  return m_controllers.back();
}

// Returns true only when a new configuration was read and linked; false means either that no
// reload was needed or that a walk failed. The walks run in order and the first failure stops the
// rest. The Reset that follows drops the partly filled lists and leaves the reload flag set, so
// the next call tries again from the start.
bool TesselStorageSubsystem::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  if (!IsReloadNeeded()) return false;
  Reset();
  SetAgentInfo(agentInfo);
  if (!WalkControllers(session) || !WalkBuses(session) || !WalkDrives(session) ||
      !WalkLogicalDrives(session, agentInfo)) {
    Reset();
    return false;
  }
  // Linking waits for all four walks because it matches entries across the lists. The flag is
  // cleared last, once the linked structure is complete.
  LinkComponents();
  SetReloadNeeded(false);
  return true;
}

bool TesselStorageSubsystem::WalkControllers(SnmpSession& session) {
  for (RUXTesselCntlr* c : m_controllers) delete c;
  m_controllers.clear();
  SnmpTableWalk walk(session, Column(kControllerEntry, 1));
  for (SnmpValue row; walk.Next(row);) {
    // The unique_ptr keeps the unfinished controller until the end of the row, so the early return
    // on a failed read frees it. Rows already in the list are freed by the Reset in LoadConfig.
    auto c = std::make_unique<RUXTesselCntlr>();
    try {
      // The walked column holds the controller index itself, so the suffix for the other columns
      // comes from the value and not from the reply's name.
      const int32_t index = row.GetInteger();
      const std::string suffix = "." + IntToText(index);
      c->SetControllerIndex(index);
      c->SetModelId(session.GetInteger(Column(kControllerEntry, 2) + suffix));
      c->SetPciSlot(session.GetInteger(Column(kControllerEntry, 5) + suffix));
      // The value is not kept, but a CWOLKException from this read still ends the walk and with it
      // the load.
      session.GetInteger(Column(kControllerEntry, 19) + suffix);
      c->SetPortCount(session.GetInteger(Column(kControllerEntry, 21) + suffix));
      // The OIDs of role and condition are stored in the controller along with the values, so
      // these two can be read again without rebuilding the names.
      c->SetRoleOid(Column(kControllerEntry, 9) + suffix);
      c->SetRole(session.GetInteger(c->GetRoleOid()));
      c->SetConditionOid(Column(kControllerEntry, 10) + suffix);
      c->SetLastCondition(session.GetInteger(c->GetConditionOid()));
      c->SetPartnerSlot(session.GetInteger(Column(kControllerEntry, 8) + suffix));
      session.GetInteger(Column(kControllerEntry, 16) + suffix);

      // The accelerator row may be missing or unreadable: the controller stands without
      // reported cache shares.
      c->SetCacheStatusOid(Column(kAcceleratorEntry, 2) + suffix);
      // The three accelerator OIDs are set outside the inner try, so the controller has them even
      // when the reads below throw.
      c->SetWriteCacheSizeOid(Column(kAcceleratorEntry, 3) + suffix);
      c->SetReadCachePercentOid(Column(kAcceleratorEntry, 13) + suffix);
      // A nested try keeps an accelerator failure from reaching the outer catch, which would fail
      // the whole load. Values set before the throw remain in the controller; only the flag for
      // reported percentages is cleared.
      try {
        c->SetCacheStatus(session.GetInteger(c->GetCacheStatusOid()));
        // Integer division drops the remainder: a reported 1536 becomes 1.
        c->SetWriteCache(session.GetInteger(c->GetWriteCacheSizeOid()) / 1024);
        c->SetReadCache(session.GetInteger(Column(kAcceleratorEntry, 10) + suffix) / 1024);
        c->SetTotalCache(session.GetInteger(Column(kAcceleratorEntry, 12) + suffix) / 1024);
        c->SetReadCachePercent(session.GetInteger(c->GetReadCachePercentOid()));
        c->SetWriteCachePercent(session.GetInteger(Column(kAcceleratorEntry, 14) + suffix));
        const int32_t readPercent = c->GetReadCachePercent();
        const int32_t writePercent = c->GetWriteCachePercent();
        // Both percentages must lie in 0 to 100 before they are used. If either is outside, the
        // sizes read above stand and the flag is not set.
        if (readPercent >= 0 && readPercent <= 100 && writePercent >= 0 && writePercent <= 100) {
          c->SetCachePercentsReported(true);
          const int64_t total = c->GetTotalCache();
          // The shares replace the sizes read above. With a total of 256, a read share of 25 and a
          // write share of 75, the products 6400 and 19200 times 0.01 give 64 and 192. The total
          // is held in 64 bits so that the multiplication cannot overflow.
          c->SetReadCache(static_cast<int32_t>(RoundHalfUp(static_cast<double>(readPercent * total) * 0.01)));
          c->SetWriteCache(static_cast<int32_t>(RoundHalfUp(static_cast<double>(writePercent * total) * 0.01)));
        }
      } catch (const CWOLKException&) {
        c->SetCachePercentsReported(false);
      }
    } catch (const CWOLKException&) {
      return false;
    }
    m_controllers.push_back(c.release());
  }
  return true;
}

// Walks the target types below one controller and bus and stops at the first one equal to
// kBusTargetType. A CWOLKException counts as no match, so a bus whose targets can't be read is
// kept by WalkBuses instead of being skipped or failing the load.
bool TesselStorageSubsystem::IsPlainScsiBus(SnmpSession& session, int32_t controllerIndex, int32_t busIndex) {
  try {
    SnmpTableWalk walk(session, kScsiTargetType + Suffix(controllerIndex, busIndex));
    for (SnmpValue row; walk.Next(row);) {
      if (row.GetInteger() == kBusTargetType) return true;
    }
  } catch (const CWOLKException&) {
  }
  return false;
}

bool TesselStorageSubsystem::WalkBuses(SnmpSession& session) {
  ReleaseBuses();
  SnmpTableWalk walk(session, Column(kEnclosureEntry, 4));
  for (SnmpValue row; walk.Next(row);) {
    // The reply's name ends in controller index and bus index, so both are taken from it; the
    // value is the text for the enclosure lookup.
    const int32_t controllerIndex = ComponentFromEnd(row, 1);
    const int32_t busIndex = ComponentFromEnd(row, 0);
    // Skipped before anything is allocated or read. Such a bus gets no entry in m_buses and so no
    // rows.
    if (IsPlainScsiBus(session, controllerIndex, busIndex)) continue;
    auto bus = std::make_unique<TesselScsiBus>();
    try {
      bus->LookupEnclosure(row.GetText());
      bus->SetControllerIndex(controllerIndex);
      bus->SetBusNumber(busIndex);
      const std::string suffix = Suffix(controllerIndex, busIndex);
      bus->SetDriveBays(session.GetInteger(Column(kEnclosureEntry, 13) + suffix));
      // This value and the next are read and dropped; an exception from either still fails the
      // load.
      session.GetInteger(Column(kEnclosureEntry, 14) + suffix);
      session.GetInteger(Column(kEnclosureEntry, 15) + suffix);
    } catch (const CWOLKException&) {
      return false;
    }
    m_buses.push_back(bus.release());
  }
  return true;
}

// Creates one drive per row, keyed by the controller and drive index at the end of the reply's
// name. The controller index is what later ties a drive to its controller, and the drive index is
// the number that logical drives use in their member and spare lists.
bool TesselStorageSubsystem::WalkDrives(SnmpSession& session) {
  ReleaseDrives();
  SnmpTableWalk walk(session, Column(kDriveEntry, 5));
  for (SnmpValue row; walk.Next(row);) {
    const int32_t controllerIndex = ComponentFromEnd(row, 1);
    const int32_t driveIndex = ComponentFromEnd(row, 0);
    auto drive = std::make_unique<TesselPhysicalDrive>();
    drive->SetControllerIndex(controllerIndex);
    drive->SetDriveIndex(driveIndex);
    const std::string suffix = Suffix(controllerIndex, driveIndex);
    try {
      drive->SetScsiId(session.GetInteger(Column(kDriveEntry, 5) + suffix));
      drive->SetMiBSize(session.GetInteger(Column(kDriveEntry, 45) + suffix));
      // Converts binary megabytes to decimal ones, 1.048576 being 1048576 / 1000000. A reported
      // 34700 becomes 36385.59 and rounds to 36386. Both sizes are kept, since the drive page
      // formats them together.
      drive->SetMBytes(static_cast<int32_t>(RoundHalfUp(drive->GetMiBSize() * 1.048576)));
      drive->SetStatusOid(Column(kDriveEntry, 6) + suffix);
      drive->SetDriveStatus(session.GetInteger(drive->GetStatusOid()));
      drive->SetBusNumber(session.GetInteger(Column(kDriveEntry, 50) + suffix));
      const int32_t busWidth = session.GetInteger(Column(kDriveEntry, 53) + suffix);
      const int32_t transferRate = session.GetInteger(Column(kDriveEntry, 54) + suffix);
      drive->SetTransferRate(transferRate);
      drive->SetBusWidth(busWidth);
      // The protocol is derived from rate and width together, so both have to be read first.
      drive->SetCurrentProtocol(transferRate, busWidth);
      const int32_t configuration = session.GetInteger(Column(kDriveEntry, 58) + suffix);
      drive->SetReportedConfiguration(configuration);
      // Sets the membership state only for this one reported value; for any other the drive keeps
      // the state it was created with.
      if (configuration == kReportedArrayMember) drive->SetMembershipState(ArrayPhysicalDrive::kMember);
      drive->LookupModel(session.GetText(Column(kDriveEntry, 3) + suffix));
    } catch (const CWOLKException&) {
      return false;
    }
    m_drives.push_back(drive.release());
  }
  return true;
}

bool TesselStorageSubsystem::WalkLogicalDrives(SnmpSession& session, AgentVersionInfo* agentInfo) {
  ReleaseLogicalDrives();
  // With no agent info both flags are false, so each logical drive keeps the name "UnAssigned".
  const bool windows = agentInfo != nullptr && agentInfo->IsWindows();
  const bool isLinux = agentInfo != nullptr && agentInfo->GetOsType() == AgentVersionInfo::kOsLinux;
  SnmpTableWalk walk(session, Column(kLogicalDriveEntry, 3));
  for (SnmpValue row; walk.Next(row);) {
    const int32_t controllerIndex = ComponentFromEnd(row, 1);
    const int32_t number = ComponentFromEnd(row, 0);
    auto ld = std::make_unique<RUXTesselLgclDrive>();
    ld->SetAgentInfo(agentInfo);
    ld->SetControllerIndex(controllerIndex);
    ld->SetNumber(number);
    const std::string suffix = Suffix(controllerIndex, number);
    try {
      // The walked column is the fault tolerance, so its value comes with the row and needs no
      // second read.
      ld->GetRaidLevelValue().SetFromFaultTolerance(row.GetInteger());
      ld->SetFaultToleranceOid(Column(kLogicalDriveEntry, 3) + suffix);
      ld->SetStatusOid(Column(kLogicalDriveEntry, 4) + suffix);
      ld->SetDriveStatus(session.GetInteger(ld->GetStatusOid()));
      ld->SetSizeOid(Column(kLogicalDriveEntry, 9) + suffix);
      ld->SetReportedSize(session.GetInteger(ld->GetSizeOid()));
      // The same conversion from binary to decimal megabytes as for the physical drives: 1000
      // becomes 1049. The reported figure is kept beside it and is the one WriteConfig puts into
      // the row.
      ld->SetSize(static_cast<int32_t>(RoundHalfUp(ld->GetReportedSize() * 1.048576)));
      ld->SetStripeOid(Column(kLogicalDriveEntry, 13) + suffix);
      ld->SetStripeFactor(session.GetInteger(ld->GetStripeOid()));
      // The reply is a string of bytes, each one a drive index: bytes 0, 1, 2 name the drives with
      // those indexes. An index can thus not exceed 255. The spare list below is read the same
      // way.
      for (uint8_t index : session.GetBytes(Column(kLogicalDriveEntry, 10) + suffix))
        ld->GetMemberDriveIndexes().push_back(index);
      for (uint8_t index : session.GetBytes(Column(kLogicalDriveEntry, 8) + suffix))
        ld->GetSpareDriveIndexes().push_back(index);
      ld->SetCacheStatusOid(Column(kLogicalDriveEntry, 7) + suffix);
      ld->SetCacheStatus(session.GetInteger(ld->GetCacheStatusOid()));
      const std::string osName = session.GetText(Column(kLogicalDriveEntry, 14) + suffix);
      // Set first as the default, which stands when the text has neither the Windows nor the Linux
      // form expected for the agent's system.
      ld->SetOsDiskName("UnAssigned");
      // The rfind with position 0 is a prefix test. On Windows "Disk 3" becomes name "3" and
      // number 3; on Linux "/dev/sda" becomes "sda" and no number is set. MapOsDisks compares this
      // shortened name with the disk's match key, so its form must not change on one side alone.
      if (windows && osName.rfind("Disk", 0) == 0) {
        ld->SetOsDiskName(WindowsDiskName(osName));
        ld->SetOsDiskNumber(LeadingNumber(ld->GetOsDiskName()));
      } else if (isLinux && osName.rfind("/dev/", 0) == 0) {
        ld->SetOsDiskName(osName.substr(5));
      }
    } catch (const CWOLKException&) {
      return false;
    }
    m_logicalDrives.push_back(ld.release());
  }
  return true;
}

bool TesselStorageSubsystem::LinkComponents() {
  for (RUXTesselCntlr* c : m_controllers) {
    // The attach calls get copies of the lists, so nothing a controller does to its argument can
    // shorten the lists here, which the row writers and the release methods need complete.
    c->AttachBuses(std::vector<TesselScsiBus*>(m_buses));
    // Runs after the reported buses are attached and before the drives are, so that the drives
    // find their buses in place.
    c->CreateMissingBuses(m_buses, std::vector<TesselPhysicalDrive*>(m_drives));
    c->AttachDrives(std::vector<TesselPhysicalDrive*>(m_drives));
    c->AttachLogicalDrives(std::vector<RUXTesselLgclDrive*>(m_logicalDrives));
    for (int i = 0; i < c->GetLogicalDriveCount(); ++i) {
      // The cast holds because the logical drives handed to the controller above all come from
      // m_logicalDrives, which has this type.
      auto* ld = static_cast<RUXTesselLgclDrive*>(c->GetLogicalDrive(i));
      // An existing array for the same member and spare lists is reused, so several logical drives
      // can share one. Only a newly created array enters m_driveArrays, which keeps it from being
      // listed, counted and written twice.
      DriveArray* array = c->FindArrayOfDrives(ld->GetMemberDriveIndexes(), ld->GetSpareDriveIndexes());
      if (array == nullptr) {
        array = c->CreateArrayForDrives(ld->GetMemberDriveIndexes(), ld->GetSpareDriveIndexes());
        if (array != nullptr) m_driveArrays.push_back(array);
      }
      if (array != nullptr) {
        array->AddLogicalDrive(ld);
        ld->SetDriveArray(array);
        ld->SetArrayLetter(array->GetArrayLetter());
        // The disk count comes from the array and is set before SetGeometry is called.
        ld->SetDiskCount(array->GetPhysicalDriveCount());
      } else {
        // Without an array the logical drive still gets its configuration row, but WriteMetrics
        // leaves it out.
        ld->SetWithoutArray(true);
      }
      ld->SetGeometry();
    }
    c->InitializeFreeDriveDisplayMetrics();
    // The search covers the full controller list, so a partner may be one that this loop has not
    // linked yet. A slot of 0 or below means no partner is looked up.
    if (c->GetPartnerSlot() > 0) c->SetPartner(RUXTesselCntlr::FindBySlot(m_controllers, c->GetPartnerSlot()));
    // The tree comes last, when buses, drives, arrays and partner are set.
    c->BuildTree();
  }
  return true;
}

// Pairs each operating-system disk with the first logical drive of the same name, so a duplicate
// name further down the list gets no disk from it. A disk without a match is left untouched. The
// mapped-to text needs a controller, so a logical drive that none adopted marks the disk as traced
// but leaves that text alone.
bool TesselStorageSubsystem::MapOsDisks(OsPhysicalDiskSystem& disks, AgentVersionInfo*) {
  for (int i = 0; i < disks.GetDiskCount(); ++i) {
    OsPhysicalDisk* disk = disks.GetDisk(i);
    const std::string key = disk->GetMatchKey();
    for (RUXTesselLgclDrive* ld : m_logicalDrives) {
      if (ld->GetOsDiskName() != key) continue;
      ld->SetOsDisk(disk);
      disk->SetTraced(true);
      if (ld->GetTesselController() != nullptr) disk->SetMappedTo(ld->GetTesselController()->GetNodeName());
      break;
    }
  }
  return true;
}

// With no controllers the answer is true. Logical drives that no controller adopted are not asked.
bool TesselStorageSubsystem::AreAllLogicalDrivesMapped() {
  for (RUXTesselCntlr* c : m_controllers)
    if (!c->AreAllLogicalDrivesMapped()) return false;
  return true;
}

void TesselStorageSubsystem::LinkControllersToPciDevices(PCISubsystem* pci) {
  if (pci == nullptr) return;
  for (RUXTesselCntlr* c : m_controllers) {
    // A positive slot number is looked up as a slot; 0 or below is taken as an embedded controller
    // and found by its kind. A controller without a record is passed over.
    PCIDevice* record =
        c->GetPciSlot() > 0 ? pci->FindDeviceBySlot(c->GetPciSlot()) : pci->FindEmbeddedDevice(kEmbeddedStorageKind);
    if (record == nullptr) continue;
    // A controller of this model is entered as the record's second claimant, and the continue
    // keeps it from replacing the first claimant or renaming the record.
    if (c->GetModelId() == RUXTesselCntlr::kSecondControllerModel) {
      record->SetSecondClaimant(c);
      continue;
    }
    record->SetClaimant(c);
    if (c->GetModelId() == kBoardNamedModel) record->SetName(kBoardName);
  }
}

void TesselStorageSubsystem::AttachStorage(std::vector<StorageAttachment*> attachments) {
  for (StorageAttachment* a : attachments) {
    for (RUXTesselCntlr* c : m_controllers) {
      // Matches by controller index and sets both directions of the link. An attachment that
      // matches nothing keeps its previous state.
      if (a->GetControllerIndex() != c->GetControllerIndex()) continue;
      a->SetArrayController(c);
      c->AddAttachment(a);
    }
  }
}

bool TesselStorageSubsystem::CheckValid() {
  bool valid = true;
  // The loop does not stop at the first invalid controller, so every controller's own check runs
  // and updates its state. An empty list counts as valid.
  for (RUXTesselCntlr* c : m_controllers)
    if (!c->CheckValid()) valid = false;
  SetValid(valid);
  return valid;
}

void TesselStorageSubsystem::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  for (RUXTesselCntlr* c : m_controllers) c->SetAnalysisSamples(count);
}

bool TesselStorageSubsystem::InitializeMetrics() {
  for (RUXTesselCntlr* c : m_controllers) c->InitializeDisplayMetrics();
  return true;
}

bool TesselStorageSubsystem::SampleMetrics() {
  if (IsReloadNeeded()) return false;
  // The controllers' results are not looked at: one sample is counted per pass, whatever the
  // single controllers report.
  for (RUXTesselCntlr* c : m_controllers) c->SampleMetrics();
  CountSample();
  return true;
}

bool TesselStorageSubsystem::AnalyzePerformance() {
  if (IsReloadNeeded()) return false;
  for (RUXTesselCntlr* c : m_controllers) c->AnalyzePerformance();
  return true;
}

// True means that a controller reports a change; the first one to do so ends the loop and the rest
// are not asked. While a reload is already pending the answer is false.
bool TesselStorageSubsystem::InValidateConfig(SnmpSession& session) {
  if (IsReloadNeeded()) return false;
  for (RUXTesselCntlr* c : m_controllers)
    if (c->InValidateConfig(session)) return true;
  return false;
}

// Logical drives are counted with the weight of physical ones. One controller, two buses, one
// array, six drives and two logical drives give 82 + 148 + 96 + 776 = 1102.
int TesselStorageSubsystem::GetBytesPerSample() const {
  return kBytesPerController * static_cast<int>(m_controllers.size()) +
         kBytesPerBus * static_cast<int>(m_buses.size()) +
         kBytesPerDriveArray * static_cast<int>(m_driveArrays.size()) +
         kBytesPerDrive * static_cast<int>(m_drives.size() + m_logicalDrives.size());
}

bool TesselStorageSubsystem::WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                                         StatementList& statements) {
  // Key and configuration time are the same for all rows of one call, so they are built once.
  // WriteMetrics takes the same cfgTime, which ties its rows to these.
  const std::string head = SqlText(deviceKey) + "," + SqlTime(cfgTime) + ",";
  for (RUXTesselCntlr* c : m_controllers) {
    statements.push_back(
        "INSERT INTO Tessel_Array_Cfg( \t\t\t\t\t\tTAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, PCI_Slot, Model_Id, "
        "Model_Name) \t\t\t\t\tValues(" +
        head + IntToText(c->GetNodeSeq()) + "," + IntToText(c->GetControllerIndex()) + "," +
        IntToText(c->GetPciSlot()) + "," + IntToText(c->GetModelId()) + "," + SqlText(c->GetModelName()) + ")");
  }
  for (DriveArray* a : m_driveArrays) {
    auto* c = a->GetController();
    ReadWriteMetricSet& m = a->GetReadWriteMetrics();
    statements.push_back(
        "INSERT INTO TS_Drive_Array_Cfg( \t\t\t\t\t\tTAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, Drive_Array) "
        "\t\t\t\t\tValues(" +
        head + IntToText(c->GetNodeSeq()) + "," + IntToText(c->GetControllerIndex()) + "," +
        Letter(a->GetArrayLetter()) + ")");
  }
  // Runs over the flat list and not over the controllers, so elements that no controller adopted
  // are written too.
  for (RUXTesselLgclDrive* ld : m_logicalDrives) {
    statements.push_back(
        "INSERT INTO TS_Logical_Drive_Cfg( \t\t\t\t\t\tTAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, "
        "Logical_Drive_Id, OS_Physical_Disk, \t\t\t\t\t\tDrive_Array, Disk_Qty, RAID_Level, Stripe_KB, MBytes) "
        "\t\t\t\t\tValues(" +
        head + IntToText(ld->GetNodeSeq()) + "," + IntToText(ld->GetControllerIndex()) + "," +
        IntToText(ld->GetNumber()) + "," + IntToText(ld->GetOsDiskNumber()) + "," + Letter(ld->GetArrayLetter()) +
        "," + IntToText(ld->GetDiskCount()) + "," + IntToText(ld->GetRaidLevel()) + "," +
        IntToText(ld->GetStripeFactor()) + "," + IntToText(ld->GetReportedSize()) + ")");
  }
  for (TesselScsiBus* bus : m_buses) {
    statements.push_back(
        "INSERT INTO TS_SCSI_Bus_Cfg( \t\t\t\t\t\tTAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, SCSI_Bus, Model_Id, "
        "Model_Name) \t\t\t\t\tValues(" +
        head + IntToText(bus->GetNodeSeq()) + "," + IntToText(bus->GetControllerIndex()) + "," +
        IntToText(bus->GetBusNumber()) + "," + SqlText(bus->GetEnclosureModelString()) + "," +
        SqlText(bus->GetEnclosureModelName()) + ")");
  }
  // Identifies the drive by controller and drive index; the array letter, bus and SCSI ID are
  // further columns of the row.
  for (TesselPhysicalDrive* d : m_drives) {
    statements.push_back(
        "INSERT INTO TS_Drive_Cfg( \t\t\t\t\t\tTAV_Device_Key,\tCfg_Time, Node_Seq, Cntlr_Id, Drive_Id, Drive_Array, "
        "SCSI_Bus, SCSI_Id, \t\t\t\t\t\tConfigured, Model_Id, Drive_MBytes, RPM, Model_Name) \t\t\t\t\tValues(" +
        head + IntToText(d->GetNodeSeq()) + "," + IntToText(d->GetControllerIndex()) + "," +
        IntToText(d->GetDriveIndex()) + "," + Letter(d->GetArrayLetter()) + "," + IntToText(d->GetBusNumber()) + "," +
        IntToText(d->GetScsiId()) + "," + IntToText(d->GetMembershipState()) + "," + SqlText(d->GetModelNumber()) +
        "," + IntToText(d->GetMBytes()) + "," + IntToText(d->GetRPM()) + "," + SqlText(d->GetModelName()) + ")");
  }
  return true;
}

bool TesselStorageSubsystem::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                                          const std::string& sampleTime, StatementList& statements) {
  // Appends one row per element for this sample. The statements are only collected here, and
  // running them is left to the caller.
  for (RUXTesselCntlr* c : m_controllers) {
    statements.push_back(
        "INSERT INTO Tessel_Array_Metrics( \t\t\t\t\t\tTAV_Device_Key, Sample_Time, Cntlr_Id, Cfg_Time, Node_Seq, "
        "\t\t\t\t\t\tAnalyzed_Samples, Performance, Subtree_Status, Message, Action, \t\t\t\t\t\tTransfers_Per_Sec, "
        "MBytes_Per_Sec, Millisec_Per_Transfer, Queue_Length) \t\t\t\t\tValues(" +
        MetricsHeader(deviceKey, sampleTime, {IntToText(c->GetControllerIndex())}, cfgTime, c->GetNodeSeq(), *c) +
        "," + Number(c->GetTransfersMetric()) + "," + Number(c->GetThroughput()) + "," +
        Number(c->GetMillisecPerTransferMetric()) + "," + Number(c->GetQueueLengthMetric()) + ")");
  }
  for (DriveArray* a : m_driveArrays) {
    auto* c = a->GetController();
    ReadWriteMetricSet& m = a->GetReadWriteMetrics();
    // The read rate goes out as the adaptive number like its siblings: the column is read
    // back as a real number, and a whole number lost every rate below one MByte.
    statements.push_back(
        "INSERT INTO TS_Drive_Array_Metrics( \t\t\t\t\t\tTAV_Device_Key, Sample_Time, Cntlr_Id, Drive_Array, "
        "Cfg_Time, Node_Seq, \t\t\t\t\t\tAnalyzed_Samples, Performance, Subtree_Status, Message, Action, "
        "\t\t\t\t\t\tDisk_Reads_Per_Sec, Disk_Read_MBytes_Per_Sec, Disk_Millisec_Per_Read, "
        "\t\t\t\t\t\tDisk_Writes_Per_Sec, Disk_Write_MBytes_Per_Sec, Disk_Millisec_Per_Write, "
        "\t\t\t\t\t\tDisk_Queue_Length) \t\t\t\t\tValues(" +
        MetricsHeader(deviceKey, sampleTime, {IntToText(c->GetControllerIndex()), Letter(a->GetArrayLetter())},
                      cfgTime, a->GetNodeSeq(), *a) +
        "," + Number(m.Reads()) + "," + Number(m.ReadMBytes()) + "," + Number(m.MillisecPerRead()) + "," +
        Number(m.Writes()) + "," + Number(m.WriteMBytes()) + "," + Number(m.MillisecPerWrite()) + "," +
        Number(m.QueueLength()) + ")");
  }
  for (RUXTesselLgclDrive* ld : m_logicalDrives) {
    // Skips what LinkComponents could not place in an array.
    if (ld->IsWithoutArray()) continue;
    statements.push_back(
        "INSERT INTO TS_Logical_Drive_Metrics( \t\t\t\t\t\tTAV_Device_Key, Sample_Time, Cntlr_Id, "
        "Logical_Drive_Id, Cfg_Time, Node_Seq, \t\t\t\t\t\tAnalyzed_Samples, Performance, Subtree_Status, Message, "
        "Action, \t\t\t\t\t\tReads_Per_Sec, Writes_Per_Sec, Read_MBytes_Per_Sec, Write_MBytes_Per_Sec, "
        "\t\t\t\t\t\tMillisec_Per_Read, Millisec_Per_Write, Queue_Length) \t\t\t\t\tValues(" +
        MetricsHeader(deviceKey, sampleTime, {IntToText(ld->GetControllerIndex()), IntToText(ld->GetNumber())},
                      cfgTime, ld->GetNodeSeq(), *ld) +
        ld->GetReadWriteMetrics().CurrentValues() + ")");
  }
  for (TesselScsiBus* bus : m_buses) {
    statements.push_back(
        "INSERT INTO TS_SCSI_Bus_Metrics( \t\t\t\t\t\tTAV_Device_Key, Sample_Time, Cntlr_Id, SCSI_Bus, Cfg_Time, "
        "Node_Seq, \t\t\t\t\t\tAnalyzed_Samples, Performance, Subtree_Status, Message, Action, "
        "\t\t\t\t\t\tTransfers_Per_Sec, MBytes_Per_Sec, SCSI_Bus_Pct) \t\t\t\t\tValues(" +
        MetricsHeader(deviceKey, sampleTime, {IntToText(bus->GetControllerIndex()), IntToText(bus->GetBusNumber())},
                      cfgTime, bus->GetNodeSeq(), *bus) +
        "," + Number(bus->GetTransfersMetric()) + "," + Number(bus->GetMBytesMetric()) + "," +
        Number(bus->GetUtilizationMetric()) + ")");
  }
  for (TesselPhysicalDrive* d : m_drives) {
    // The order follows the statement's columns Cntlr_Id, SCSI_Bus, Drive_Id.
    const std::vector<std::string> ids = {IntToText(d->GetControllerIndex()), IntToText(d->GetBusNumber()),
                                          IntToText(d->GetDriveIndex())};
    std::string statement =
        "INSERT INTO TS_Drive_Metrics(   \t\t\t\t\t\tTAV_Device_Key, Sample_Time, Cntlr_Id, SCSI_Bus, Drive_Id, "
        "Cfg_Time, Node_Seq,   \t\t\t\t\t\tAnalyzed_Samples, Performance, Subtree_Status, Message, Action,   "
        "\t\t\t\t\t\tReads_Per_Sec, Writes_Per_Sec, Read_MBytes_Per_Sec, Write_MBytes_Per_Sec,   "
        "\t\t\t\t\t\tMillisec_Per_Read, Millisec_Per_Write, Queue_Length)   \t\t\t\t\tValues(";
    if (DriveArray* a = d->GetArray()) {
      // A member carries its array's status and per-disk load.
      statement += MetricsHeader(deviceKey, sampleTime, ids, cfgTime, d->GetNodeSeq(), *a) +
                   a->GetReadWriteMetrics().CurrentValues() + ")";
    } else {
      // Seven zeros fill the seven columns from Reads_Per_Sec to Queue_Length, and the status
      // comes from the drive itself. The leading comma is needed because MetricsHeader ends
      // without one; CurrentValues in the other branch is appended just as directly and so has to
      // bring its own.
      statement += MetricsHeader(deviceKey, sampleTime, ids, cfgTime, d->GetNodeSeq(), *d) + ",0,0,0,0,0,0,0)";
    }
    statements.push_back(statement);
  }
  return true;
}
