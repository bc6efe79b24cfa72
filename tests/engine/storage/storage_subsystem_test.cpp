#include "engine/storage/storage_subsystem.h"

#include <gtest/gtest.h>

#include "foundation/snmp_session.h"

namespace {

TEST(StorageSubsystem, EmptyNodeNeverHoldsASampleBack) {
  StorageSubsystem storage;
  SnmpSession session;  // never opened: the node reads nothing
  EXPECT_TRUE(storage.IsReloadNeeded());
  EXPECT_FALSE(storage.CollectMetrics(session));
  ASSERT_TRUE(storage.LoadConfig(session, nullptr));
  EXPECT_TRUE(storage.CollectMetrics(session));
  EXPECT_TRUE(storage.CollectedAll());
  EXPECT_FALSE(storage.InValidateConfig(session));
  storage.SetAnalysisSamples(5);
  EXPECT_TRUE(storage.SampleMetrics());
  EXPECT_TRUE(storage.AnalyzePerformance());
  EXPECT_EQ(0, storage.GetPerformance());
  StatementList rows;
  EXPECT_TRUE(storage.WriteConfig("1", "'t'", rows));
  EXPECT_TRUE(storage.WriteMetrics("1", "'t'", "'s'", rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ("Storage", storage.GetNodeKey());
  EXPECT_EQ("Storage", storage.GetTypeName());
  storage.Reset();
  EXPECT_TRUE(storage.IsReloadNeeded());
}

}  // namespace
