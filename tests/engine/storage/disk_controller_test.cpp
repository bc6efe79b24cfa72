/*
 * Checks that a disk controller owns the buses and drives handed to it, links a drive to its bus
 * by number, and passes settings and calls on to them. The test bus and drive add one to a counter
 * in the test when destroyed, so a leak or a second deletion shows up as a wrong count. Buses are
 * added before the drives that look for them.
 */
#include "engine/storage/disk_controller.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts its destructions and analyses, and answers a chosen result.
struct CountingBus : SCSIBUS {
  CountingBus(int32_t number, int* deleted, bool answer = false) : m_pDeleted(deleted), m_bAnswer(answer) {
    SetBusNumber(number);
  }
  ~CountingBus() override { ++*m_pDeleted; }
  bool AnalyzePerformance() override {
    ++analyzed;
    return m_bAnswer;
  }
  int analyzed = 0;
  int* m_pDeleted;
  bool m_bAnswer;
};

struct CountingDrive : HardDrive {
  CountingDrive(int32_t busNumber, int32_t driveIndex, int* deleted) : m_pDeleted(deleted) {
    SetBusNumber(busNumber);
    SetDriveIndex(driveIndex);
  }
  ~CountingDrive() override { ++*m_pDeleted; }
  int* m_pDeleted;
};

TEST(DiskController, DrivesJoinTheFirstBusOfTheirNumber) {
  int busesDeleted = 0, drivesDeleted = 0;
  DiskController c("TestController");
  EXPECT_EQ(-1, c.GetPortCount());
  EXPECT_EQ(-1, c.GetControllerIndex());
  EXPECT_EQ(32, c.GetSupportedProtocol().GetCode());
  EXPECT_EQ("TestController", c.GetTypeName());

  // Null is ignored: four calls leave three buses, and the null drive below is not counted either.
  c.AddBus(nullptr);
  c.AddBus(std::make_unique<CountingBus>(1, &busesDeleted));
  c.AddBus(std::make_unique<CountingBus>(2, &busesDeleted));
  c.AddBus(std::make_unique<CountingBus>(2, &busesDeleted));
  c.AddDrive(nullptr);
  // Bus number 2 matches the buses at index 1 and 2; the drive joins index 1.
  c.AddDrive(std::make_unique<CountingDrive>(2, 10, &drivesDeleted));
  c.AddDrive(std::make_unique<CountingDrive>(5, 11, &drivesDeleted));  // no bus 5
  c.AddDrive(std::make_unique<CountingDrive>(1, 12, &drivesDeleted));

  ASSERT_EQ(3, c.GetBusCount());
  ASSERT_EQ(3, c.GetDriveCount());
  EXPECT_EQ(1, c.GetBus(1)->GetDriveCount());
  EXPECT_EQ(0, c.GetBus(2)->GetDriveCount());  // same number, later in the list
  EXPECT_EQ(c.GetBus(1), c.GetDrive(0)->GetBus());
  EXPECT_EQ(nullptr, c.GetDrive(1)->GetBus());
  EXPECT_EQ(c.GetBus(0), c.GetDrive(2)->GetBus());
  EXPECT_EQ(c.GetDrive(1), c.FindDrive(11));
  EXPECT_EQ(nullptr, c.FindDrive(99));
  // Valid indexes are 0 to 2 here, so these are the nearest ones outside on either side.
  for (int index : {-1, 3}) {
    EXPECT_EQ(nullptr, c.GetBus(index));
    EXPECT_EQ(nullptr, c.GetDrive(index));
  }

  c.SetAnalysisSamples(6);
  EXPECT_EQ(6, c.GetQueueLengthMetric().GetAnalysisSamples());
  EXPECT_EQ(6, c.GetBus(2)->GetAnalysisSamples());
  EXPECT_EQ(6, c.GetDrive(0)->GetAnalysisSamples());

  // The bus is now both owned and a child; Reset must empty the child list too, yet delete the bus
  // once.
  c.AddChild(c.GetBus(0));
  c.CountSample();
  c.Reset();
  EXPECT_EQ(3, busesDeleted);
  EXPECT_EQ(3, drivesDeleted);
  EXPECT_EQ(0, c.GetBusCount());
  EXPECT_EQ(0, c.GetDriveCount());
  EXPECT_EQ(0, c.GetChildCount());
  EXPECT_EQ(0, c.GetSamplesCollected());
  c.Reset();
  EXPECT_EQ(3, busesDeleted);
  EXPECT_EQ(3, drivesDeleted);
}

TEST(DiskController, AnalyzeBusesAsksEveryBus) {
  int deleted = 0;
  {
    DiskController c("TestController");
    EXPECT_FALSE(c.AnalyzeBuses());
    // Raw pointers are kept to read the counters after ownership moves; they are valid until the
    // controller's block ends.
    auto* first = new CountingBus(0, &deleted, true);
    auto* second = new CountingBus(1, &deleted, false);
    c.AddBus(std::unique_ptr<SCSIBUS>(first));
    c.AddBus(std::unique_ptr<SCSIBUS>(second));
    // One true answer is enough for true, but the second bus is still asked after the first has
    // answered.
    EXPECT_TRUE(c.AnalyzeBuses());
    EXPECT_EQ(1, first->analyzed);
    EXPECT_EQ(1, second->analyzed);
    EXPECT_TRUE(c.SampleBuses());
    EXPECT_EQ(1, second->GetSamplesCollected());
  }
  EXPECT_EQ(2, deleted);  // the destructor deletes the buses
}

}  // namespace
