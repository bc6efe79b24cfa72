// The ATA family through the storage root: discovery, linking, mapping and PCI claims over
// the fixture servers, failures on a scripted agent, the analyses, and the rows against a
// product database made from schema/.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/components/pci_device.h"
#include "engine/components/pci_subsystem.h"
#include "engine/storage/storage_subsystem.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"

namespace {

using Fake = tavtest::FakeSnmpManager;

const char* kAgent = "10.0.0.44";
const int kWindowsServer = 17;
// The trailing dot lets tests append a column and a two-part row index: "15.1.0" is column 15 of
// the first disk on controller 1, and "8.1.1" is column 8 of the second.
const std::string kDiskTable = ".1.3.6.1.4.1.32473.14.2.4.1.1.";
// Node names keep their message markers, and WriteConfigTree writes them out as they are, so the
// expected texts must hold the markers letter for letter.
const std::string kPrimaryMaster = "<!=ASSST_Primary_Master=RUXMSG>Primary Master<!/ASSST_Primary_Master>";
const std::string kPrimarySlave = "<!=ASSST_Primary_Slave=RUXMSG>Primary Slave<!/ASSST_Primary_Slave>";
const std::string kSecondaryMaster = "<!=ASSST_Secondary_Master=RUXMSG>Secondary Master<!/ASSST_Secondary_Master>";
const std::string kSecondarySlave = "<!=ASSST_Secondary_Slave=RUXMSG>Secondary Slave<!/ASSST_Secondary_Slave>";

// Writes the tree to a file in a temporary directory and reads it back. The first handle is closed
// before the second opens, so that buffered text is on disk by then; dir has to live until the
// reading is done.
std::vector<std::string> TreeLines(StorageSubsystem& storage) {
  tavtest::TempDir dir;
  const std::string path = dir.File("tree.txt");
  FILE* file = std::fopen(path.c_str(), "w");
  EXPECT_TRUE(storage.WriteConfigTree(file));
  std::fclose(file);
  std::vector<std::string> lines;
  file = std::fopen(path.c_str(), "r");
  // fgets keeps the newline, which is why expected lines end in "\n". A tree line of 1024
  // characters or more would come back in two pieces and shift the indices and the line count.
  for (char buffer[1024]; std::fgets(buffer, sizeof buffer, file);) lines.push_back(buffer);
  std::fclose(file);
  return lines;
}

// A storage root loaded from a fixture server, played by the scripted agent.
class AtaStorage : public ::testing::Test {
 protected:
  AtaStorage() : m_use(m_fake) {}
  // Play must run first, because LoadConfig works through the session and agent info held by
  // m_agent. A test that needs to change an agent value in between makes the two calls itself
  // instead of using Load.
  bool Load(const char* file, int osType) {
    if (!m_agent.Play(m_fake, kAgent, file, osType)) return false;
    return m_storage.LoadConfig(m_agent.session, &m_agent.info);
  }
  AtaSubsystem& Ata() { return m_storage.GetAta(); }
  // Feeds the same queue length into a node's queue metric for a full analysis window.
  template <class Node>
  void FeedQueue(Node* node, double queue) {
    // A window of two samples is filled with two equal values, so their mean is the given queue
    // and a following AnalyzePerformance can judge it at once. Each pass needs both calls: one
    // feeds the metric, the other counts the sample for the node.
    node->SetAnalysisSamples(2);
    for (int i = 0; i < 2; ++i) {
      node->GetQueueMetric().AddSample(queue);
      node->CountSample();
    }
  }

  // The order of these members matters: m_use is built from m_fake, and members are destroyed in
  // reverse, so the storage and the agent go first and the fake outlives the scope that installed
  // it.
  Fake m_fake;
  tavtest::ScopedSnmpManager m_use;
  tavtest::StorageTestAgent m_agent;
  StorageSubsystem m_storage;
};

TEST_F(AtaStorage, LinuxServerEmbeddedControllerAndRaidCard) {
  ASSERT_TRUE(Load("server-linux.snmprec", AgentVersionInfo::kOsLinux));
  AtaSubsystem& ata = Ata();
  EXPECT_EQ(106, ata.GetRevision());
  // Controller 3 carries no disk and no logical drive: no object.
  ASSERT_EQ(2, ata.GetIdeControllerCount());
  // GetDisk counts across controllers: 0 and 1 sit on the embedded controller, 2 to 4 on the card.
  // The card's own disks 0, 1 and 2 are therefore 2, 3 and 4 in the checks below.
  ASSERT_EQ(5, ata.GetDiskCount());
  ASSERT_EQ(1, ata.GetLogicalDriveCount());
  IDECntlr* embedded = ata.GetIdeController(0);
  IDECntlr* card = ata.GetIdeController(1);
  EXPECT_EQ("Ovenbird IDE Bridge 4B", embedded->GetNodeName());
  EXPECT_EQ(0, embedded->GetPciSlot());
  EXPECT_EQ(2, card->GetPciSlot());

  // Two disks on one channel: one channel, shown.
  EXPECT_EQ(1, embedded->GetChannelCount());
  EXPECT_TRUE(embedded->AreChannelsShown());
  EXPECT_FALSE(embedded->HasDisksAndLogicalDrives());
  // The card: disks on both channels, a RAID-1 of disks 0 and 1 with disk 2 as spare.
  EXPECT_EQ(2, card->GetChannelCount());
  EXPECT_TRUE(card->HasDisksAndLogicalDrives());
  AtaLogicalDrive* array = ata.GetLogicalDrive(0);
  ASSERT_EQ(2, array->GetMemberCount());
  ASSERT_EQ(1u, array->m_spares.size());
  EXPECT_EQ(ata.GetDisk(4), array->m_spares[0]);
  EXPECT_EQ(80026, array->m_iSize);  // 76319 x 1.048576 rounded half up
  EXPECT_TRUE(array->GetGeometry().IsValid());

  // Names and mapping: sda and sdb by their own names, sdd through the logical drive.
  EXPECT_EQ("sda", ata.GetDisk(0)->m_sOsName);
  EXPECT_EQ("UnAssigned", ata.GetDisk(2)->m_sOsName);  // "none" lacks the prefix
  EXPECT_EQ("sdd", array->m_sOsName);
  EXPECT_EQ("<!=ADST_Disk_1=RUXMSG>Disk <!/ADST_Disk_1>sda<!=ADST_Bracket_1=RUXMSG> (<!/ADST_Bracket_1>" +
                kPrimaryMaster + "<!=ADST_Bracket_2=RUXMSG>)<!/ADST_Bracket_2>",
            ata.GetDisk(0)->GetNodeName());
  // Disk 3 is an array member, so its title shows the name the operating system gives the array,
  // followed by the disk's own location.
  EXPECT_EQ("<!=ADST_Disk_1=RUXMSG>Disk <!/ADST_Disk_1>sdd<!=ADST_Bracket_1=RUXMSG> (<!/ADST_Bracket_1>" +
                kSecondaryMaster + "<!=ADST_Bracket_2=RUXMSG>)<!/ADST_Bracket_2>",
            ata.GetDisk(3)->GetNodeName());
  // A spare shows no operating system name, just the word Spare and its location.
  EXPECT_EQ("<!=ADST_Spare=RUXMSG>Spare <!/ADST_Spare><!=ADST_Bracket_3=RUXMSG> (<!/ADST_Bracket_3>" +
                kSecondarySlave + "<!=ADST_Bracket_4=RUXMSG>)<!/ADST_Bracket_4>",
            ata.GetDisk(4)->GetNodeName());
  // The number in the title counts the members; the spare is left out, so three disks on the card
  // still give 2.
  EXPECT_EQ("<!=ALDT_Disk_Array=RUXMSG>Disk Array <!/ALDT_Disk_Array>sdd<!=ALDT_Bracket=RUXMSG> "
            "(<!/ALDT_Bracket>2<!=ALDT_Disks=RUXMSG> disks)<!/ALDT_Disks>",
            array->GetNodeName());
  OsPhysicalDiskSystem& osDisks = m_storage.GetOsDisks();
  EXPECT_TRUE(osDisks.AreAllDisksTraced());  // no disk of the server is left untraced
  // Mapping fills both sides: an operating system disk reached through a logical drive reports the
  // name of the controller that carries it.
  EXPECT_EQ("Ovenbird ArrayLink 2R IDE RAID", osDisks.GetDisk(osDisks.GetDiskCount() - 1)->GetMappedTo());
  for (int i = 0; i < ata.GetDiskCount(); ++i) EXPECT_TRUE(ata.GetDisk(i)->IsValid()) << i;
  EXPECT_TRUE(array->IsValid());
  EXPECT_TRUE(ata.IsValid());

  // The tree: the embedded controller shows its channel, the card its array first.
  m_storage.BuildTree();
  const std::vector<std::string> lines = TreeLines(m_storage);
  // These are the first six lines: the root, the embedded controller with two disks and a channel,
  // and the card. The array's line comes seventh and is built from its node name below. With the
  // card's three disks and two channels and the two fibre nodes, that makes 6 + 1 + 5 + 2 = 14.
  const std::vector<std::string> expected = {
      "\"Server\", 1, \"Storage\", \"<!=STOSST_Storage_Tree=RUXMSG>Storage<!/STOSST_Storage_Tree>\", 0, Storage \n",
      "\"Storage\", 2, \"Storage-IC-0\", \"Ovenbird IDE Bridge 4B\", 0, IDECntlr \n",
      "\"Storage-IC-0\", 3, \"Storage-IC-0-ID-0\", \"<!=ADST_Disk_1=RUXMSG>Disk <!/ADST_Disk_1>sda<!=ADST_Bracket_1=RUXMSG> "
      "(<!/ADST_Bracket_1>" + kPrimaryMaster + "<!=ADST_Bracket_2=RUXMSG>)<!/ADST_Bracket_2>\", 0, HardDrive \n",
      "\"Storage-IC-0\", 3, \"Storage-IC-0-ID-1\", \"<!=ADST_Disk_1=RUXMSG>Disk <!/ADST_Disk_1>sdb<!=ADST_Bracket_1=RUXMSG> "
      "(<!/ADST_Bracket_1>" + kPrimarySlave + "<!=ADST_Bracket_2=RUXMSG>)<!/ADST_Bracket_2>\", 0, HardDrive \n",
      "\"Storage-IC-0\", 3, \"Storage-IC-0-IB-0\", \"<!=ACNT_Primary_Channel=RUXMSG>Primary Channel<!/ACNT_Primary_Channel>\", "
      "0, SCSIBUS \n",
      "\"Storage\", 2, \"Storage-IC-1\", \"Ovenbird ArrayLink 2R IDE RAID\", 0, IDECntlr \n",
  };
  ASSERT_LE(expected.size(), lines.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], lines[i]) << i;
  EXPECT_EQ("\"Storage-IC-1\", 3, \"Storage-IC-1-IA-0\", \"" + array->GetNodeName() + "\", 0, DriveArray \n", lines[6]);
  EXPECT_EQ(14u, lines.size());  // + three disks and two channels of the card, the fibre array and its drive

  // The card's text: one array, its two disks counted as SATA (their model), the spare not.
  TextLines text;
  // The card has a PCI line ahead of its counts, so the counts start at index 2. The chipset
  // controller in the Windows test has no such line and its counts start at index 1.
  card->WriteConfigText(text);
  EXPECT_EQ("1<!=ACTT_Disk_Arrays=RUXMSG> Disk Array(s)<!/ACTT_Disk_Arrays>", text[2]);
  EXPECT_EQ("2<!=ACTT_SATA_Disks=RUXMSG> SATA Disk(s)<!/ACTT_SATA_Disks>", text[3]);
  EXPECT_EQ("<!=ACTT_Linux_Physical_Disks=RUXMSG>*Linux Physical Disks<!/ACTT_Linux_Physical_Disks>", text[5]);
  EXPECT_EQ("<!=ACTT_Disk_b_1=RUXMSG>Disk <b><!/ACTT_Disk_b_1>sdd<!=ACTT_Is_An_Array_With=RUXMSG></b> is an Array "
            "with <!/ACTT_Is_An_Array_With>2<!=ACTT_Disks_And=RUXMSG> disks and <!/ACTT_Disks_And>1"
            "<!=ACTT_Spares=RUXMSG> spares.<!/ACTT_Spares>",
            text[6]);
  // 5 disks + 1 array, 2 controllers, 1 + 2 shown channels.
  EXPECT_EQ(95 * 6 + 75 * 2 + 67 * 3, ata.GetBytesPerSample());
}

TEST_F(AtaStorage, WindowsChipsetControllerClaimsTheIsaBridge) {
  ASSERT_TRUE(Load("server-win.snmprec", kWindowsServer));
  AtaSubsystem& ata = Ata();
  ASSERT_EQ(1, ata.GetIdeControllerCount());
  ASSERT_EQ(1, ata.GetDiskCount());
  AtaDisk* disk = ata.GetDisk(0);
  // The name is the bare disk number. It leads to the operating system's disk, whose own name adds
  // the drive letter, hence "6" here and "6 K:" below.
  EXPECT_EQ("6", disk->m_sOsName);
  ASSERT_NE(nullptr, disk->m_pOsDisk);
  EXPECT_EQ("6 K:", disk->m_pOsDisk->GetDiskName());
  // One disk: its channel exists but is not shown.
  IDECntlr* cntlr = ata.GetIdeController(0);
  EXPECT_EQ(1, cntlr->GetChannelCount());
  EXPECT_FALSE(cntlr->AreChannelsShown());
  // The hidden channel adds nothing to the size, so the sum is 170 and not 170 + 67.
  EXPECT_EQ(95 + 75, ata.GetBytesPerSample());
  TextLines text;
  cntlr->WriteConfigText(text);
  ASSERT_LE(5u, text.size());  // a chipset controller has no PCI line
  EXPECT_EQ("1<!=ACTT_ATA_Disks=RUXMSG> ATA Disk(s)<!/ACTT_ATA_Disks>", text[1]);
  // The mapping line uses the name from the linked operating system disk, drive letter included,
  // rather than the short m_sOsName.
  EXPECT_EQ(kPrimaryMaster + "<!=ACTT_Is_Disk_b=RUXMSG> is Disk <b><!/ACTT_Is_Disk_b>6 K:"
                             "<!=ACTT_B_Period=RUXMSG></b>.<!/ACTT_B_Period>",
            text[4]);

  // The PCI list is loaded apart from the storage tree, so claims exist only after the explicit
  // link call, which needs both sides loaded.
  PCISubsystem pci;
  ASSERT_TRUE(pci.LoadConfig(m_agent.session, &m_agent.info));
  m_storage.LinkControllersToPciDevices(&pci);
  PCIDevice* bridge = pci.FindChipsetDevice(PciKindIde);
  ASSERT_NE(nullptr, bridge);
  EXPECT_EQ(cntlr, bridge->GetClaimant());
  EXPECT_EQ("Ovenbird South Bridge IDE", bridge->GetName());
}

// One record of a scripted PCI slot table with the class codes of its functions
// (programming interface, subclass, base class).
struct PciRecord {
  // bus and dev form the row index of the record, and slot 0 marks an embedded device. A
  // function's number is its position in classes, so the order of that list matters.
  int bus, dev, slot;
  std::string name;
  std::vector<std::string> classes;
};
// The lengths are given because these codes can contain zero bytes. Built from a plain C string,
// this one would stop at its first byte and be empty.
const std::string kIsaBridgeClass("\x00\x01\x06", 3);
const std::string kIdeClass("\x8a\x01\x01", 3);
const std::string kIdeRaidClass("\x00\x04\x01", 3);
const std::string kScsiClass("\x00\x00\x01", 3);
const std::string kNetworkClass("\x00\x00\x02", 3);

// The Linux server's embedded controller (slot 0) and IDE RAID card (slot 2) claim records of
// a scripted PCI table: the card the first record of its slot, the embedded controller the
// first embedded record of the IDE kind that is no ISA bridge. Records they do not claim keep
// their own names.
TEST_F(AtaStorage, ClaimsBySlotAndEmbedded) {
  const char* kPciAgent = "10.0.0.45";
  const std::string kSlotEntry = ".1.3.6.1.4.1.32473.1.2.13.1.1.";
  const std::string kFunctionEntry = ".1.3.6.1.4.1.32473.1.2.13.2.1.";
  struct Case {
    const char* name;
    std::vector<PciRecord> records;
    std::vector<std::string> expected;  // "bus.dev name <- claimant" of every record
  };
  // In the first case 0.1 has an IDE function but is passed over as an ISA bridge, so 0.6 goes to
  // the embedded controller; 2.2 and 2.3 share slot 2, and only the first is claimed. In the
  // second case 2.1 is of the IDE kind but sits in slot 1, so it is not embedded, and 2.3 sits in
  // slot 3, so neither controller finds a match.
  const Case cases[] = {
      {"an embedded IDE function and a card in slot 2",
       {{0, 1, 0, "ISA Bridge", {kIsaBridgeClass, kIdeClass}},
        {0, 3, 0, "Embedded Gigabit Adapter", {kNetworkClass}},
        {0, 4, 0, "Integrated SCSI Controller", {kScsiClass}},
        {0, 6, 0, "IDE Controller", {kIdeClass}},
        {2, 1, 1, "Fast Ethernet Adapter", {kNetworkClass}},
        {2, 2, 2, "IDE RAID Controller", {kIdeRaidClass}},
        {2, 3, 2, "IDE RAID Controller", {kIdeRaidClass}}},
       {"0.1 ISA Bridge <- none", "0.3 Embedded Gigabit Adapter <- none", "0.4 Integrated SCSI Controller <- none",
        "0.6 Ovenbird IDE Bridge 4B <- embedded", "2.1 Fast Ethernet Adapter <- none",
        "2.2 Ovenbird ArrayLink 2R IDE RAID <- card", "2.3 IDE RAID Controller <- none"}},
      {"IDE only in the chipset, and no record in slot 2",
       {{0, 1, 0, "ISA Bridge", {kIsaBridgeClass, kIdeClass}},
        {0, 4, 0, "Integrated SCSI Controller", {kScsiClass}},
        {2, 1, 1, "IDE Adapter", {kIdeClass}},
        {2, 3, 3, "IDE RAID Controller", {kIdeRaidClass}}},
       {"0.1 ISA Bridge <- none", "0.4 Integrated SCSI Controller <- none", "2.1 IDE Adapter <- none",
        "2.3 IDE RAID Controller <- none"}},
  };
  // The two controllers are loaded once from the fixture server. Each case then plays its own
  // small agent with nothing but a PCI table, and the same controllers are linked against it.
  ASSERT_TRUE(Load("server-linux.snmprec", AgentVersionInfo::kOsLinux));
  IDECntlr* embedded = Ata().GetIdeController(0);
  IDECntlr* card = Ata().GetIdeController(1);
  ASSERT_EQ(0, embedded->GetPciSlot());
  ASSERT_EQ(2, card->GetPciSlot());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake fake;
    fake.AddAgent(kPciAgent, "public");
    fake.SetInteger(kPciAgent, "public", ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);  // answers the session's probe
    for (const PciRecord& r : c.records) {
      const std::string ix = "." + std::to_string(r.bus) + "." + std::to_string(r.dev);
      auto set = [&](int column, int v) { fake.SetInteger(kPciAgent, "public", kSlotEntry + std::to_string(column) + ix, v); };
      set(3, r.slot);
      fake.SetText(kPciAgent, "public", kSlotEntry + "5" + ix, r.name);
      // These columns, with 10 and 13 below, hold the same values for every record, so the outcome
      // of a case depends on slot, name and function classes alone.
      for (int column : {6, 8, 9, 11, 12}) set(column, 0);
      set(10, 3);
      set(13, 33);
      for (size_t fn = 0; fn < r.classes.size(); ++fn) {
        const std::string fx = ix + "." + std::to_string(fn);
        fake.Set(kPciAgent, "public", kFunctionEntry + "4" + fx, Fake::Octets(r.classes[fn]));
        fake.SetText(kPciAgent, "public", kFunctionEntry + "5" + fx, "function");
      }
    }
    // The agent's records are set before this point because OpenSession already sends it a probe
    // and the walk follows directly.
    tavtest::ScopedSnmpManager use(fake);
    SnmpSession session;
    session.SetAgent(kPciAgent);
    session.SetCommunity("public");
    ASSERT_TRUE(session.OpenSession());
    PCISubsystem pci;
    // No agent info is passed here; the PCI load has to succeed without it.
    ASSERT_TRUE(pci.LoadConfig(session, nullptr));
    Ata().LinkControllersToPciDevices(&pci);
    std::vector<std::string> seen;
    for (PCIDevice* d : pci.GetDevices()) {
      // Every record is listed, claimed or not, so a claim too many fails the comparison just as a
      // missing one does. "other" would mean a claimant that is neither of the two controllers.
      const Controller* claimant = d->GetClaimant();
      const char* who = claimant == nullptr ? "none" : claimant == embedded ? "embedded" : claimant == card ? "card" : "other";
      seen.push_back(std::to_string(d->GetBusNumber()) + "." + std::to_string(d->GetDeviceNumber()) + " " +
                     d->GetName() + " <- " + who);
    }
    EXPECT_EQ(c.expected, seen);
    session.CloseSession();
  }
}

// "Not Mapped" differs from "UnAssigned": at revision 105 no mapping takes place, whereas at 106
// the agent's name text is read and "UnAssigned" means that it lacked the expected prefix.
TEST_F(AtaStorage, RevisionOneOhFiveMapsNothing) {
  ASSERT_TRUE(Load("server-linux-ide105.snmprec", AgentVersionInfo::kOsLinux));
  AtaSubsystem& ata = Ata();
  EXPECT_EQ(105, ata.GetRevision());
  for (int i = 0; i < ata.GetDiskCount(); ++i) {
    EXPECT_EQ("Not Mapped", ata.GetDisk(i)->m_sOsName);
    EXPECT_EQ(nullptr, ata.GetDisk(i)->m_pOsDisk);
  }
  EXPECT_EQ("Not Mapped", ata.GetLogicalDrive(0)->m_sOsName);
  OsPhysicalDiskSystem& osDisks = m_storage.GetOsDisks();
  // The gap shows from the other side too: with no ATA disk or array mapped, none of the operating
  // system's disks counts as traced.
  for (int i = 0; i < osDisks.GetDiskCount(); ++i) EXPECT_FALSE(osDisks.GetDisk(i)->IsTraced()) << i;
  // Unmapped disks: issue bit 2, message 7203, named by their location alone.
  AtaDisk* disk = ata.GetDisk(0);
  EXPECT_EQ(2u, disk->GetConfigIssueFlags());
  EXPECT_EQ(7203, disk->GetMessageId());
  EXPECT_EQ(kPrimaryMaster, disk->GetNodeName());
  // An unmapped disk is a configuration issue, and it costs the whole subsystem its validity.
  EXPECT_FALSE(ata.IsValid());
}

// The same fixture reports 106 when its revision can be read, so the 105 here comes from the
// failed request. The load itself still succeeds; it just goes on without mapping.
TEST_F(AtaStorage, UnreadableRevisionCountsAsOneOhFive) {
  m_fake.FailRequests(kAgent, ".1.3.6.1.4.1.32473.14.1.2.0", 10);
  ASSERT_TRUE(Load("server-linux.snmprec", AgentVersionInfo::kOsLinux));
  EXPECT_EQ(105, Ata().GetRevision());
  EXPECT_EQ("Not Mapped", Ata().GetDisk(0)->m_sOsName);
}

TEST_F(AtaStorage, WrongTypeInTheDiskWalkFailsTheLoad) {
  // Play and LoadConfig are called separately so that the bad value can replace the fixture's own
  // before the walk reads it.
  ASSERT_TRUE(m_agent.Play(m_fake, kAgent, "server-linux.snmprec", AgentVersionInfo::kOsLinux));
  m_fake.SetText(kAgent, "public", kDiskTable + "8.1.1", "big");  // capacity of the second disk
  EXPECT_FALSE(m_storage.LoadConfig(m_agent.session, &m_agent.info));
  // Nothing of the broken walk is kept, not even the first disk, whose row was left as the fixture
  // has it. The subsystem then reports that it needs a reload.
  EXPECT_EQ(0, Ata().GetDiskCount());
  EXPECT_EQ(0, Ata().GetIdeControllerCount());
  EXPECT_TRUE(Ata().IsReloadNeeded());
}

TEST_F(AtaStorage, OsNameTextsWithoutTheirPrefix) {
  struct Case {
    const char* text;
    const char* name;
  };
  // The prefix is "/dev/" with its closing slash: "/dev/hdb" gives "hdb", while "/dev" and "sdb"
  // lack the prefix and become "UnAssigned". The bare prefix counts as present and leaves an empty
  // name.
  const Case cases[] = {{"/dev", "UnAssigned"}, {"", "UnAssigned"}, {"sdb", "UnAssigned"},
                        {"/dev/hdb", "hdb"},    {"/dev/", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case gets its own fake, agent and storage, because the text must be changed between
    // Play and LoadConfig and no disk of an earlier case may remain.
    Fake fake;
    tavtest::ScopedSnmpManager use(fake);
    tavtest::StorageTestAgent agent;
    ASSERT_TRUE(agent.Play(fake, kAgent, "server-linux.snmprec", AgentVersionInfo::kOsLinux));
    fake.SetText(kAgent, "public", kDiskTable + "15.1.0", c.text);
    StorageSubsystem storage;
    ASSERT_TRUE(storage.LoadConfig(agent.session, &agent.info));
    EXPECT_EQ(c.name, storage.GetAta().GetDisk(0)->m_sOsName);
  }
}

// An agent without the tables is a normal result, unlike a walk that fails: the load succeeds with
// nothing found, the size per sample is 0 and no reload is asked for.
TEST_F(AtaStorage, AgentWithoutIdeTables) {
  ASSERT_TRUE(Load("server-kx520.snmprec", kWindowsServer));
  EXPECT_EQ(0, Ata().GetDiskCount());
  EXPECT_EQ(0, Ata().GetIdeControllerCount());
  EXPECT_EQ(0, Ata().GetBytesPerSample());
  EXPECT_FALSE(Ata().IsReloadNeeded());
}

TEST_F(AtaStorage, DiskQueueStates) {
  struct Case {
    double queue;
    int state, message, action;
  };
  // The limits belong to the lower state: exactly 2.0 is still state 1 and exactly 4.0 still state
  // 2. An action is set in state 3 alone.
  const Case cases[] = {{2.0, 1, 7210, 0}, {2.5, 2, 7220, 0}, {4.0, 2, 7220, 0}, {4.5, 3, 7230, 4430}};
  ASSERT_TRUE(Load("server-linux.snmprec", AgentVersionInfo::kOsLinux));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    AtaDisk disk;
    // This disk never went through a load, so the test marks it valid itself before the analysis.
    disk.SetValid(true);
    FeedQueue(&disk, c.queue);
    // The return value is true even for state 3, so it says nothing about the load on the disk;
    // that is read from GetPerformance.
    EXPECT_TRUE(disk.AnalyzePerformance());
    EXPECT_EQ(c.state, disk.GetPerformance());
    EXPECT_EQ(c.message, disk.GetMessageId());
    EXPECT_EQ(c.action, disk.GetActionId());
  }
}

TEST_F(AtaStorage, ChannelQueueStates) {
  struct Case {
    double queue;
    int state, message, action;
  };
  // The value 4.01 pins the upper limit closely: 4.0 is still state 2 and anything just above it
  // is state 3. Here the action has the same number as the message, unlike the disk's 7230 and
  // 4430.
  const Case cases[] = {{2.0, 1, 7310, 0}, {4.0, 2, 7320, 0}, {4.01, 3, 7330, 7330}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    AtaChannel channel(1, 2, nullptr);
    channel.SetValid(true);
    FeedQueue(&channel, c.queue);
    EXPECT_TRUE(channel.AnalyzePerformance());
    EXPECT_EQ(c.state, channel.GetPerformance());
    EXPECT_EQ(c.message, channel.GetMessageId());
    EXPECT_EQ(c.action, channel.GetActionId());
  }
}

TEST_F(AtaStorage, LogicalDriveStatesReachItsDisks) {
  struct Case {
    const char* file;
    int status;       // the logical drive's agent status
    int message;      // the logical drive's message
    // Zero skips the checks on the members.
    int memberMessage;
    // Null means that WriteConfigIssues should return false and write no text.
    const char* issue;
  };
  // Status 3 outranks a missing mapping: it gives 7102 on the array and 7202 on its members at
  // either revision. With status 2 the mapping decides, 7100 when mapped and 7101 with 7203 when
  // not. The issue text follows the mapping alone, so it appears with both statuses of the 105
  // server.
  const Case cases[] = {
      {"server-linux.snmprec", 2, 7100, 0, nullptr},
      {"server-linux.snmprec", 3, 7102, 7202, nullptr},
      {"server-linux-ide105.snmprec", 2, 7101, 7203, "This Logical Drive cannot be mapped to the Operating System."},
      {"server-linux-ide105.snmprec", 3, 7102, 7202, "This Logical Drive cannot be mapped to the Operating System."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.status));
    Fake fake;
    tavtest::ScopedSnmpManager use(fake);
    tavtest::StorageTestAgent agent;
    ASSERT_TRUE(agent.Play(fake, kAgent, c.file, AgentVersionInfo::kOsLinux));
    // The row index 2.1 stands for controller 2 and array 1, the card's one logical drive.
    fake.SetInteger(kAgent, "public", ".1.3.6.1.4.1.32473.14.2.6.1.1.5.2.1", c.status);
    StorageSubsystem storage;
    ASSERT_TRUE(storage.LoadConfig(agent.session, &agent.info));
    AtaSubsystem& ata = storage.GetAta();
    AtaLogicalDrive* array = ata.GetLogicalDrive(0);
    IDECntlr* card = ata.GetIdeController(1);
    storage.SetAnalysisSamples(2);
    // The call is made on the card, and its analysis carries on to the array and its member disks.
    // No samples have been collected, so the messages checked below come from status and mapping,
    // not from load.
    card->AnalyzePerformance();
    EXPECT_EQ(c.message, array->GetMessageId());
    EXPECT_EQ(0, array->GetPerformance());  // too few samples yet
    if (c.memberMessage) {
      EXPECT_EQ(c.memberMessage, ata.GetDisk(2)->GetMessageId());
      EXPECT_EQ(c.memberMessage, ata.GetDisk(3)->GetMessageId());
      EXPECT_FALSE(ata.GetDisk(2)->IsValid());
    }
    TextLines issues;
    EXPECT_EQ(c.issue != nullptr, array->WriteConfigIssues(issues, array->GetConfigIssueFlags()));
    if (c.issue) EXPECT_EQ(TextLines{c.issue}, issues);
  }
}

TEST_F(AtaStorage, SampledSharesReachMembersAndSpareIsIdle) {
  ASSERT_TRUE(Load("server-linux.snmprec", AgentVersionInfo::kOsLinux));
  AtaSubsystem& ata = Ata();
  m_storage.SetAnalysisSamples(2);
  // Three rounds are run for a window of two, since the first collection has no saved counters
  // before it. Within a round the order is fixed: collect, save the baselines, sample, analyze.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(m_storage.CollectMetrics(m_agent.session));
    m_storage.SaveDiskCounterBaselines();  // the server's step after a complete collection
    ASSERT_TRUE(m_storage.SampleMetrics());
    ASSERT_TRUE(m_storage.AnalyzePerformance());
  }
  AtaLogicalDrive* array = ata.GetLogicalDrive(0);
  EXPECT_EQ(1, array->GetPerformance());
  EXPECT_EQ(7100, array->GetMessageId());
  // RAID 1: each member reads half of the reads and writes every write.
  const ReadWriteSample& share = array->GetPerDiskSample();
  // Without traffic the equalities below would hold trivially as 0 equals 0, so the writes are
  // first shown to be above zero.
  EXPECT_GT(array->GetSample().GetWrites(), 0);
  EXPECT_DOUBLE_EQ(array->GetSample().GetWrites(), share.GetWrites());
  EXPECT_DOUBLE_EQ(share.GetReads(), ata.GetDisk(2)->GetSample().GetReads());
  EXPECT_DOUBLE_EQ(share.GetWrites(), ata.GetDisk(3)->GetSample().GetWrites());
  AtaDisk* spare = ata.GetDisk(4);
  EXPECT_EQ(0, spare->GetSample().GetTransfers());
  // An idle spare still gets state 1, but with message 7211 where a working disk in that state has
  // 7210.
  EXPECT_EQ(1, spare->GetPerformance());
  EXPECT_EQ(7211, spare->GetMessageId());
  // The card counts its logical drive's traffic, not its disks' again.
  EXPECT_DOUBLE_EQ(array->GetSample().GetTransfers(), ata.GetIdeController(1)->GetSample().GetTransfers());
}

TEST(AtaCounts, BytesPerSampleOfOneControllerWithTwoChannels) {
  // One controller, two disks on two channels, channels shown: 95 x 2 + 75 + 67 x 2.
  Fake fake;
  tavtest::ScopedSnmpManager use(fake);
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Play(fake, kAgent, "server-win.snmprec", kWindowsServer));
  const std::string second = ".1.0";
  // Writing row 1.1 is enough to give controller 1 a second disk. It lands on the other channel,
  // so the controller now has two channels and shows both: 190 + 75 + 134 = 399.
  for (int column : {2, 6, 8, 13, 14, 11, 12}) {
    const int value = column == 11 ? 3 : column == 2 ? 1 : 2;
    fake.SetInteger(kAgent, "public", kDiskTable + std::to_string(column) + ".1.1", value);
  }
  fake.SetText(kAgent, "public", kDiskTable + "3.1.1", "QT-3020A");
  fake.SetText(kAgent, "public", kDiskTable + "15.1.1", "Disk 2");
  StorageSubsystem storage;
  ASSERT_TRUE(storage.LoadConfig(agent.session, &agent.info));
  EXPECT_EQ(399, storage.GetAta().GetBytesPerSample());
  EXPECT_EQ("<!=ACNT_Secondary_Channel=RUXMSG>Secondary Channel<!/ACNT_Secondary_Channel>",
            storage.GetAta().GetIdeController(0)->GetChannel(1)->GetNodeName());
}

// The eight statements are four for configuration and four for metrics, one of each for
// controllers, channels, disks and arrays.
TEST(AtaRows, EightStatementsRunOnTheProductCatalog) {
  tavtest::TestInstallation install;
  ASSERT_TRUE(install.ProductOpened()) << install.LogText();
  Fake fake;
  tavtest::ScopedSnmpManager use(fake);
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Play(fake, kAgent, "server-linux.snmprec", AgentVersionInfo::kOsLinux));
  // The apostrophe would end an SQL string early if it were written as it is; the ATA_Disk_Cfg row
  // below must return the name unchanged.
  fake.SetText(kAgent, "public", ".1.3.6.1.4.1.32473.14.2.4.1.1.3.1.0", "QT-8040A O'Neil");
  StorageSubsystem storage;
  ASSERT_TRUE(storage.LoadConfig(agent.session, &agent.info));
  storage.BuildTree();
  // Numbering runs over the finished tree, so BuildTree comes first, and both come before the rows
  // are written.
  storage.AssignNodeSeq(0);
  StatementList statements;
  EXPECT_TRUE(storage.GetAta().WriteConfig("42", "2006-01-31 10:20:30", statements));
  // Metric rows carry the second of the two times, 10:25:30, as their Sample_Time. Nothing has
  // been sampled in this test, yet every controller, channel, disk and array still gets its row.
  EXPECT_TRUE(storage.GetAta().WriteMetrics("42", "2006-01-31 10:20:30", "2006-01-31 10:25:30", statements));
  ASSERT_TRUE(tavtest::RunProductStatements(statements)) << install.LogText();
  EXPECT_EQ((std::vector<std::string>{"1|Ovenbird IDE Bridge 4B", "2|Ovenbird ArrayLink 2R IDE RAID"}),
            tavtest::ProductRows("SELECT * FROM IDE_Controller_Cfg ORDER BY Cntlr_Id", {"Cntlr_Id", "Model_Name"}));
  // Controller ids start at 1, but the primary channel has id 2 and the secondary 3. The embedded
  // controller, with both disks on its primary channel, therefore has a single row.
  EXPECT_EQ((std::vector<std::string>{"1|2", "2|2", "2|3"}),
            tavtest::ProductRows("SELECT * FROM Ide_Channel_Cfg ORDER BY Cntlr_Id, Channel_Id",
                                 {"Cntlr_Id", "Channel_Id"}));
  EXPECT_EQ((std::vector<std::string>{"1|0|2|2|38166|QT-8040A O'Neil"}),
            tavtest::ProductRows("SELECT * FROM ATA_Disk_Cfg WHERE Cntlr_Id = 1 AND Drive_Id = 0",
                                 {"Cntlr_Id", "Drive_Id", "Channel_Id", "Disk_Id", "Drive_MBytes", "Model_Name"}));
  EXPECT_EQ((std::vector<std::string>{"2|1"}),
            tavtest::ProductRows("SELECT * FROM ATA_Array_Cfg", {"Cntlr_Id", "Drive_Array"}));
  // The row counts match the nodes of the Linux server: two controllers, 1 + 2 channels, five
  // disks with the spare included, and one array.
  const struct {
    const char* table;
    size_t rows;
  } metrics[] = {{"IDE_Controller_Metrics", 2}, {"IDE_Channel_Metrics", 3}, {"ATA_Disk_Metrics", 5},
                 {"ATA_Array_Metrics", 1}};
  for (const auto& m : metrics)
    EXPECT_EQ(m.rows, tavtest::ProductRows(std::string("SELECT * FROM ") + m.table + " WHERE Sample_Time = "
                                           "'2006-01-31 10:25:30'", {"TAV_Device_Key"}).size())
        << m.table;
}

}  // namespace
