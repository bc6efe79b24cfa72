/*
 * Covers a metric's sample history, its statistics and graph scaling, and the hardware component
 * that prints metrics as script lines and database columns. A sample goes into a history of at
 * most 25; average, minimum and maximum look at the newest few, while the peak looks at the whole
 * history and picks the scale factor. The component only displays metrics that the caller owns and
 * feeds. Names are shared between metrics, also across threads, so several tests compare addresses
 * as well as text.
 */
#include "engine/framework/snmp_metric.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/framework/hardware_component.h"

namespace {

TEST(SnmpMetric, HistoryKeepsTheLast25OldestFirst) {
  SnmpMetric m("Utilization%");
  m.SetAnalysisSamples(5);
  // Thirty samples push out the oldest five, leaving 6 to 30. The text runs oldest first, but
  // GetSample counts back from the newest.
  for (int i = 1; i <= 30; ++i) m.AddSample(i);
  EXPECT_EQ(25, m.GetStoredCount());
  std::string want;
  for (int i = 6; i <= 30; ++i) want += (want.empty() ? "" : ",") + std::to_string(i);
  EXPECT_EQ(want, m.GetScaledHistoryText(1));
  EXPECT_DOUBLE_EQ(30, m.GetSample(0));
  EXPECT_DOUBLE_EQ(6, m.GetSample(24));
  // Window over the newest five, peak over all 25.
  EXPECT_DOUBLE_EQ(28, m.GetAverage());
  EXPECT_DOUBLE_EQ(26, m.GetMinimum());
  EXPECT_DOUBLE_EQ(30, m.GetMaximum());
  EXPECT_DOUBLE_EQ(30, m.GetPeak());
}

// Metrics of one name share its text; renaming one leaves the others as they were, and a
// name built at run time (a processor's number) is shared too.
TEST(SnmpMetric, NamesAreSharedButEachMetricKeepsItsOwn) {
  SnmpMetric a("Reads/Sec"), b("Reads/Sec"), unnamed;
  EXPECT_EQ(&a.GetName(), &b.GetName());
  EXPECT_EQ("Not Defined", unnamed.GetName());
  // Renaming has to move this metric to another shared text; changing the text in place would
  // rename the first metric as well.
  b.SetName("Processor (" + std::to_string(3) + ") Busy%");
  EXPECT_EQ("Reads/Sec", a.GetName());
  EXPECT_EQ("Processor (3) Busy%", b.GetName());
  SnmpMetric c;
  // Built from different pieces than the name above, to show that sharing goes by content.
  c.SetName(std::string("Processor (") + "3) Busy%");
  EXPECT_EQ(&b.GetName(), &c.GetName());
  // A copied metric shows the same name and keeps it when the original is renamed.
  SnmpMetric copy = a;
  a.SetName("Writes/Sec");
  EXPECT_EQ("Reads/Sec", copy.GetName());
}

// A metric holds no history until its first sample; a copy has a history of its own.
TEST(SnmpMetric, HistoryFromTheFirstSampleAndCopiedWhole) {
  SnmpMetric never("Idle");
  never.SetAnalysisSamples(5);
  // Setting the current sample replaces the newest entry and never adds one, so an empty history
  // stays empty.
  never.SetCurrentSample(7);
  never.ClearCurrentSample();
  EXPECT_EQ(0, never.GetStoredCount());
  EXPECT_DOUBLE_EQ(0, never.GetSample(0));
  EXPECT_EQ("", never.GetScaledHistoryText(1));
  SnmpMetric copyOfNever = never;
  copyOfNever.AddSample(4);
  EXPECT_EQ(0, never.GetStoredCount());
  EXPECT_EQ("4", copyOfNever.GetScaledHistoryText(1));

  SnmpMetric m("Reads/Sec");
  m.SetAnalysisSamples(2);
  for (int i = 1; i <= 3; ++i) m.AddSample(i);
  SnmpMetric copy = m;
  SnmpMetric assigned("Writes/Sec");
  assigned.AddSample(9);
  // Assignment replaces the earlier sample, the name and the window. With a window of 2 the
  // average is (2 + 3) / 2 = 2.5.
  assigned = m;
  m.AddSample(10);
  // Overwrites the 10 just added, hence "1,2,3,11"; the copies must notice neither change.
  m.SetCurrentSample(11);
  for (const SnmpMetric* other : {&copy, &assigned}) {
    EXPECT_EQ("1,2,3", other->GetScaledHistoryText(1));
    EXPECT_DOUBLE_EQ(2.5, other->GetAverage());
    EXPECT_EQ("Reads/Sec", other->GetName());
  }
  EXPECT_EQ("1,2,3,11", m.GetScaledHistoryText(1));
  // Back to the first-read state and sampled again, from an empty history.
  m.Reset();
  EXPECT_EQ("", m.GetScaledHistoryText(1));
  m.AddSample(5);
  EXPECT_EQ("5", m.GetScaledHistoryText(1));
}

// Servers load on many workers at once, each naming its metrics: names made and read on two
// threads, some new to both and some shared, all read back whole.
TEST(SnmpMetric, NamedOnTwoThreadsAtOnce) {
  constexpr int kNames = 2000;
  // 1000 distinct names for 2000 metrics per thread, so names are met both for the first time and
  // again.
  auto name = [](int i) { return "Concurrent metric number " + std::to_string(i % (kNames / 2)); };
  std::vector<std::unique_ptr<SnmpMetric>> made[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      for (int i = 0; i < kNames; ++i) {
        made[t].push_back(std::make_unique<SnmpMetric>(name(i + t)));
        // Renaming at once makes one thread leave a name while the other may be taking it up.
        made[t].back()->SetName(name(i + t + 1));
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < kNames; ++i) EXPECT_EQ(name(i + t + 1), made[t][i]->GetName());
  // Both hold name 2 after the rename: 1 + 0 + 1 on the first thread and 0 + 1 + 1 on the second.
  EXPECT_EQ(&made[0][1]->GetName(), &made[1][0]->GetName());
}

TEST(SnmpMetric, WindowPeakAndNegativeSamples) {
  SnmpMetric m;
  EXPECT_EQ("Not Defined", m.GetName());
  m.SetAnalysisSamples(5);
  m.AddSample(4);
  EXPECT_DOUBLE_EQ(4, m.GetAverage());  // fewer than two: everything is the value
  // AddSample stores a negative as 0, while SetCurrentSample further down keeps -3 as given.
  m.AddSample(-5);
  EXPECT_DOUBLE_EQ(0, m.GetCurrent());
  m.AddSample(2);
  EXPECT_DOUBLE_EQ(2, m.GetAverage());  // (4 + 0 + 2) / 3
  for (double x : {50.0, 1.0, 1.0, 1.0, 1.0}) m.AddSample(x);
  EXPECT_DOUBLE_EQ(54 / 5.0, m.GetAverage());  // newest five: 50, 1, 1, 1, 1
  EXPECT_DOUBLE_EQ(50, m.GetPeak());
  EXPECT_DOUBLE_EQ(1, m.GetMinimum());
  m.SetCurrentSample(-3);
  EXPECT_DOUBLE_EQ(-3, m.GetCurrent());
  EXPECT_DOUBLE_EQ(-3, m.GetSample(0));
  // Clearing sets the newest entry to 0 but does not remove it.
  m.ClearCurrentSample();
  EXPECT_DOUBLE_EQ(0, m.GetSample(0));
  // The window cannot be larger than the 25 samples kept.
  m.SetAnalysisSamples(40);
  EXPECT_EQ(25, m.GetAnalysisSamples());
  m.Reset();
  EXPECT_EQ(0, m.GetStoredCount());
  EXPECT_EQ("", m.GetScaledHistoryText(1));
  m.SetCurrentSample(7);  // empty history: only the value and statistics
  EXPECT_EQ(0, m.GetStoredCount());
  EXPECT_DOUBLE_EQ(7, m.GetPeak());
}

TEST(SnmpMetric, ScaleFactors) {
  struct Case {
    double peak;
    double limit;  // 0: none
    double scale;
    const char* text;
  };
  // The scale is the power of ten that brings the peak up to at most 100: 0.002 * 10000 = 20, and
  // 1 * 100 = 100 is still allowed. Peaks too small or too large for the table, such as 0.00004
  // and 5e11, get 1. A limit caps the scale: 0.5 would get 100, but a limit of 50 gives 50, for
  // which there is no text, only "?".
  const Case cases[] = {
      {0.00004, 0, 1, "1"},          {0.00005, 0, 100000, "100000"}, {0.001, 0, 100000, "100000"},
      {0.002, 0, 10000, "10000"},    {0.5, 0, 100, "100"},           {1, 0, 100, "100"},
      {5, 0, 10, "10"},              {50, 0, 1, "1"},                {100, 0, 1, "1"},
      {500, 0, 0.1, "0.1"},          {5e4, 0, 0.001, "0.001"},       {5e10, 0, 0.000000001, "0.000000001"},
      {5e11, 0, 1, "1"},             {0.5, 1, 1, "1"},               {0.5, 1000, 100, "100"},
      {0.5, 50, 50, "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peak);
    SnmpMetric m;
    m.SetAnalysisSamples(5);
    if (c.limit > 0) m.SetScaleLimit(c.limit);
    m.AddSample(c.peak);
    std::string text;
    EXPECT_DOUBLE_EQ(c.scale, m.GetScaleFactor(text));
    EXPECT_EQ(c.text, text);
  }
}

TEST(HardwareComponent, StatusAndGraphLines) {
  HardwareComponent c("NICPort");
  SnmpMetric util("Port Utilization%"), mbytes("MBytes/Sec");
  util.SetAnalysisSamples(5);
  mbytes.SetAnalysisSamples(5);
  // The component keeps pointers, so samples added afterwards still show up in its lines. The
  // second argument caps the graph scale.
  c.AddDisplayMetric(&util, 1);
  c.AddDisplayMetric(&mbytes, 1000);
  util.AddSample(0.25);
  util.AddSample(0.75);
  mbytes.AddSample(1234.5);
  TextLines status;
  ASSERT_TRUE(c.WriteStatusDetails(status));
  // Small values get four decimals and large ones none. 1234.5 becomes 1235, where a plain printf
  // rounding ties to even would give 1234.
  EXPECT_EQ((TextLines{"Status[0] = new StatusDetails('Port Utilization%', 0.7500, 0.5000, 0.2500, 0.7500)\n",
                       "Status[1] = new StatusDetails('MBytes/Sec', 1235, 1235, 1235, 1235)\n"}),
            status);
  TextLines graph;
  ASSERT_TRUE(c.WriteGraphDetails(graph));
  // The history is scaled and rounded, the statistics are not. The cap of 1 keeps the first scale
  // at 1 instead of 100, so 0.25 and 0.75 become 0 and 1; for the second, 1234.5 * 0.01 gives 12.
  EXPECT_EQ((TextLines{"ArrayValues = '0,1' \n",
                       "Graph[0] = new GraphDetails('Port Utilization%', 0.7500, 0.5000, 0.2500, 0.7500, ArrayValues, 1",
                       "ArrayValues = '12' \n",
                       "Graph[1] = new GraphDetails('MBytes/Sec', 1235, 1235, 1235, 1235, ArrayValues, 0.01"}),
            graph);
}

TEST(HardwareComponent, AnalysisWindowAndSampleCounts) {
  HardwareComponent c;
  // The window is held within 2 to 25, whatever is asked for.
  const std::pair<int, int> windows[] = {{1, 2}, {26, 25}, {0, 2}, {-3, 2}, {7, 7}};
  for (auto [in, want] : windows) {
    c.SetAnalysisSamples(in);
    EXPECT_EQ(want, c.GetAnalysisSamples()) << in;
  }
  c.SetAnalysisSamples(5);
  for (int i = 0; i < 3; ++i) c.CountSample();
  EXPECT_EQ(3, c.GetAnalyzedSamples());
  EXPECT_FALSE(c.HasEnoughSamples());
  c.CountSample();
  c.CountSample();
  EXPECT_TRUE(c.HasEnoughSamples());
  c.CountSample();
  c.CountSample();
  // Seven samples were counted, but no more than the window of 5 are reported as analyzed.
  EXPECT_EQ(5, c.GetAnalyzedSamples());
  c.Reset();
  EXPECT_EQ(0, c.GetSamplesCollected());
}

TEST(HardwareComponent, MetricsRowHeader) {
  HardwareComponent c;
  c.SetNodeSeq(7);
  c.SetStatusWithAction(2, 6001, 6501);
  c.SetAnalysisSamples(5);
  c.CountSample();
  // Fills the subtree status; the row takes the stored value.
  c.RollUpStatus();
  // Names and values come from two separate calls and must keep the same order, with the caller's
  // own columns between the sample time and the configuration time.
  EXPECT_EQ("TAV_Device_Key, Sample_Time, Bus_Number, Cfg_Time, Node_Seq, Analyzed_Samples, "
            "Performance, Subtree_Status, Message, Action",
            HardwareComponent::MetricsRowHeaderColumns({"Bus_Number"}));
  // Times are passed in with their quotes already on. After the node number 7 come 1 analyzed
  // sample, performance 2, subtree status 2 and the two message ids.
  EXPECT_EQ("12, '2004-03-07 09:05:02', 3, '2004-03-07 09:00:00', 7, 1, 2, 2, 6001, 6501",
            c.MetricsRowHeaderValues("12", "'2004-03-07 09:05:02'", {"3"}, "'2004-03-07 09:00:00'"));
}

}  // namespace
