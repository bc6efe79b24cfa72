/*
 * Runs a monitored server against a scripted SNMP agent and checks the state, status, message and
 * next run time that each outcome leaves behind. The scheduling tests build a ServerScenario and
 * load it first, then step it with SampleNow, which moves the clock to the server's own next
 * sample time and does one open, work and close. A failure has to be planted in the fake before
 * the cycle that should meet it. Table cases get a fresh scenario each, so runs of consecutive
 * failures do not carry over from one case to the next.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/server/server_fixture.h"

namespace servertest {
namespace {

TEST(ManagedServerSchedule, FailuresAndTheirSchedule) {
  // Each case starts from a load and one good sample, then provokes one step at time t.
  struct Case {
    const char* name;
    std::function<std::time_t(ServerScenario&)> provoke;  // returns t
    ServerState state;
    int status, message;  // message 0: the not-enough-samples message of a good sample
    int nextAfterT;       // seconds after t of the next run, or of the next sample
    bool sampleTime;      // nextAfterT is the next sample's (overflow checks may come first)
    bool reload;
  };
  const Case kCases[] = {
      {"open failure after a good sample",
       [](ServerScenario& s) {
         s.fake.FailOpen(kFakeAgent, EIO);
         return s.SampleNow();
       },
       StateSnmpOpenFailed, 0, 9999, 5, false, false},
      {"an agent silent to the probe is an open failure",
       [](ServerScenario& s) {
         // Unlike FailOpen, this leaves the open itself alone and fails the requests, so the probe
         // made while opening gets no answer. The overflow case below plants the same failure only
         // after OpenSNMP has succeeded, and so ends in a different state.
         s.fake.FailRequests(kFakeAgent, "", 1000);
         return s.SampleNow();
       },
       StateSnmpOpenFailed, 0, 9999, 5, false, false},
      {"second open failure in a row is critical",
       [](ServerScenario& s) {
         s.fake.FailOpen(kFakeAgent, EIO);
         // The scripted open failure stays in force for both cycles. The first sets the retry to t
         // + 5, so the second runs exactly then; its own next run is expected 60 seconds later, at
         // t + 65.
         std::time_t t = s.SampleNow();
         s.Cycle(t + 5);
         return t + 5;
       },
       StateSnmpOpenFailed, 4, 9999, 60, false, true},
      {"overflow check failure after a good sample retries in 10 seconds",
       [](ServerScenario& s) {
         // The check is due before the next sample, so SampleNow would step past it. Opening by
         // hand also gives a gap between open and work in which to plant the failure, which Cycle
         // does not offer.
         std::time_t t = s.server->GetNextOverflowCheckTime();
         EXPECT_LT(t, s.server->GetNextSampleTime());
         s.clock.Set(t);
         EXPECT_TRUE(s.server->OpenSNMP());
         s.fake.FailRequests(kFakeAgent, "", 1000);  // the session is open; every read fails
         s.server->DoWork(t);
         s.server->CloseSNMP();
         return t;
       },
       StateOverflowCheckFailed, 0, 9999, 10, false, false},
      {"unchanged reference value retries every second",
       [](ServerScenario& s) {
         s.fake.SetText(kFakeAgent, kCommunity, ManagedServer::kReferenceValueOid, "ref-1");
         s.SampleNow();         // a new value: sampled
         return s.SampleNow();  // the same value: nothing new yet
       },
       StateOk, 0, 0, 1, false, false},
      {"partial collection comes back after half an interval",
       [](ServerScenario& s) {
         // The scenario samples every 60 seconds, so half an interval is the 30 seconds expected
         // here.
         s.FailOneValueOf(s.server->GetCPUSubsystem());
         return s.SampleNow();
       },
       StateOk, 0, 0, 30, true, false},
      {"collection failure after a good sample keeps the usual time",
       [](ServerScenario& s) {
         // Each planted failure is used up by one request, so it is planted again before every
         // sample. The third failure waits the full 60 seconds, not the 30 of an accepted partial.
         for (int i = 0; i < 2; ++i) {  // two partial samples are accepted ...
           s.FailOneValueOf(s.server->GetMemorySubsystem());
           s.SampleNow();
         }
         s.FailOneValueOf(s.server->GetMemorySubsystem());
         return s.SampleNow();  // ... the third fails
       },
       StateSampleFailed, 0, 9999, 60, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ServerScenario s;
    ASSERT_TRUE(s.Load()) << s.Log();
    s.SampleNow();
    ASSERT_EQ(StateOk, s.server->GetState()) << s.Log();
    ASSERT_EQ(1, s.server->GetLastOutcome());
    // Read before the provocation, because cases with message 0 expect this message to be
    // unchanged afterwards.
    const int goodMessage = s.server->GetMessageId();  // 100, or 101 with a subsystem not valid
    ASSERT_TRUE(goodMessage == 100 || goodMessage == 101) << goodMessage;
    ASSERT_LT(s.server->GetNextOverflowCheckTime(), s.server->GetNextSampleTime());
    std::time_t t = c.provoke(s);
    EXPECT_EQ(c.state, s.server->GetState());
    EXPECT_EQ(c.status, s.server->GetPerformance());
    EXPECT_EQ(c.message == 0 ? goodMessage : c.message, s.server->GetMessageId());
    // Times are relative to the t that provoke returns, which is the cycle being judged and not
    // necessarily the first failing one.
    EXPECT_EQ(t + c.nextAfterT, c.sampleTime ? s.server->GetNextSampleTime() : s.server->GetNextRunTime());
    EXPECT_EQ(c.reload, s.server->IsReloadNeeded());
    // A needed reload goes together with a removed tree file and a single critical log entry; in
    // the other cases the file stays and nothing critical is logged.
    EXPECT_EQ(c.reload, !tavtest::FileExists(s.TreeFile()));
    EXPECT_EQ(c.reload ? 1u : 0u, s.Occurrences("fixture-srv1 - Critical Error"));
  }
}

TEST(ManagedServerSchedule, UnchangedReferenceValueWritesNoStateLine) {
  ServerScenario s;
  ASSERT_TRUE(s.Load()) << s.Log();
  s.fake.SetText(kFakeAgent, kCommunity, ManagedServer::kReferenceValueOid, "ref-1");
  s.SampleNow();
  s.fake.FailOpen(kFakeAgent, EIO);
  std::time_t t = s.SampleNow();
  ASSERT_EQ(StateSnmpOpenFailed, s.server->GetState());
  // Error 0 lifts the scripted failure. Without it the cycle at t + 5 would be a second open
  // failure in a row, which is critical.
  s.fake.FailOpen(kFakeAgent, 0);
  s.Cycle(t + 5);
  // The same reference value: nothing sampled, and the worker sees no change to log.
  EXPECT_EQ(s.server->GetState(), s.server->GetPreviousState());
  // The cycle ran at t + 5, and an unchanged reference value is tried again one second later.
  EXPECT_EQ(t + 6, s.server->GetNextRunTime());
}

TEST(ManagedServerSchedule, LateCompleteSampleIsNotFollowedByABurst) {
  ServerScenario s;
  ASSERT_TRUE(s.Load()) << s.Log();
  // With a 60-second interval, the times 60, 120 and 180 seconds after the due one have passed as
  // well. They are dropped: one sample is taken and the next is set just after it, not in the
  // past.
  std::time_t late = s.server->GetNextSampleTime() + 200;  // the workers were busy
  s.Cycle(late);
  ASSERT_EQ(StateOk, s.server->GetState()) << s.Log();
  EXPECT_EQ(late + 1, s.server->GetNextSampleTime());
}

TEST(ManagedServerSchedule, CollectionFailureBeforeAnyGoodSampleIsCritical) {
  ServerScenario s;
  ASSERT_TRUE(s.Load()) << s.Log();
  // One failed value is enough here, while after a good sample the same failure is accepted as a
  // partial collection. That is why the status is 4 and a reload is needed.
  s.FailOneValueOf(s.server->GetMemorySubsystem());
  std::time_t t = s.SampleNow();
  EXPECT_EQ(StateSampleFailed, s.server->GetState());
  EXPECT_EQ(4, s.server->GetPerformance());
  EXPECT_TRUE(s.server->IsReloadNeeded());
  EXPECT_EQ(t + 60, s.server->GetNextRunTime());
  EXPECT_EQ(1u, s.Occurrences("fixture-srv1 - Critical Error"));
}

TEST(ManagedServerSchedule, PartialCollections) {
  // From a good sample: the subsystem failing one value in each following sample.
  struct Case {
    const char* name;
    std::vector<std::string> failing;  // per sample: "cpu", "mem" or "" for none
    bool lastGood;                     // the last sample was accepted
    const char* logLine;               // written at least once, or null
  };
  // Only consecutive partials count. In the last row the run goes 1, 2, 0, 1, 2, so four partials
  // never reach the third in a row that fails.
  const Case kCases[] = {
      {"one partial after a good sample", {"mem"}, true, "CollectMetrics - memory Partial Collect"},
      {"cpu partial", {"cpu"}, true, "CollectMetrics - CPU Partial Collect"},
      {"two in a row", {"mem", "cpu"}, true, "CollectMetrics - CPU Partial Collect"},
      {"third in a row fails", {"mem", "mem", "mem"}, false, nullptr},
      {"a complete one in between counts anew", {"mem", "mem", "", "mem", "mem"}, true, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ServerScenario s;
    ASSERT_TRUE(s.Load()) << s.Log();
    s.SampleNow();
    for (const std::string& which : c.failing) {
      if (which == "mem") s.FailOneValueOf(s.server->GetMemorySubsystem());
      if (which == "cpu") s.FailOneValueOf(s.server->GetCPUSubsystem());
      // Clearing before each sample leaves only the last sample's requests for the check after the
      // loop. The failure planted just above must survive this call.
      s.fake.ClearRecords();
      s.SampleNow();
    }
    EXPECT_EQ(c.lastGood, s.server->IsSampleGood());
    EXPECT_EQ(c.lastGood ? StateOk : StateSampleFailed, s.server->GetState());
    if (c.logLine != nullptr) EXPECT_LE(1u, s.Occurrences(c.logLine)) << s.Log();
    // A last sample without a failure reads everything, so it is left out. The prefix checked is
    // the standard interface table, whose columns would show that the network was read after the
    // failing subsystem.
    if (c.lastGood && !c.failing.back().empty()) {
      // The subsystems after the failing one were not read in that sample.
      for (const auto& r : s.fake.Requests())
        EXPECT_EQ(std::string::npos, r.oid.find(".1.3.6.1.2.1.2.2.1.")) << r.oid;
    }
  }
}

TEST(ManagedServerSchedule, ServerJudgement) {
  struct Case {
    const char* name;
    int statuses[5];  // CPU, memory, network, storage, PCI
    bool valid, enough;
    int status, message, action;
  };
  // The worst status decides, and the action points to the subsystem that has it: 130 CPU, 132
  // network, 133 storage, 134 PCI, and 135 when two share it. In {3, 1, 2, 0, 0} the network's 2
  // is therefore ignored and the action is 130. With the window not full, even five threes give
  // status 0.
  const Case kCases[] = {
      {"all normal", {1, 1, 1, 1, 1}, true, true, 1, 110, 0},
      {"normal, a subsystem not valid", {1, 1, 1, 1, 1}, false, true, 1, 121, 0},
      {"memory and network major", {2, 3, 3, 0, 0}, true, true, 3, 130, 135},
      {"cpu major alone", {3, 1, 2, 0, 0}, true, true, 3, 130, 130},
      {"network minor alone", {1, 1, 2, 1, 1}, true, true, 2, 120, 132},
      {"pci minor, not valid", {0, 1, 1, 1, 2}, false, true, 2, 131, 134},
      {"storage major, not valid", {1, 1, 1, 3, 1}, false, true, 3, 131, 133},
      {"nothing known", {0, 0, 0, 0, 0}, true, true, 0, 9999, 0},
      {"a critical subsystem is not the server's own judgement", {4, 1, 1, 1, 1}, true, true, 0, 9999, 0},
      {"window not full", {3, 3, 3, 3, 3}, true, false, 0, 100, 100},
      {"window not full, not valid", {1, 1, 1, 1, 1}, false, false, 0, 101, 120},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ManagedServer::ServerVerdict v = ManagedServer::JudgeServer(c.statuses, c.valid, c.enough);
    EXPECT_EQ(c.status, v.iStatus);
    EXPECT_EQ(c.message, v.iMessage);
    EXPECT_EQ(c.action, v.iAction);
  }
  // A server after its first sample has not filled its window yet.
  ServerScenario s;
  ASSERT_TRUE(s.Load()) << s.Log();
  EXPECT_FALSE(s.server->IsActive());
  s.SampleNow();
  // Whether every subsystem is valid depends on the fixture data, so the expected message and
  // action are worked out from the children. The cast relies on each child of the server being a
  // Subsystem.
  bool allValid = true;
  for (int i = 0; i < s.server->GetChildCount(); ++i)
    allValid = allValid && static_cast<Subsystem*>(s.server->GetChild(i))->IsValid();
  // The window is set to five samples and holds one, so the result matches the two window-not-full
  // rows above.
  EXPECT_EQ(0, s.server->GetPerformance());
  EXPECT_EQ(allValid ? 100 : 101, s.server->GetMessageId());
  EXPECT_EQ(allValid ? 100 : 120, s.server->GetActionId());
  EXPECT_TRUE(s.server->IsActive());
}

}  // namespace
}  // namespace servertest
