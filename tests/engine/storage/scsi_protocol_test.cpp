#include "engine/storage/scsi_protocol.h"

#include <gtest/gtest.h>

namespace {

TEST(ScsiProtocol, CodeTable) {
  struct Case {
    int32_t code;
    int32_t bandwidth;
    const char* name;
    const char* shortName;
    int32_t generation, widthClass;
  };
  const Case cases[] = {
      {1, 5000000, "SCSI", "SCSI", 1, 2},
      {22, 5000000, "SCSI", "SCSI", 2, 2},
      {32, 10000000, "Fast SCSI-2", "Fast", 3, 2},
      {33, 20000000, "Fast-Wide SCSI-2", "FW", 3, 3},
      {42, 20000000, "Ultra SCSI-3", "Ultra", 4, 2},
      {43, 40000000, "Wide-Ultra SCSI-3", "WU", 4, 3},
      {53, 80000000, "Wide Ultra2 SCSI", "U2", 5, 3},
      {63, 160000000, "Wide Ultra3 SCSI", "U3", 6, 3},
      {73, 320000000, "Wide Ultra320 SCSI", "U320", 7, 3},
      {99, 5000000, "SCSI", "SCSI", 1, 2},  // unknown codes read as undetermined
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ScsiProtocol p(c.code);
    EXPECT_EQ(c.bandwidth, p.GetBandwidth());
    ScsiProtocol set;
    set.SetCode(c.code);
    EXPECT_EQ(c.code, set.GetCode());
    EXPECT_EQ(c.bandwidth, set.GetBandwidth());
    EXPECT_EQ(c.name, set.GetName());
    EXPECT_EQ(c.shortName, set.GetShortName());
    EXPECT_EQ(c.generation, set.GetGeneration());
    EXPECT_EQ(c.widthClass, set.GetWidthClass());
  }
  ScsiProtocol byDefault;
  EXPECT_EQ(32, byDefault.GetCode());
  EXPECT_EQ(10000000, byDefault.GetBandwidth());
  EXPECT_EQ("Fast", byDefault.GetShortName());
}

TEST(ScsiProtocol, SetFromSpeed) {
  struct Case {
    int32_t rate, width, want;
  };
  const Case cases[] = {
      {3, 2, 32},         {10000000, 2, 32},  {3, 3, 33},         {10000000, 3, 33},
      {4, 2, 42},         {20000000, 2, 42},  {4, 16, 43},        {20000000, 3, 43},
      {5, 2, 53},         {40000000, 2, 53},  {5, 3, 53},         {40000000, 3, 53},
      {6, 2, 63},         {80000000, 2, 63},  {6, 3, 63},         {80000000, 3, 63},
      {7, 2, 73},         {160000000, 2, 73}, {7, 3, 73},         {160000000, 3, 73},
      {2, 3, 1},          {320000000, 3, 1},  {-1, -1, 1},        {0, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.width));
    ScsiProtocol p(73);
    p.SetFromSpeed(c.rate, c.width);
    EXPECT_EQ(c.want, p.GetCode());
    EXPECT_EQ(ScsiProtocol(c.want).GetBandwidth(), p.GetBandwidth());
  }
}

TEST(ScsiProtocol, CompareCodes) {
  struct Case {
    int32_t own, other, want;
  };
  const Case cases[] = {
      {43, 33, 1},  {33, 42, -1}, {42, 33, 1},  {73, 73, 0},  {1, 73, 0},  {1, 22, 0},   {73, 1, 0},
      {22, 32, -1}, {63, 53, 1},  {53, 73, -1}, {53, 5, 1},   {63, 5, 1},  {73, 99, 1},  {42, 5, -1},
      {22, 5, -1},  {43, 99, -1}, {5, 73, 0},   {5, 22, 0},   {5, 99, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.own) + " vs " + std::to_string(c.other));
    EXPECT_EQ(c.want, ScsiProtocol(c.own).CompareCodes(c.other));
    EXPECT_EQ(c.want, ScsiProtocol(c.own).Compare(ScsiProtocol(c.other)));
  }
}

TEST(ScsiProtocol, UtilizationIsUnclamped) {
  EXPECT_DOUBLE_EQ(80.0, ScsiProtocol(32).GetUtilizationPercent(8.0));
  EXPECT_DOUBLE_EQ(2.5, ScsiProtocol(73).GetUtilizationPercent(8.0));
  EXPECT_DOUBLE_EQ(160.0, ScsiProtocol(1).GetUtilizationPercent(8.0));
}

}  // namespace
