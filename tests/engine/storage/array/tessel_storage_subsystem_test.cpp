/*
 * Checks the array side of the storage tree: controllers, buses, physical drives, logical drives
 * and drive arrays are walked from an SNMP agent, linked to each other and to operating-system
 * disks and PCI records, and written as SQL rows. One test loads a recorded server through the
 * storage root and compares the whole result. The ScriptedTessel tests replace single values or
 * fail single requests of the same recording to reach edge cases. A failed load must leave the
 * subsystem empty and asking for a reload. Rows are written after a load, configuration first and
 * then metrics, which refer back to the configuration time.
 */
#include "engine/storage/array/tessel_storage_subsystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
#include "engine/storage/storage_subsystem.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/test_installation.h"

namespace {

const char* kAgent = "10.0.0.43";
const char* kCommunity = "public";
// The four prefixes end before the column number; a test adds column and row. "12.0" on the
// accelerator table is column 12 of controller 0, "3.0.4" on the drive table is column 3 of drive
// 4 on controller 0, and "1.0.15" on the target table is target 15 on bus 0 of controller 1.
const std::string kAccelerator = ".1.3.6.1.4.1.32473.3.2.2.2.1.";
const std::string kScsiTarget = ".1.3.6.1.4.1.32473.5.2.5.1.1.4.";
const std::string kDrive = ".1.3.6.1.4.1.32473.3.2.5.1.1.";
const std::string kLogicalDrive = ".1.3.6.1.4.1.32473.3.2.3.1.1.";
const std::string kInSlot5 = "Tessel T880<!=QTCT_In_Slot=RUXMSG> in Slot <!/QTCT_In_Slot>5";

// Finds a disk by its full name, drive letter included, as in "0 C:". Returns null when no disk
// has that name, so the loop over the claimed disks asserts on the pointer before using it.
OsPhysicalDisk* DiskNamed(OsPhysicalDiskSystem& disks, const std::string& name) {
  for (int i = 0; i < disks.GetDiskCount(); ++i)
    if (disks.GetDisk(i)->GetDiskName() == name) return disks.GetDisk(i);
  return nullptr;
}

// The indexes 1 and 2 differ from the list positions 0 and 1, so a lookup by position would hand
// the attachment to the wrong controller. Index 7 matches no controller and its attachment stays
// unlinked.
TEST(TesselStorageSubsystem, AttachmentsGoToTheControllersOfTheirIndex) {
  TesselStorageSubsystem arrays;
  RUXTesselCntlr* first = arrays.AddController(std::make_unique<RUXTesselCntlr>());
  RUXTesselCntlr* second = arrays.AddController(std::make_unique<RUXTesselCntlr>());
  first->SetControllerIndex(1);
  second->SetControllerIndex(2);
  StorageAttachment toFirst, toNone;
  toFirst.SetControllerIndex(1);
  toNone.SetControllerIndex(7);
  arrays.AttachStorage({&toFirst, &toNone});
  EXPECT_EQ(first, toFirst.GetArrayController());
  EXPECT_EQ(nullptr, toFirst.GetHba());  // the adapters link themselves
  EXPECT_EQ(nullptr, toNone.GetArrayController());
  EXPECT_EQ(1, first->GetAttachmentCount());
  EXPECT_EQ(0, second->GetAttachmentCount());
}

// The Windows fixture server through the storage root, as the server loads it.
TEST(TesselStorageSubsystem, FixtureServerThroughTheStorageRoot) {
  tavtest::TestInstallation install;
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Serve("server-win", AgentVersionInfo::kOsWindows));
  StorageSubsystem storage;
  ASSERT_TRUE(storage.LoadConfig(agent.session, &agent.info));
  TesselStorageSubsystem& arrays = storage.GetArrays();
  EXPECT_FALSE(arrays.IsReloadNeeded());

  // Controllers in the agent's order, with their accelerator blocks.
  struct Cache {
    // When reported is true, read and write are worked out from percentages of the total cache;
    // otherwise they are the sizes the agent gives, turned from KBytes into whole MBytes.
    int32_t model, slot;
    bool reported;
    int32_t read, write;
  };
  const Cache caches[] = {
      {24, 5, true, 64, 192},  // 25 % and 75 % of 256 MBytes
      {25, 5, false, 5, 2},    // shares of -1 %: the sizes as reported (5120 and 3000 KBytes)
      {24, 0, false, 0, 0},    // no accelerator row
  };
  ASSERT_EQ(3, arrays.GetControllerCount());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    RUXTesselCntlr* c = arrays.GetController(i);
    EXPECT_EQ(i, c->GetControllerIndex());
    EXPECT_EQ(caches[i].model, c->GetModelId());
    EXPECT_EQ(caches[i].slot, c->GetPciSlot());
    EXPECT_EQ(caches[i].reported, c->AreCachePercentsReported());
    EXPECT_EQ(caches[i].read, c->GetReadCache());
    EXPECT_EQ(caches[i].write, c->GetWriteCache());
  }
  RUXTesselCntlr* active = arrays.GetController(0);
  RUXTesselCntlr* standby = arrays.GetController(1);
  // The last number of each OID is the row, here controller index 1, and the number before it the
  // column. The read share is in column 13, the same one AcceleratorShares sets for controller 0.
  EXPECT_EQ(".1.3.6.1.4.1.32473.3.2.2.1.1.9.1", standby->GetRoleOid());
  EXPECT_EQ(".1.3.6.1.4.1.32473.3.2.2.2.1.13.1", standby->GetReadCachePercentOid());
  EXPECT_EQ(256, active->GetTotalCache());
  // The partner is looked up by slot and the link goes one way: the standby controller names slot
  // 5 and gets the active one, which names slot 0 and gets none.
  EXPECT_EQ(active, standby->GetPartner());  // partner slot 5: the first controller there
  EXPECT_EQ(nullptr, active->GetPartner());  // partner slot 0
  EXPECT_EQ(nullptr, arrays.GetController(2)->GetPartner());

  // The SCSI adapter's drive-cage bus (1, 0) is skipped; bus 4 of the drive without an
  // enclosure row is made by linking.
  ASSERT_EQ(2u, arrays.GetBuses().size());
  TesselScsiBus* shelf = arrays.GetBuses()[0];
  EXPECT_EQ(0, shelf->GetControllerIndex());
  EXPECT_EQ(1, shelf->GetBusNumber());
  EXPECT_EQ(14, shelf->GetDriveBays());
  EXPECT_EQ("TVE-SHELF-14U320", shelf->GetEnclosureModelString());
  EXPECT_EQ(4, arrays.GetBuses()[1]->GetBusNumber());
  EXPECT_FALSE(arrays.GetBuses()[1]->IsPluggable());
  EXPECT_EQ(2, active->GetBusCount());

  // Drives of 100 MiB; members, spare and unassigned.
  const int32_t membership[] = {1, 1, 2, 0, 0};
  ASSERT_EQ(5u, arrays.GetDrives().size());
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    TesselPhysicalDrive* d = arrays.GetDrives()[i];
    // 100 * 1048576 bytes are 104857600, or 105 units of 1000000 bytes.
    EXPECT_EQ(105, d->GetMBytes());
    EXPECT_EQ(2, d->GetBusWidth());  // stored as the SCSI walk stores them
    EXPECT_EQ(4, d->GetTransferRate());
    EXPECT_EQ(membership[i], d->GetMembershipState());
    EXPECT_EQ(active, d->GetController());
  }
  // A failed drive stays a member: its membership state above is still 1.
  EXPECT_EQ(HardDrive::kStatusFailed, arrays.GetDrives()[1]->GetDriveStatus());

  // Two logical drives over drives 0 and 1 share array A; the third has no members.
  ASSERT_EQ(3u, arrays.GetLogicalDrives().size());
  ASSERT_EQ(1u, arrays.GetDriveArrays().size());
  // An array stands for a set of member drives, so two logical drives over the same set make one
  // array, not two.
  DriveArray* shared = arrays.GetDriveArrays()[0];
  EXPECT_EQ(2, shared->GetLogicalDriveCount());
  for (int i = 0; i < 2; ++i) {
    RUXTesselLgclDrive* ld = arrays.GetLogicalDrives()[i];
    EXPECT_EQ(shared, ld->GetDriveArray());
    EXPECT_EQ('A', ld->GetArrayLetter());
    EXPECT_EQ(2, ld->GetDiskCount());
    EXPECT_FALSE(ld->IsWithoutArray());
  }
  // Without members there is no array to point to and the letter becomes '-', yet the drive is
  // still linked to its controller.
  RUXTesselLgclDrive* loose = arrays.GetLogicalDrives()[2];
  EXPECT_TRUE(loose->IsWithoutArray());
  EXPECT_EQ(nullptr, loose->GetDriveArray());
  EXPECT_EQ('-', loose->GetArrayLetter());
  EXPECT_EQ(active, loose->GetTesselController());

  // The logical drives claim disks 0, 4 and 5; the SCSI and IDE disks claim 1, 2, 3 and 6,
  // and 20480017 stays untraced.
  OsPhysicalDiskSystem& disks = storage.GetOsDisks();
  // Disk 5 belongs to the logical drive without an array, so a missing array does not keep a drive
  // from claiming its disk.
  for (const char* name : {"0 C:", "4 I:", "5 J:"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(nullptr, DiskNamed(disks, name));
    EXPECT_TRUE(DiskNamed(disks, name)->IsTraced());
    EXPECT_EQ(kInSlot5, DiskNamed(disks, name)->GetMappedTo());
  }
  EXPECT_EQ(DiskNamed(disks, "0 C:"), arrays.GetLogicalDrives()[0]->GetOsDisk());
  EXPECT_FALSE(DiskNamed(disks, "20480017 H:")->IsTraced());
  EXPECT_EQ(1, disks.GetUntracedDiskCount());
  EXPECT_EQ(4, arrays.GetLogicalDrives()[1]->GetOsDiskNumber());  // "Disk 4"
  EXPECT_TRUE(arrays.AreAllLogicalDrivesMapped());
  // 246 + 148 + 96 + 776 = 1266 bytes. The factors match the three controllers, two buses, one
  // array and, at 97 each, five physical and three logical drives found above.
  EXPECT_EQ(3 * 82 + 2 * 74 + 96 + (5 + 3) * 97, arrays.GetBytesPerSample());

  // The PCI claims: both controllers of slot 5 share its record; the embedded one finds
  // no record of other mass storage.
  PCISubsystem pci;
  // The PCI records have to be loaded before the link step, which looks for the controllers'
  // records among them.
  ASSERT_TRUE(pci.LoadConfig(agent.session, &agent.info));
  storage.LinkControllersToPciDevices(&pci);
  PCIDevice* record = pci.FindDeviceBySlot(5);
  // One record can be claimed twice. The first controller in the list becomes the claimant and the
  // other one in the slot the second claimant.
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(active, record->GetClaimant());
  EXPECT_EQ(standby, record->GetSecondClaimant());
  EXPECT_EQ("DV Tessel Array T880 Controller", record->GetName());
  EXPECT_EQ(nullptr, pci.FindEmbeddedDevice(PciKindOtherMassStorage));
}

// Plays the recorded Windows server through a fake SNMP manager that a test can alter before it
// loads. GoogleTest makes a new fixture object for each test, so changes stay within one test.
class ScriptedTessel : public ::testing::Test {
 protected:
  ScriptedTessel() : m_use(m_fake) {}
  // The recording is loaded here and not in the constructor because a fatal ASSERT has to return
  // from a void function.
  void SetUp() override { ASSERT_TRUE(m_agent.Play(m_fake, kAgent, "server-win.snmprec", AgentVersionInfo::kOsWindows)); }
  void SetInt(const std::string& oid, int32_t v) { m_fake.SetInteger(kAgent, kCommunity, oid, v); }
  void SetText(const std::string& oid, const std::string& v) { m_fake.SetText(kAgent, kCommunity, oid, v); }

  tavtest::TestInstallation m_install;
  tavtest::FakeSnmpManager m_fake;
  // Built from m_fake, so it must be declared after it; it is then also destroyed first, while the
  // fake manager still exists.
  tavtest::ScopedSnmpManager m_use;
  tavtest::StorageTestAgent m_agent;
};

TEST_F(ScriptedTessel, AcceleratorShares) {
  struct Case {
    const char* name;
    int32_t writeKBytes, totalKBytes, readPercent, writePercent;
    bool failTotal;
    bool reported;
    int32_t read, write, total;
  };
  // First case: 3072 KBytes are 3 MBytes, and half of that, 1.5, rounds up to 2 for read and for
  // write, so the shares may add up to more than the total. Second case: 101 % is out of range and
  // also discards the good read share; 3000 KBytes then give 2 MBytes, as the fraction is dropped.
  // Third case: the sizes read before the total remain, the total stays 0 and the shares are not
  // used.
  const Case cases[] = {
      {"half of 3 MBytes rounds up", 131072, 3072, 50, 50, false, true, 2, 2, 3},
      {"101 % keeps the reported sizes", 3000, 262144, 25, 101, false, false, 128, 2, 256},
      {"an unreadable total ends the block", 3000, 262144, 25, 75, true, false, 128, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake manager keeps its values from case to case, so each case sets all four columns
    // again.
    SetInt(kAccelerator + "3.0", c.writeKBytes);
    SetInt(kAccelerator + "12.0", c.totalKBytes);
    SetInt(kAccelerator + "13.0", c.readPercent);
    SetInt(kAccelerator + "14.0", c.writePercent);
    // Fails a single request. WalkControllers must still return true, because a broken accelerator
    // block costs the controller its cache figures and not its place in the list.
    if (c.failTotal) m_fake.FailRequests(kAgent, kAccelerator + "12.0", 1);
    TesselStorageSubsystem arrays;
    ASSERT_TRUE(arrays.WalkControllers(m_agent.session));
    ASSERT_EQ(3, arrays.GetControllerCount()) << "the controller stays";
    RUXTesselCntlr* ctl = arrays.GetController(0);
    EXPECT_EQ(c.reported, ctl->AreCachePercentsReported());
    EXPECT_EQ(c.read, ctl->GetReadCache());
    EXPECT_EQ(c.write, ctl->GetWriteCache());
    EXPECT_EQ(c.total, ctl->GetTotalCache());
  }
}

TEST_F(ScriptedTessel, PlainScsiBusesAreLeftToTheScsiStorage) {
  struct Case {
    const char* name;
    int32_t targetType;  // of target 15 on controller 1, bus 0 (the SCSI adapter's drive cage)
    size_t buses;
  };
  // A target of type 5 marks the bus as belonging to plain SCSI storage, and the walk skips it,
  // leaving one bus. With type 2 on the same target nothing marks it, so it is kept as a second
  // bus.
  for (const Case& c : {Case{"a bus target", 5, 1}, Case{"a disk target", 2, 2}}) {
    SCOPED_TRACE(c.name);
    SetInt(kScsiTarget + "1.0.15", c.targetType);
    TesselStorageSubsystem arrays;
    ASSERT_TRUE(arrays.WalkBuses(m_agent.session));
    EXPECT_EQ(c.buses, arrays.GetBuses().size());
    EXPECT_EQ(0, arrays.GetBuses()[0]->GetControllerIndex());
  }
  // A bus target under another bus of the same controller does not count.
  SetInt(kScsiTarget + "3.1.7", 2);
  SetInt(kScsiTarget + "3.2.7", 5);
  EXPECT_FALSE(TesselStorageSubsystem::IsPlainScsiBus(m_agent.session, 3, 1));
  EXPECT_TRUE(TesselStorageSubsystem::IsPlainScsiBus(m_agent.session, 3, 2));
}

TEST_F(ScriptedTessel, OperatingSystemNamesOfLogicalDrives) {
  struct Case {
    int osType;
    const char* text;
    const char* name;
    int32_t number;
  };
  // On Windows the text must start with "Disk"; the first five characters are dropped and the rest
  // is the name, so "Disk 12 X" gives "12 X" and its leading digits the number 12. On Linux
  // "/dev/" is dropped and the number stays -1. A text in the other system's form becomes
  // "UnAssigned" with -1, whereas an accepted text without leading digits gives 0.
  const Case cases[] = {
      {AgentVersionInfo::kOsWindows, "Disk 3", "3", 3},
      {AgentVersionInfo::kOsWindows, "Disk 12 X", "12 X", 12},
      {AgentVersionInfo::kOsWindows, "Disk", "", 0},      // too short for a name: empty, no exception
      {AgentVersionInfo::kOsWindows, "Disk:", "", 0},
      {AgentVersionInfo::kOsWindows, "Disk A", "A", 0},   // no leading digit
      {AgentVersionInfo::kOsWindows, "Volume 1", "UnAssigned", -1},
      {AgentVersionInfo::kOsWindows, "/dev/sda", "UnAssigned", -1},
      {AgentVersionInfo::kOsLinux, "/dev/cciss/c0d0", "cciss/c0d0", -1},
      {AgentVersionInfo::kOsLinux, "Disk 3", "UnAssigned", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " on " + std::to_string(c.osType));
    // Changes the first logical drive alone, so the checks below look at index 0 while the count
    // of three shows that no odd text ends the walk.
    SetText(kLogicalDrive + "14.0.1", c.text);
    m_agent.info.SetOsType(c.osType);
    TesselStorageSubsystem arrays;
    ASSERT_TRUE(arrays.WalkLogicalDrives(m_agent.session, &m_agent.info));
    ASSERT_EQ(3u, arrays.GetLogicalDrives().size());
    EXPECT_EQ(c.name, arrays.GetLogicalDrives()[0]->GetOsDiskName());
    EXPECT_EQ(c.number, arrays.GetLogicalDrives()[0]->GetOsDiskNumber());
  }
  // The walked drive keeps what the table says of it.
  TesselStorageSubsystem arrays;
  ASSERT_TRUE(arrays.WalkLogicalDrives(m_agent.session, &m_agent.info));
  RUXTesselLgclDrive* ld = arrays.GetLogicalDrives()[0];
  // Members and spares are kept as separate lists of drive indexes. The spare, drive 2, is not
  // among the members.
  EXPECT_EQ((std::vector<int32_t>{0, 1}), ld->GetMemberDriveIndexes());
  EXPECT_EQ((std::vector<int32_t>{2}), ld->GetSpareDriveIndexes());
  // The reported 100 is kept next to the converted 105, and the change test compares the agent's
  // later answers with the reported one.
  EXPECT_EQ(105, ld->GetSize());
  EXPECT_EQ(100, ld->GetReportedSize());
  EXPECT_EQ(16, ld->GetStripeFactor());
  EXPECT_EQ(kLogicalDrive + "9.0.1", ld->GetSizeOid());
  EXPECT_TRUE(arrays.GetLogicalDrives()[2]->GetMemberDriveIndexes().empty());
}

TEST_F(ScriptedTessel, FailedLogicalDriveWalkResetsTheSubsystemAndFailsTheStorageLoad) {
  // The first logical drive has already been read when this request fails, so the load breaks off
  // with part of its objects made. The empty lists below show that they are removed again.
  m_fake.FailRequests(kAgent, kLogicalDrive + "4.0.2", 1);  // the second logical drive's status
  StorageSubsystem storage;
  EXPECT_FALSE(storage.LoadConfig(m_agent.session, &m_agent.info));
  TesselStorageSubsystem& arrays = storage.GetArrays();
  EXPECT_TRUE(arrays.IsReloadNeeded());
  EXPECT_EQ(0, arrays.GetControllerCount());
  EXPECT_TRUE(arrays.GetBuses().empty());
  EXPECT_TRUE(arrays.GetDrives().empty());
  EXPECT_TRUE(arrays.GetLogicalDrives().empty());
  EXPECT_TRUE(arrays.GetDriveArrays().empty());
  EXPECT_EQ(0, arrays.GetBytesPerSample());

  // The next load, with the agent answering again, finds everything.
  EXPECT_TRUE(storage.LoadConfig(m_agent.session, &m_agent.info));
  EXPECT_EQ(3, arrays.GetControllerCount());
  // False has two meanings: a failed load, as above, or a subsystem that is already loaded and
  // left as it is. IsReloadNeeded() tells them apart, being true after the failure.
  EXPECT_FALSE(arrays.LoadConfig(m_agent.session, &m_agent.info)) << "loaded: nothing to do";
  EXPECT_EQ(3, arrays.GetControllerCount());
}

TEST_F(ScriptedTessel, ElementsNoControllerAdoptsAreStillWritten) {
  // Column 5 of the drive table, row 6.9: controller 6, drive 9. The lines below fill in the other
  // columns, so that the walk takes it for a complete drive. Its controller number sorts behind
  // the five recorded drives, which makes it index 5.
  SetInt(".1.3.6.1.4.1.32473.3.2.5.1.1.5.6.9", 9);  // a drive of controller 6, which is not there
  SetInt(kDrive + "45.6.9", 100);
  SetInt(kDrive + "6.6.9", 2);
  SetInt(kDrive + "50.6.9", 1);
  SetInt(kDrive + "53.6.9", 2);
  SetInt(kDrive + "54.6.9", 4);
  SetInt(kDrive + "58.6.9", 1);
  SetText(kDrive + "3.6.9", "KTX036U3LP");
  TesselStorageSubsystem arrays;
  ASSERT_TRUE(arrays.LoadConfig(m_agent.session, &m_agent.info));
  ASSERT_EQ(6u, arrays.GetDrives().size());
  EXPECT_EQ(nullptr, arrays.GetDrives()[5]->GetController());
  StatementList rows;
  arrays.WriteConfig("7", "2006-02-01 08:00:00", rows);
  int driveRows = 0;
  // rfind with position 0 matches at the start of the text only, so this counts the statements
  // that insert into the drive table.
  for (const std::string& r : rows) driveRows += r.rfind("INSERT INTO TS_Drive_Cfg(", 0) == 0 ? 1 : 0;
  EXPECT_EQ(6, driveRows);
  arrays.Reset();  // deletes it along with the adopted elements
  EXPECT_TRUE(arrays.GetDrives().empty());
}

// The rows of the fixture's array family, run on a product catalog made from schema/.
TEST_F(ScriptedTessel, RowsAreWrittenAsStoredAndRun) {
  ASSERT_TRUE(m_install.ProductOpened()) << m_install.LogText();
  SetText(kDrive + "3.0.4", "KTX'036");  // a model text with an apostrophe
  TesselStorageSubsystem arrays;
  ASSERT_TRUE(arrays.LoadConfig(m_agent.session, &m_agent.info));
  RUXTesselCntlr* active = arrays.GetController(0);
  // Controller, array, logical drives and physical drives get sequence numbers from separate
  // ranges: 10, 11, 12 to 14 and 20 to 24. A number found in a row therefore shows which object it
  // was taken from.
  active->SetNodeSeq(10);
  DriveArray* array = arrays.GetDriveArrays()[0];
  array->SetNodeSeq(11);
  for (size_t i = 0; i < arrays.GetLogicalDrives().size(); ++i) arrays.GetLogicalDrives()[i]->SetNodeSeq(12 + i);
  for (size_t i = 0; i < arrays.GetDrives().size(); ++i) arrays.GetDrives()[i]->SetNodeSeq(20 + i);
  // The load is set on the array alone. It reappears below in the array's row, with two decimals
  // for the reads and four for the MBytes, and in the row of a member drive.
  array->GetReadWriteMetrics().ReadMBytes().SetCurrentSample(0.75);
  array->GetReadWriteMetrics().Reads().SetCurrentSample(12.5);

  const std::string cfg = "2006-02-01 08:00:00";
  const std::string sample = "2006-02-01 08:05:00";
  StatementList rows;
  // Both calls get the same configuration time. A metrics row stores it next to its own sample
  // time and so points to the configuration it was measured under.
  ASSERT_TRUE(arrays.WriteConfig("7", cfg, rows));
  ASSERT_TRUE(arrays.WriteMetrics("7", cfg, sample, rows));

  auto rowsOf = [&rows](const std::string& table) {
    std::vector<std::string> found;
    // The opening bracket belongs to the search text, so a table whose name merely begins with the
    // wanted one is not counted.
    for (const std::string& r : rows)
      if (r.rfind("INSERT INTO " + table + "(", 0) == 0) found.push_back(r);
    return found;
  };
  struct Count {
    const char* table;
    size_t rows;
  };
  // The drive without an array has a configuration row but no metrics row, hence three against
  // two; the other tables have equal counts in both groups.
  const Count counts[] = {
      {"Tessel_Array_Cfg", 3},       {"TS_Drive_Array_Cfg", 1},     {"TS_Logical_Drive_Cfg", 3},
      {"TS_SCSI_Bus_Cfg", 2},        {"TS_Drive_Cfg", 5},           {"Tessel_Array_Metrics", 3},
      {"TS_Drive_Array_Metrics", 1}, {"TS_Logical_Drive_Metrics", 2},  // none for the drive without an array
      {"TS_SCSI_Bus_Metrics", 2},    {"TS_Drive_Metrics", 5},
  };
  for (const Count& c : counts) EXPECT_EQ(c.rows, rowsOf(c.table).size()) << c.table;

  // The comparison covers the whole statement, tabs and spaces included, so a change to the layout
  // of the SQL text fails here as well.
  EXPECT_EQ("INSERT INTO Tessel_Array_Cfg( \t\t\t\t\t\tTAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, PCI_Slot, Model_Id, "
            "Model_Name) \t\t\t\t\tValues('7','2006-02-01 08:00:00',10,0,5,24,'Tessel Array T880 Controller')",
            rowsOf("Tessel_Array_Cfg")[0]);
  // The array's configuration row carries its controller's Node_Seq, its metrics row its own.
  EXPECT_EQ("INSERT INTO TS_Drive_Array_Cfg( \t\t\t\t\t\tTAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, Drive_Array) "
            "\t\t\t\t\tValues('7','2006-02-01 08:00:00',10,0,'A')",
            rowsOf("TS_Drive_Array_Cfg")[0]);
  const std::string arrayMetrics = rowsOf("TS_Drive_Array_Metrics")[0];
  EXPECT_NE(std::string::npos, arrayMetrics.find("Values('7','2006-02-01 08:05:00',0,'A','2006-02-01 08:00:00',11,"))
      << arrayMetrics;
  EXPECT_NE(std::string::npos, arrayMetrics.find(",12.50,0.7500,")) << arrayMetrics;
  // The drive without an array: no letter, its disk count as it was, the size as reported.
  RUXTesselLgclDrive* loose = arrays.GetLogicalDrives()[2];
  // The third logical drive has sequence number 12 + 2 = 14, id 3 and disk 5. Its size is written
  // as the 50 the agent reports; converted, it would be 52.
  EXPECT_EQ("INSERT INTO TS_Logical_Drive_Cfg( \t\t\t\t\t\tTAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, "
            "Logical_Drive_Id, OS_Physical_Disk, \t\t\t\t\t\tDrive_Array, Disk_Qty, RAID_Level, Stripe_KB, MBytes) "
            "\t\t\t\t\tValues('7','2006-02-01 08:00:00',14,0,3,5,'-'," +
                std::to_string(loose->GetDiskCount()) + "," + std::to_string(loose->GetRaidLevel()) + ",16,50)",
            rowsOf("TS_Logical_Drive_Cfg")[2]);
  const std::vector<std::string> driveMetrics = rowsOf("TS_Drive_Metrics");
  EXPECT_NE(std::string::npos, driveMetrics[0].find(",12.50,")) << "a member writes its array's load";
  const std::string unassigned = driveMetrics[3];
  // Seven times ",0" and the closing bracket make 15 characters. A drive outside an array has no
  // load to take over and writes zeros.
  EXPECT_EQ(",0,0,0,0,0,0,0)", unassigned.substr(unassigned.size() - 15)) << unassigned;
  EXPECT_NE(std::string::npos, unassigned.find("Values('7','2006-02-01 08:05:00',0,1,3,'2006-02-01 08:00:00',23,"));
  // The apostrophe is doubled inside the SQL text; undoubled, it would end the string early and
  // break the statement.
  EXPECT_NE(std::string::npos, rowsOf("TS_Drive_Cfg")[4].find(",'KTX''036',105,")) << rowsOf("TS_Drive_Cfg")[4];

  // Running the statements checks what comparing text cannot: that tables and columns exist and
  // the values are accepted. Read back, 0.7500 is 0.75 and the doubled apostrophe is a single one
  // again.
  ASSERT_TRUE(tavtest::RunProductStatements(rows));
  EXPECT_EQ((std::vector<std::string>{"0.75"}),
            tavtest::ProductRows("SELECT Disk_Read_MBytes_Per_Sec FROM TS_Drive_Array_Metrics",
                                 {"Disk_Read_MBytes_Per_Sec"}));
  EXPECT_EQ((std::vector<std::string>{"KTX'036"}),
            tavtest::ProductRows("SELECT Model_Id FROM TS_Drive_Cfg WHERE Drive_Id = 4", {"Model_Id"}));
  EXPECT_EQ((std::vector<std::string>{"0|A|10"}),
            tavtest::ProductRows("SELECT Cntlr_Id, Drive_Array, Node_Seq FROM TS_Drive_Array_Cfg",
                                 {"Cntlr_Id", "Drive_Array", "Node_Seq"}));
}

}  // namespace
