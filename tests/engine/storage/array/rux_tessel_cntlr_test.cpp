/*
 * Exercises a Tessel array controller: its model names, issue flags, configuration page, tree
 * lines, validity and its comparison with an SNMP agent. Tests build buses, drives and logical
 * drives as raw pointers, put them in a Linked and call Link, which hands the controller those of
 * its own index; LinkToArray then joins drives and a logical drive into an array. Flags, pages and
 * validity are read only after that wiring, because they depend on it. StoredController repeats
 * the wiring with values matching a recorded agent, so that one changed value can be told from
 * none. Tests that set a model or read the log create a TestInstallation first.
 */
#include "engine/storage/array/rux_tessel_cntlr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/agent_version_info.h"
#include "engine/storage/fibre/fibre_array.h"
#include "engine/storage/fibre/storage_attachment.h"
#include "engine/storage/os_physical_disk.h"
#include "tests/engine/storage/array/tessel_test_family.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/test_installation.h"

namespace {

using tavtest::TesselBus;
using tavtest::TesselDrive;

// The expected texts are compared whole, message tags included, so a changed space or tag in the
// product's text fails the tests that use it.
const std::string kUnidentified =
    "<!=QTCT_Unidentified_Tessel_Cntlr=RUXMSG>Unidentified Tessel Controller<!/QTCT_Unidentified_Tessel_Cntlr>";
const std::string kShortUnidentified = "<!=QTCT_Tessel_Cntlr=RUXMSG>Tessel Controller<!/QTCT_Tessel_Cntlr>";
// Carries its own spaces inside the tag, so a name is short name + kInSlot + number with nothing
// added between.
const std::string kInSlot = "<!=QTCT_In_Slot=RUXMSG> in Slot <!/QTCT_In_Slot>";
const std::string kNoIssues =
    "<!=QTCT_No_Configuration_Issues=RUXMSG> No configuration issues identified.<!/QTCT_No_Configuration_Issues>";
const std::string kNoDrivesText =
    "<!=QTCT_Controller_Inserted_PCI=RUXMSG>Controller inserted into PCI slot, but no drives "
    "detected.<!/QTCT_Controller_Inserted_PCI>";
const std::string kUnmappedText =
    "<!=QTCT_Logical_Drive_Not_Access=RUXMSG>One or more Logical Drives cannot be accessed by "
    "Windows.<!/QTCT_Logical_Drive_Not_Access>";
const std::string kUnassignedText =
    "<!=QTCT_Physical_Disk_Not_Assign=RUXMSG>One or more physical disks are not assigned to an "
    "array.<!/QTCT_Physical_Disk_Not_Assign>";
const std::string kConfigHeader =
    "<!=QTCT_Controller_Configuration=RUXMSG>*Controller Configuration<!/QTCT_Controller_Configuration>";
const std::string kStandby =
    "<!=QTCT_Configured_As_Standby=RUXMSG>Configured as StandBy Controller in Redundant "
    "Configuration<!/QTCT_Configured_As_Standby>";
const std::string kActive =
    "<!=QTCT_Configured_As_Active=RUXMSG>Configured as Active Controller in Redundant "
    "Configuration<!/QTCT_Configured_As_Active>";
// The partner line names the partner's role, the opposite of the controller's own: a standby
// controller's page uses this one, an active controller's page the next.
const std::string kPartnerActive =
    "<!=QTCT_Redundant_Partner_Active=RUXMSG>&nbsp;&nbsp;Redundant Partner (Active) is <!/QTCT_Redundant_Partner_Active>";
const std::string kPartnerStandby =
    "<!=QTCT_Redundant_Partner_Standby=RUXMSG>&nbsp;&nbsp;Redundant Partner (StandBy) is "
    "<!/QTCT_Redundant_Partner_Standby>";

// A controller as discovery leaves it before linking.
std::unique_ptr<RUXTesselCntlr> MakeController(int32_t modelId, int32_t slot, int32_t index = 0) {
  // Role, partner and elements stay unset. The index defaults to 0, the index the tests below also
  // give to the buses and drives meant for it.
  auto c = std::make_unique<RUXTesselCntlr>();
  c->SetModelId(modelId);
  c->SetPciSlot(slot);
  c->SetControllerIndex(index);
  return c;
}

// A controller that adopted the given elements: the elements' owner until then.
struct Linked {
  // Takes the vectors by value, so a caller's own lists don't see what Link later adds to them.
  explicit Linked(std::unique_ptr<RUXTesselCntlr> controller, std::vector<TesselScsiBus*> b = {},
                  std::vector<TesselPhysicalDrive*> d = {}, std::vector<RUXTesselLgclDrive*> ld = {})
      : c(std::move(controller)), buses(std::move(b)), drives(std::move(d)), logicalDrives(std::move(ld)) {}

  std::unique_ptr<RUXTesselCntlr> c;
  std::vector<TesselScsiBus*> buses;
  // Still filled after Link, so tests go on reaching the adopted elements through these lists by
  // position.
  std::vector<TesselPhysicalDrive*> drives;
  std::vector<RUXTesselLgclDrive*> logicalDrives;

  // The order matters. Given buses go first, then CreateMissingBuses appends a bus for drives
  // whose bus number has none, and only then are the drives attached, so that each can find its
  // bus.
  void Link() {
    c->AttachBuses(buses);
    c->CreateMissingBuses(buses, drives);
    c->AttachDrives(drives);
    c->AttachLogicalDrives(logicalDrives);
  }
};

// Each row starts from preset values, which tells a value the lookup writes from one it leaves
// alone.
TEST(RUXTesselCntlr, ModelLookup) {
  tavtest::TestInstallation install;
  struct Case {
    int32_t modelId;
    std::string name, shortName;
    int32_t pci, scsi, throughput;
    bool optimized;
  };
  const Case cases[] = {
      {24, "Tessel Array T880 Controller", "Tessel T880", 1024, 73, 160000000, true},
      {21, "Tessel Array T210 Controller", "Tessel T210", 16, 53, 40000000, false},
      // unknown: the unidentified names, undetermined codes; throughput and flag kept
      {99, kUnidentified, kShortUnidentified, 1, 1, 12345, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modelId);
    RUXTesselCntlr controller;
    // Known models overwrite the 12345, and model 21 also turns the flag off; model 24 expects
    // true, so its row can't show whether the flag was written. Model 99 keeps both, while its
    // protocol code goes from 73 to 1, so the undetermined code is really set and not just left
    // over.
    controller.SetCacheThroughput(12345);
    controller.SetOptimizedReadCache(true);
    controller.GetSupportedProtocol().SetCode(73);
    controller.SetModelId(c.modelId);
    EXPECT_EQ(c.modelId, controller.GetModelId());
    EXPECT_EQ(c.name, controller.GetModelName());
    EXPECT_EQ(c.shortName, controller.GetShortModelName());
    EXPECT_EQ(c.pci, controller.GetSupportedSpeed().GetCode());
    EXPECT_EQ(c.scsi, controller.GetSupportedProtocol().GetCode());
    EXPECT_EQ(c.throughput, controller.GetCacheThroughput());
    EXPECT_EQ(c.optimized, controller.HasOptimizedReadCache());
  }
}

// Walks through the issue bits one state at a time: 1 no drives, 2 array, 4 bus, 8 unmapped
// logical drive, 16 unassigned drive.
TEST(RUXTesselCntlr, NamesAndIssueBits) {
  tavtest::TestInstallation install;
  AgentVersionInfo windows;
  windows.SetOsType(AgentVersionInfo::kOsWindows);
  StorageAttachment attachment;

  // Slot 0: named without the slot, and never bit 1.
  auto embedded = MakeController(24, 0);
  EXPECT_EQ("Tessel T880", embedded->GetNodeName());
  EXPECT_EQ(0u, embedded->GetConfigIssueFlags());
  TextLines lines;
  embedded->WriteStaticAnalysis(lines);
  // Without issues the text shares the heading's line; with issues the heading stands alone and
  // each issue follows as a line of its own.
  EXPECT_EQ(TextLines{"<b>Tessel T880:</b>" + kNoIssues}, lines);

  // Slot 3 with no drives and no attachments: bit 1; one attachment clears it.
  auto empty = MakeController(24, 3);
  EXPECT_EQ("Tessel T880" + kInSlot + "3", empty->GetNodeName());
  EXPECT_EQ(RUXTesselCntlr::kIssueNoDrives, empty->GetConfigIssueFlags());
  lines.clear();
  empty->WriteStaticAnalysis(lines);
  EXPECT_EQ((TextLines{"<b>Tessel T880" + kInSlot + "3:</b>", kNoDrivesText}), lines);
  auto attached = MakeController(24, 3);
  attached->AddAttachment(&attachment);
  EXPECT_EQ(0u, attached->GetConfigIssueFlags());

  // An unmapped logical drive and an unassigned drive: bits 8 and 16, in that order, then
  // the array's own lines (bit 2: its logical drive has an issue).
  Linked l{MakeController(24, 3)};
  // Has Windows agent information but no OS disk yet, and that lack is what raises bit 8. Setting
  // the disk further down removes it.
  auto ld = std::make_unique<RUXTesselLgclDrive>();
  ld->SetControllerIndex(0);
  ld->SetAgentInfo(&windows);
  ld->SetDriveStatus(2);
  ld->GetRaidLevelValue().SetFromFaultTolerance(5);
  l.buses = {TesselBus(0, 1).release()};
  // The arguments are controller index, drive number and bus number. Both drives are on bus 1, so
  // no extra bus is made.
  l.drives = {TesselDrive(0, 1, 1).release(), TesselDrive(0, 2, 1).release()};
  l.logicalDrives = {ld.release()};
  l.Link();
  // Only drive 1 joins the array; drive 2 is left over and raises bit 16.
  DriveArray* array = tavtest::LinkToArray(*l.c, l.logicalDrives[0], {1});
  ASSERT_NE(nullptr, array);
  EXPECT_EQ(RUXTesselCntlr::kIssueUnmappedLogicalDrive | RUXTesselCntlr::kIssueUnassignedDrive |
                RUXTesselCntlr::kIssueArray,
            l.c->GetConfigIssueFlags());
  TextLines expected{"<b>Tessel T880" + kInSlot + "3:</b>", kUnmappedText, kUnassignedText};
  // The array appends its own lines to the expected ones, so this test fixes their place after the
  // controller's lines and not their wording.
  ASSERT_TRUE(array->WriteConfigIssues(expected, array->GetConfigIssueFlags()));
  lines.clear();
  l.c->WriteStaticAnalysis(lines);
  EXPECT_EQ(expected, lines);

  // Kept until the flags are cleared.
  OsPhysicalDisk disk(0, "0", "1");
  l.logicalDrives[0]->SetOsDisk(&disk);
  // 26 is 2 + 8 + 16: the disk is already set, but the flags worked out earlier are still
  // returned.
  EXPECT_EQ(26u, l.c->GetConfigIssueFlags());
  // Controller and array each hold flags of their own, so both are cleared before the recount.
  // With the disk in place bits 8 and 2 go, and 16 remains for drive 2.
  l.c->ClearConfigIssueFlags();
  array->ClearConfigIssueFlags();
  EXPECT_EQ(RUXTesselCntlr::kIssueUnassignedDrive, l.c->GetConfigIssueFlags());

  // A failed member drive: the array's and then the bus's own issue lines (bits 2 and 4).
  l.drives[0]->SetDriveStatus(HardDrive::kStatusFailed);
  SCSIBUS* bus = l.c->GetBus(0);
  // The flags are cleared at all three levels, so the controller's next answer is built from fresh
  // answers of its array and bus.
  for (HardwareComponent* h : std::vector<HardwareComponent*>{l.c.get(), array, bus}) h->ClearConfigIssueFlags();
  EXPECT_EQ(RUXTesselCntlr::kIssueUnassignedDrive | RUXTesselCntlr::kIssueArray | RUXTesselCntlr::kIssueBus,
            l.c->GetConfigIssueFlags());
  expected = {"<b>Tessel T880" + kInSlot + "3:</b>", kUnassignedText};
  ASSERT_TRUE(array->WriteConfigIssues(expected, array->GetConfigIssueFlags()));
  ASSERT_TRUE(bus->WriteConfigIssues(expected, bus->GetConfigIssueFlags()));
  // The heading and the unassigned line make two, so more than three means that the array and the
  // bus together wrote at least two. Otherwise the comparison below could pass without any line of
  // theirs.
  ASSERT_GT(expected.size(), 3u);
  lines.clear();
  l.c->WriteStaticAnalysis(lines);
  EXPECT_EQ(expected, lines);
}

TEST(RUXTesselCntlr, RedundantPairPages) {
  tavtest::TestInstallation install;
  AgentVersionInfo windows;
  windows.SetOsType(AgentVersionInfo::kOsWindows);
  // Stays owned by the test and is declared before the controllers that point to it, so it
  // outlives them. Its model 25 and slot 5 give the "Tessel T880 B in Slot 5" of the partner
  // lines.
  auto partner = MakeController(25, 5, 1);

  // Standby: the header, the model and the standby lines only; never any issues.
  for (bool withPartner : {true, false}) {
    SCOPED_TRACE(withPartner ? "partner linked" : "no partner");
    auto standby = MakeController(24, 3);
    standby->SetRole(RUXTesselCntlr::kRoleStandby);
    if (withPartner) standby->SetPartner(partner.get());
    TextLines page;
    standby->WriteConfigText(page);
    TextLines expected{kConfigHeader, "Tessel Array T880 Controller", kStandby};
    if (withPartner) expected.push_back(kPartnerActive + "Tessel T880 B" + kInSlot + "5");
    EXPECT_EQ(expected, page);
    TextLines analysis;
    // Bit 1 is set here, since slot 3 has neither drives nor attachments. The no-issues line that
    // follows therefore comes from the standby role and not from an absence of issues.
    ASSERT_EQ(RUXTesselCntlr::kIssueNoDrives, standby->GetConfigIssueFlags());
    standby->WriteStaticAnalysis(analysis);
    EXPECT_EQ(TextLines{"<b>Tessel T880" + kInSlot + "3:</b>" + kNoIssues}, analysis);
  }

  // Active with its partner, a drive array, two drives on one port and an attachment.
  Linked l{MakeController(24, 3)};
  l.c->SetRole(RUXTesselCntlr::kRoleActive);
  l.c->SetPartner(partner.get());
  // Two ports, but both drives sit on bus 1, so the page has to say 2 ports with 1 used.
  l.c->SetPortCount(2);
  l.c->SetTotalCache(256);
  l.c->SetReadCache(64);
  l.c->SetWriteCache(192);
  auto ld = std::make_unique<RUXTesselLgclDrive>();
  ld->SetControllerIndex(0);
  ld->SetNumber(1);
  ld->SetAgentInfo(&windows);
  l.buses = {TesselBus(0, 1).release()};
  l.drives = {TesselDrive(0, 1, 1).release(), TesselDrive(0, 2, 1).release()};
  l.logicalDrives = {ld.release()};
  l.Link();
  ASSERT_NE(nullptr, tavtest::LinkToArray(*l.c, l.logicalDrives[0], {1, 2}));
  FibreArray target;
  target.SetArrayName("FA-4");
  StorageAttachment attachment;
  attachment.SetFibreArray(&target);
  attachment.SetPort(2);
  l.c->AddAttachment(&attachment);

  TextLines page;
  l.c->WriteConfigText(page);
  // By position: 0 header, 1 model, 2 break, 3 role, 4 partner, 5 break, 6 PCI, 7 cache, 8 ports.
  // The PCI and cache lines are taken from the controller itself, so only their place is checked
  // here. Protocol code 73 is the one ModelLookup expects for model 24.
  TextLines expected{kConfigHeader,
                     "Tessel Array T880 Controller",
                     "<br>",
                     kActive,
                     kPartnerStandby + "Tessel T880 B" + kInSlot + "5",
                     "<br>",
                     l.c->DescribePciProtocol(),
                     l.c->DescribeCache(),
                     "2&nbsp;" + ScsiProtocol(73).GetName() +
                         "<!=QTCT_Space_Ports=RUXMSG>&nbsp;Ports (<!/QTCT_Space_Ports>1"
                         "<!=QTCT_Used_Bracket=RUXMSG> used)<!/QTCT_Used_Bracket>",
                     "1<!=QTCT_Drive_Array=RUXMSG> Drive Array(s)<!/QTCT_Drive_Array>",
                     "2<!=QTCT_Hard_Drive=RUXMSG> Hard Drive(s)<!/QTCT_Hard_Drive>",
                     "<br>"};
  // Appends whatever the controller says about its OS disks, so the expected page follows that
  // text wherever it changes.
  l.c->DescribeOsDisks(expected);
  expected.push_back("<br>");
  expected.push_back("<!=QTCT_External_Storage=RUXMSG>*External Storage<!/QTCT_External_Storage>");
  expected.push_back(target.GetNodeName() +
                     "<!=SAT_Is_Attached_Port=RUXMSG> is attached to Port <!/SAT_Is_Attached_Port>2"
                     "<!=SAT_Period=RUXMSG>.<!/SAT_Period>");
  EXPECT_EQ(expected, page);

  // One port is "Port"; an active controller without a partner has no partner line.
  l.c->SetPortCount(1);
  // Removing the partner line moves everything after it up by one, so the port line goes from
  // index 8 to 7 and a break stands at 4.
  l.c->SetPartner(nullptr);
  page.clear();
  l.c->WriteConfigText(page);
  // Guards the indexing below, which reads up to page[7].
  ASSERT_GT(page.size(), 7u);
  EXPECT_EQ(kActive, page[3]);
  EXPECT_EQ("<br>", page[4]);
  EXPECT_NE(std::string::npos, page[7].find("<!=QTCT_Space_Port=RUXMSG>&nbsp;Port (<!/QTCT_Space_Port>1"));
}

// With no role, drives, cache or attachments the page shrinks to the header and the model, plus
// the PCI line for model 24 alone: three lines for 24, two for 25.
TEST(RUXTesselCntlr, SecondControllerModelHasNoPciLine) {
  tavtest::TestInstallation install;
  for (int32_t model : {24, 25}) {
    SCOPED_TRACE(model);
    auto c = MakeController(model, 0);
    TextLines page;
    c->WriteConfigText(page);
    TextLines expected{kConfigHeader, c->GetModelName()};
    if (model == 24) expected.push_back(c->DescribePciProtocol());
    EXPECT_EQ(expected, page);
  }
}

// Elements go to the controller of their index, and only while they have none. The input holds
// controller 0's bus 1 and three drives, two of them on bus 9, which has no bus object, and
// controller 1's bus 1 and one drive.
TEST(RUXTesselCntlr, AdoptsItsElementsOnce) {
  std::vector<TesselScsiBus*> buses{TesselBus(0, 1).release(), TesselBus(1, 1).release()};
  std::vector<TesselPhysicalDrive*> drives{TesselDrive(0, 1, 1).release(), TesselDrive(0, 2, 9).release(),
                                           TesselDrive(0, 3, 9).release(), TesselDrive(1, 4, 1).release()};
  std::vector<RUXTesselLgclDrive*> lds{new RUXTesselLgclDrive, new RUXTesselLgclDrive};
  lds[0]->SetControllerIndex(0);
  lds[1]->SetControllerIndex(1);

  Linked first{std::make_unique<RUXTesselCntlr>(), buses, drives, lds};
  first.c->SetControllerIndex(0);
  first.Link();
  // Linked worked on a copy, so the list is taken back with the new bus in it. The later
  // controllers must see that bus too, as they would in one shared subsystem list.
  buses = first.buses;
  EXPECT_EQ(3u, buses.size()) << "the bus made for bus 9 joins the subsystem's list";
  ASSERT_EQ(2, first.c->GetBusCount());
  SCSIBUS* made = first.c->GetBus(1);
  EXPECT_EQ(buses[2], made);
  EXPECT_EQ(9, made->GetBusNumber());
  EXPECT_EQ(0, made->GetControllerIndex());
  // Tells the made bus from the given ones: controller 1's bus is expected to be pluggable at the
  // end of this test.
  EXPECT_FALSE(made->IsPluggable());
  EXPECT_EQ(first.c.get(), made->GetController());
  EXPECT_EQ(2, made->GetDriveCount()) << "both drives of bus 9 are on the one bus made";
  EXPECT_EQ(made, drives[1]->GetBus());
  EXPECT_EQ(first.c->GetBus(0), drives[0]->GetBus());
  // Drives 1, 2 and 3; drive 4 has controller index 1 and waits for the last controller.
  EXPECT_EQ(3, first.c->GetDriveCount());
  EXPECT_EQ(first.c.get(), drives[2]->GetController());
  ASSERT_EQ(1, first.c->GetLogicalDriveCount());
  EXPECT_EQ(first.c.get(), lds[0]->GetTesselController());
  EXPECT_EQ(first.c.get(), lds[0]->GetController());

  // A later controller of the same index adopts nothing and makes no bus.
  Linked second{std::make_unique<RUXTesselCntlr>(), buses, drives, lds};
  // Same index as the first controller, so only the fact that the elements are already taken keeps
  // them from this one. The two drives on bus 9 don't cause another bus either.
  second.c->SetControllerIndex(0);
  second.Link();
  EXPECT_EQ(3u, second.buses.size());
  EXPECT_EQ(0, second.c->GetBusCount());
  EXPECT_EQ(0, second.c->GetDriveCount());
  EXPECT_EQ(0, second.c->GetLogicalDriveCount());

  // Shows that the earlier passes left controller 1's elements free: it gets one bus, one drive
  // and the second logical drive.
  Linked other{std::make_unique<RUXTesselCntlr>(), buses, drives, lds};
  other.c->SetControllerIndex(1);
  other.Link();
  EXPECT_EQ(1, other.c->GetBusCount());
  EXPECT_EQ(1, other.c->GetDriveCount());
  EXPECT_EQ(other.c.get(), lds[1]->GetTesselController());
  EXPECT_TRUE(other.c->GetBus(0)->IsPluggable());
}

// When two controllers report one slot the first in list order wins, so slot 5 gives b and not c.
// A slot nobody has gives null.
TEST(RUXTesselCntlr, FindBySlot) {
  RUXTesselCntlr a, b, c;
  a.SetPciSlot(3);
  b.SetPciSlot(5);
  c.SetPciSlot(5);
  const std::vector<RUXTesselCntlr*> list{&a, &b, &c};
  EXPECT_EQ(&b, RUXTesselCntlr::FindBySlot(list, 5));
  EXPECT_EQ(&a, RUXTesselCntlr::FindBySlot(list, 3));
  EXPECT_EQ(nullptr, RUXTesselCntlr::FindBySlot(list, 7));
}

// Counts the validity questions, to show that every bus is asked.
struct CountingBus : TesselScsiBus {
  // Counts and then defers to the base class, so the answers are the real ones.
  bool CheckValid() override {
    ++asked;
    return TesselScsiBus::CheckValid();
  }
  int asked = 0;
};

TEST(RUXTesselCntlr, ValidWhenArraysAndBusesAre) {
  AgentVersionInfo windows;
  windows.SetOsType(AgentVersionInfo::kOsWindows);
  OsPhysicalDisk disk(0, "0", "1");
  auto failedBus = std::make_unique<CountingBus>();
  failedBus->SetBusNumber(1);
  auto goodBus = std::make_unique<CountingBus>();
  goodBus->SetBusNumber(2);
  // Kept before release, because the count is read after the bus has gone to the controller.
  CountingBus* second = goodBus.get();
  auto ld = std::make_unique<RUXTesselLgclDrive>();
  ld->SetAgentInfo(&windows);
  ld->SetControllerIndex(0);
  ld->SetOsDisk(&disk);
  ld->SetDriveStatus(2);
  ld->GetRaidLevelValue().SetFromFaultTolerance(5);

  // Drive 1 is on bus 2 and the failed drive 2 on bus 1. The invalid bus is thus the first one
  // asked, and a loop that stopped there would never reach the second.
  Linked l{std::make_unique<RUXTesselCntlr>(), {failedBus.release(), goodBus.release()},
           {TesselDrive(-1, 1, 2).release(), TesselDrive(-1, 2, 1, HardDrive::kStatusFailed).release()},
           {ld.release()}};
  // Adoption goes by equal index, so controller, buses and logical drive all get the -1 the drives
  // were made with. This must come before Link and replaces the 0 set on the logical drive above.
  l.c->SetControllerIndex(-1);
  for (auto* b : l.buses) b->SetControllerIndex(-1);
  l.logicalDrives[0]->SetControllerIndex(-1);
  l.Link();
  // Only the good drive 1 is in the array, so the array stays valid and the controller's answer
  // depends on bus 1 alone.
  ASSERT_NE(nullptr, tavtest::LinkToArray(*l.c, l.logicalDrives[0], {1}));
  l.drives[0]->SetValid(true);
  l.drives[1]->SetValid(true);  // a failed drive stays invalid

  EXPECT_FALSE(l.c->CheckValid()) << "a bus with one invalid drive makes its controller invalid";
  EXPECT_FALSE(l.c->IsValid());
  EXPECT_TRUE(l.c->GetArray(0)->IsValid());
  EXPECT_FALSE(l.c->GetBus(0)->IsValid());
  EXPECT_EQ(1, second->asked) << "the buses after an invalid one are asked too";

  l.drives[1]->SetDriveStatus(HardDrive::kStatusOk);
  // Has to be repeated after the status change, since the earlier call had no effect while the
  // drive was failed.
  l.drives[1]->SetValid(true);
  EXPECT_TRUE(l.c->CheckValid());
}

// A child's key is its parent's key plus a type mark and a position, and its depth is the parent's
// plus one: from S-AC-0 at depth 2 come arrays and buses at 3, then logical drives and hard drives
// at 4. Arrays with their children come before buses.
TEST(RUXTesselCntlr, TreeKeysOfArraysAndBuses) {
  Linked l{std::make_unique<RUXTesselCntlr>(), {TesselBus(0, 1).release()}, {TesselDrive(0, 1, 1).release()},
           {new RUXTesselLgclDrive}};
  l.c->SetControllerIndex(0);
  l.logicalDrives[0]->SetControllerIndex(0);
  l.Link();
  ASSERT_NE(nullptr, tavtest::LinkToArray(*l.c, l.logicalDrives[0], {1}));
  l.c->SetNodeKey("S-AC-0");
  l.c->SetDepth(2);
  EXPECT_FALSE(l.c->WriteConfigTree(nullptr));

  FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  ASSERT_TRUE(l.c->WriteConfigTree(file));
  // The stream was just written, and C requires a repositioning before it may be read; this also
  // returns to the first line.
  std::rewind(file);
  std::vector<std::string> starts;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    const std::string line(buffer);
    // Cuts the line at the second comma, space and quote. The first occurrence stands before the
    // element's own key, since the depth is not quoted, so what is left is parent key, depth and
    // own key. If there is no second one, the whole line is kept.
    starts.push_back(line.substr(0, line.find(", \"", line.find(", \"") + 3)));
  }
  std::fclose(file);
  const std::vector<std::string> expected{"\"S-AC-0\", 3, \"S-AC-0-AR-0\"", "\"S-AC-0-AR-0\", 4, \"S-AC-0-AR-0-LD-0\"",
                                          "\"S-AC-0\", 3, \"S-AC-0-SB-0\"", "\"S-AC-0-SB-0\", 4, \"S-AC-0-SB-0-HD-0\""};
  EXPECT_EQ(expected, starts);
}

// A controller and one logical drive in an array, holding what the file tessel-base
// holds, with the identifiers of those values.
struct StoredController {
  // Link gives the logical drive below to this controller, so ld is only a way to reach it.
  Linked l{std::make_unique<RUXTesselCntlr>()};
  RUXTesselLgclDrive* ld = nullptr;

  // percentsReported decides which cache value InValidateConfig compares, the read percentage or
  // the write cache size. A cacheStatus of 0 stands for no cache and turns the cache comparison
  // off.
  explicit StoredController(bool percentsReported, int32_t cacheStatus = 3) {
    RUXTesselCntlr& c = *l.c;
    c.SetControllerIndex(0);
    // These values have to equal those in tessel-base; a difference would make the unchanged cases
    // report a change.
    c.SetRole(3);
    c.SetLastCondition(2);
    c.SetCacheStatus(cacheStatus);
    c.SetWriteCache(96);
    c.SetReadCachePercent(25);
    c.SetCachePercentsReported(percentsReported);
    // The values are read from the agent under these identifiers. FailedReadCountsAsChanged lists
    // several of them again, so change them in both places.
    c.SetRoleOid(".1.3.6.1.4.1.32473.3.2.2.1.1.9.0");
    c.SetConditionOid(".1.3.6.1.4.1.32473.3.2.2.1.1.10.0");
    c.SetCacheStatusOid(".1.3.6.1.4.1.32473.3.2.2.2.1.2.0");
    c.SetWriteCacheSizeOid(".1.3.6.1.4.1.32473.3.2.2.2.1.3.0");
    c.SetReadCachePercentOid(".1.3.6.1.4.1.32473.3.2.2.2.1.13.0");
    ld = new RUXTesselLgclDrive;
    ld->SetControllerIndex(0);
    ld->GetRaidLevelValue().SetFromFaultTolerance(5);
    ld->SetDriveStatus(2);
    ld->SetCacheStatus(3);
    ld->SetReportedSize(100);
    ld->SetStripeFactor(16);
    ld->SetFaultToleranceOid(".1.3.6.1.4.1.32473.3.2.3.1.1.3.0.1");
    ld->SetStatusOid(".1.3.6.1.4.1.32473.3.2.3.1.1.4.0.1");
    ld->SetCacheStatusOid(".1.3.6.1.4.1.32473.3.2.3.1.1.7.0.1");
    ld->SetSizeOid(".1.3.6.1.4.1.32473.3.2.3.1.1.9.0.1");
    ld->SetStripeOid(".1.3.6.1.4.1.32473.3.2.3.1.1.13.0.1");
    // The bus and drive are there so that LinkToArray can form an array; the controller reaches
    // the logical drive's comparison through that array.
    l.buses = {TesselBus(0, 1).release()};
    l.drives = {TesselDrive(0, 1, 1).release()};
    l.logicalDrives = {ld};
    l.Link();
    tavtest::LinkToArray(c, ld, {1});
  }
};

// Each community serves a recording; the stored side stays at the base values, so the result shows
// which differences count and what is logged for them.
TEST(RUXTesselCntlr, ChangeTestOverTheAgent) {
  tavtest::TestInstallation install;
  struct Case {
    const char* community;
    bool percents;
    int32_t cacheStatus;
    bool changed;
    std::vector<std::string> logged;
  };
  const std::string begin = "In RUXTesselCntlr invalidate config - Begin";
  const std::string end = "In RUXTesselCntlr invalidate config - End";
  // Logged lines must appear in the given order, with other text allowed between them. An empty
  // list means that nothing at all may be logged.
  const Case cases[] = {
      {"tessel-base", true, 3, false, {}},
      {"tessel-base", false, 3, false, {}},
      {"tessel-role", true, 3, true,
       {begin, "new role = 4 - old role = 3", "new status = 2 - old status = 2", "the value of cache changed is = 0", end}},
      {"tessel-status", true, 3, true, {begin, "new role = 3 - old role = 3", "new status = 3 - old status = 2", end}},
      {"tessel-cache-status", true, 3, true, {begin, "the value of cache changed is = 1"}},
      {"tessel-cache-status", true, 0, false, {}},  // no cache: nothing about it is compared
      {"tessel-read-percent", true, 3, true, {"the value of cache changed is = 1"}},
      {"tessel-read-percent", false, 3, false, {}},  // sizes compared, the percentage unnoticed
      {"tessel-write-cache", false, 3, true, {"the value of cache changed is = 1"}},
      {"tessel-write-cache", true, 3, false, {}},  // percentages compared, the size unnoticed
  };
  // Rows that expect an empty log come after rows that wrote to it, so each LogSince has to start
  // where the one before it ended.
  size_t mark = install.LogText().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.community) + (c.percents ? " with percentages" : " with sizes"));
    // Agent and controller are made anew for each row, so nothing an earlier comparison left
    // behind can affect the result.
    tavtest::StorageTestAgent agent;
    ASSERT_TRUE(agent.Serve(c.community, AgentVersionInfo::kOsWindows));
    StoredController stored(c.percents, c.cacheStatus);
    EXPECT_EQ(c.changed, stored.l.c->InValidateConfig(agent.session));
    const std::string log = tavtest::LogSince(install, mark);
    if (c.logged.empty()) {
      EXPECT_EQ("", log);
    }
    size_t at = 0;
    for (const auto& line : c.logged) {
      // The search resumes at the start of the last match, not after it, so it proves order but
      // would not count a line listed twice.
      at = log.find(line, at);
      EXPECT_NE(std::string::npos, at) << line << " in order in:\n" << log;
      // From here every further search would start at the end marker and fail too, so one missing
      // line is reported once.
      if (at == std::string::npos) break;
    }
  }

  // A changed fault tolerance alone: found through the array, and not itself logged.
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Serve("tessel-fault-tolerance", AgentVersionInfo::kOsWindows));
  StoredController stored(true);
  // The controller's own values all match, so the true can only come from the array's logical
  // drive, which is why the controller's begin line must be missing below.
  EXPECT_TRUE(stored.l.c->InValidateConfig(agent.session));
  const std::string log = tavtest::LogSince(install, mark);
  for (const char* line : {"RUXTesselLgclDrive invalidate config - Begin", "new status = 2 - old status = 2",
                           "new StripFactor = 16 - old StripFactor = 16", "new size = 100 - old size = 100",
                           "new cache status = 3 - old cache status = 3", "RUXTesselLgclDrive invalidate config - End",
                           "RUXArray::InValidateConfig returned true"})
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  EXPECT_EQ(std::string::npos, log.find("RUXTesselCntlr invalidate config"));
  // The stored fault tolerance is 5, so a line giving its old value would end in "= 5"; none of
  // the values expected above starts with 5.
  EXPECT_EQ(std::string::npos, log.find("= 5")) << "no line about the fault tolerance:\n" << log;
}

// A value that can't be read is treated like a changed one. Each row lets one read fail, and the
// log tells which.
TEST(RUXTesselCntlr, FailedReadCountsAsChanged) {
  tavtest::TestInstallation install;
  const std::string kAgent = "10.0.29.1";
  struct Case {
    std::string oid;
    bool percents;
    std::string logged;
  };
  // Percentage and size share the number 4 because only one of them is read, depending on
  // percents; the size row therefore needs false, or its identifier would not be requested.
  const Case cases[] = {
      {".1.3.6.1.4.1.32473.3.2.2.1.1.9.0", true, "RUXTesselCntlr::InValidateConfig SNMPGet 1 failed"},
      {".1.3.6.1.4.1.32473.3.2.2.1.1.10.0", true, "RUXTesselCntlr::InValidateConfig SNMPGet 2 failed"},
      {".1.3.6.1.4.1.32473.3.2.2.2.1.2.0", true, "RUXTesselCntlr::InValidateConfig SNMPGet 3 failed"},
      {".1.3.6.1.4.1.32473.3.2.2.2.1.13.0", true, "RUXTesselCntlr::InValidateConfig SNMPGet 4 failed"},
      {".1.3.6.1.4.1.32473.3.2.2.2.1.3.0", false, "RUXTesselCntlr::InValidateConfig SNMPGet 4 failed"},
      {".1.3.6.1.4.1.32473.3.2.3.1.1.13.0.1", true, "RUXTesselLgclDrive::InValidateConfig SNMPGet 3 failed"},
      {".1.3.6.1.4.1.32473.3.2.3.1.1.7.0.1", true, "RUXTesselLgclDrive::InValidateConfig SNMPGet 5 failed"},
  };
  size_t mark = install.LogText().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.oid);
    // Locals are destroyed in reverse order, so the controller and agent go first, then the scope
    // that installs the fake, and the fake last.
    tavtest::FakeSnmpManager fake;
    tavtest::ScopedSnmpManager use(fake);
    tavtest::StorageTestAgent agent;
    ASSERT_TRUE(agent.Play(fake, kAgent, "tessel-base.snmprec", AgentVersionInfo::kOsWindows));
    StoredController stored(c.percents);
    // Proves that the recording matches the stored values, so the true further down is due to the
    // failed read alone.
    ASSERT_FALSE(stored.l.c->InValidateConfig(agent.session));
    fake.FailRequests(kAgent, c.oid, 1);
    EXPECT_TRUE(stored.l.c->InValidateConfig(agent.session));
    EXPECT_NE(std::string::npos, tavtest::LogSince(install, mark).find(c.logged));
  }
}

}  // namespace
