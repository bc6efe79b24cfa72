/*
 * Reads the server's processors and their load from the SNMP agent and turns them into inventory
 * texts, database rows, configuration warnings and a performance verdict. LoadConfig fills two
 * lists, the physical processors and the utilisation nodes, and adds the model's limits from the
 * database; the configuration checks compare the sizes of these lists. In a polling round
 * CollectMetrics fetches raw values, SampleMetrics condenses them into average, busiest and
 * interrupt samples, and AnalyzePerformance judges the averages over the window. The reload flag
 * ties the parts together: Reset raises it, a finished load lowers it, and the analyses report
 * missing data while it is up.
 */
#include "engine/components/cpu_subsystem.h"

#include <algorithm>
#include <cmath>

#include "engine/framework/agent_version_info.h"
#include "engine/framework/performance_status.h"
#include "foundation/ado_record_set.h"
#include "foundation/cwolk_exception.h"
#include "foundation/rux_database_interface.h"
#include "foundation/snmp_session.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/sql_dialect.h"
#include "foundation/text_helpers.h"
#include "foundation/sql_literal.h"

namespace {

const char* const kProcessorQueueName =
    "<!=CSST_Processor_Queue=RUXMSG>Processor Queue<!/CSST_Processor_Queue>";
const char* const kContextSwitchesName =
    "<!=CSST_Context_Switches=RUXMSG>Context Switches/Sec<!/CSST_Context_Switches>";
const char* const kInterruptsName = "<!=CSST_Interrupts=RUXMSG>Interrupts/Sec<!/CSST_Interrupts>";
const char* const kAverageName =
    "<!=CSST_Average_Processor=RUXMSG>Average Processor Utilization%<!/CSST_Average_Processor>";
const char* const kBusiestName =
    "<!=CSST_Highest_Processor=RUXMSG>Busiest Processor Utilization%<!/CSST_Highest_Processor>";

const char* const kTheText = "<!=CSST_The=RUXMSG>The <!/CSST_The>";
const char* const kSupportsText = "<!=CSST_Supports=RUXMSG> supports <!/CSST_Supports>";

}  // namespace

CPUSubsystem::CPUSubsystem()
    : Subsystem("CPU"),
      m_processorQueue(kProcessorQueueName),
      m_contextSwitches(kContextSwitchesName),
      m_interrupts(kInterruptsName),
      m_averageUtilization(kAverageName),
      m_busiestUtilization(kBusiestName) {}

CPUSubsystem::~CPUSubsystem() { CPUSubsystem::Reset(); }

std::string CPUSubsystem::GetNodeName() { return "<!=CSST_Processors=RUXMSG>Processors<!/CSST_Processors>"; }

bool CPUSubsystem::WriteConfigTree(FILE* file) {
  PlaceInTree("Server", "CPU", 1);
  if (file == nullptr) return false;
  WriteConfigTreeLine(file);
  return true;
}

uint32_t CPUSubsystem::GetConfigIssueFlags() {
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  m_bIssuesWorkedOut = true;
  m_uConfigIssueFlags = 0;
  const int p = GetProcessorCount();
  const int u = GetUtilizationNodeCount();
  // With hyper-threading two nodes are expected for each physical processor. For two processors
  // that makes four: three nodes raise the flag, while two equal the physical count and raise
  // nothing.
  if (m_bHyperThreading) {
    // U = P is hyper-threading switched off in the set-up, which is no fault.
    if (u < m_iExpectedLogical && u != p) m_uConfigIssueFlags = kIssueUnusedCores;
  } else if (p > 0 && u < p) {
    m_uConfigIssueFlags = kIssueUnusedProcessors;
  }
  // Comparing each processor with the first is enough, because if none differs from it, no two
  // differ from each other. Speeds of 2800, 2800 and 3000 set the flag at the third.
  if (p >= 2) {
    const ProcessorConfig& first = *m_processors.front();
    for (const auto& cpu : m_processors) {
      if (cpu->GetMHz() != first.GetMHz()) m_uConfigIssueFlags |= kIssueDifferentSpeeds;
      if (cpu->GetFsbSpeed() != first.GetFsbSpeed()) m_uConfigIssueFlags |= kIssueDifferentBusSpeeds;
      if (cpu->GetCacheLevel() != first.GetCacheLevel()) m_uConfigIssueFlags |= kIssueDifferentCacheLevels;
      if (cpu->GetCacheKB() != first.GetCacheKB()) m_uConfigIssueFlags |= kIssueDifferentCacheSizes;
    }
  }
  return m_uConfigIssueFlags;
}

void CPUSubsystem::Reset() {
  HardwareComponent::Reset();
  m_processorQueue.Reset();
  m_contextSwitches.Reset();
  m_interrupts.Reset();
  m_averageUtilization.Reset();
  m_busiestUtilization.Reset();
  m_sIndividualBusy.clear();
  m_iMaxProcessors = 0;
  m_bHyperThreading = false;
  m_iExpectedLogical = 0;
  // The display list points into the utilisation nodes dropped below; a status page asked
  // for before the next load must not reach them.
  ClearDisplayMetrics();
  m_processors.clear();
  m_utilization.clear();
  ClearChildren();
  SetReloadNeeded(true);
}

void CPUSubsystem::WriteConfigText(TextLines& lines) {
  const std::string p = IntToText(GetProcessorCount());
  lines.push_back("<!=CSST_Processor_Support=RUXMSG>*Processor Support<!/CSST_Processor_Support>");
  if (m_iMaxProcessors > 0)
    lines.push_back(kTheText + m_sModel + kSupportsText + "<!=CSST_UpTo=RUXMSG> up to <!/CSST_UpTo>" +
                    IntToText(m_iMaxProcessors) +
                    "<!=CSST_Physical_Processors=RUXMSG> Physical Processors (<!/CSST_Physical_Processors>" +
                    p + "<!=CSST_Configured=RUXMSG> configured).<!/CSST_Configured>");
  else
    lines.push_back(p + "<!=CSST_Physical_Processor_Conf=RUXMSG> Physical Processor(s) configured.<!/CSST_Physical_Processor_Conf>");
  if (m_bHyperThreading) {
    std::string line = kTheText + m_sModel + kSupportsText;
    // The node count tells the state. With two processors and four nodes expected, four read as
    // enabled and two as disabled; three fit neither, and the line then claims no state.
    const int u = GetUtilizationNodeCount();
    if (u == m_iExpectedLogical)
      line += "<!=CSST_hyperthreading_enabled=RUXMSG> hyperthreading (enabled).<!/CSST_hyperthreading_enabled>";
    else if (u == GetProcessorCount())
      line += "<!=CSST_hyperthreading_disabled=RUXMSG> hyperthreading (disabled).<!/CSST_hyperthreading_disabled>";
    else
      line += "<!=CSST_hyperthreading=RUXMSG> hyperthreading.<!/CSST_hyperthreading>";
    lines.push_back(line);
  }
  lines.push_back("<br>");
  lines.push_back("<!=CSST_Processor1=RUXMSG>*Processors (<!/CSST_Processor1>" + p +
                  "<!=CSST_Processor2=RUXMSG>)<!/CSST_Processor2>");
  for (const auto& cpu : m_processors) lines.push_back(cpu->GetDescription());
}

bool CPUSubsystem::WriteStaticAnalysis(TextLines& lines) {
  lines.push_back("<!=CSST_Processor0=RUXMSG>*Processors<!/CSST_Processor0>");
  if (IsReloadNeeded()) {
    lines.push_back("<!=CSST_CPU_Infomation=RUXMSG>CPU information could not be collected from the Lumerak Management agent.<!/CSST_CPU_Infomation>");
    return false;
  }
  std::string detected = "<b>" + IntToText(GetProcessorCount()) +
                         "<!=CSST_Processor_Detected=RUXMSG> processor(s)</b> detected<!/CSST_Processor_Detected>";
  if (m_iMaxProcessors > 0)
    detected += "<!=CSST_Space_Paren=RUXMSG> (<!/CSST_Space_Paren>" + IntToText(m_iMaxProcessors) +
                "<!=CSST_Supported=RUXMSG> supported)<!/CSST_Supported>";
  detected += "<!=CSST_Period=RUXMSG>.<!/CSST_Period>";
  lines.push_back(detected);
  if (GetProcessorCount() == 1) {
    lines.push_back("<!=CSST_Single_Processor=RUXMSG>Single processor system (no conflicts possible).<!/CSST_Single_Processor>");
  } else {
    uint32_t flags = GetConfigIssueFlags();
    if (flags != 0)
      WriteConfigIssues(lines, flags);
    else
      lines.push_back("<!=CSST_No_Multi_Processor=RUXMSG>No multi-processor configuration issues identified.<!/CSST_No_Multi_Processor>");
  }
  lines.push_back("<br>");
  return true;
}

bool CPUSubsystem::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  if (flags & kIssueUnusedProcessors)
    lines.push_back("<!=CSST_Unused_Procs=RUXMSG>The Operating System cannot access some of the available physical processors.<!/CSST_Unused_Procs>");
  if (flags & kIssueUnusedCores)
    lines.push_back("<!=CSST_Unused_Cores=RUXMSG>Hyperthreading is enabled, but the Operating System cannot access some of the processor cores.<!/CSST_Unused_Cores>");
  if (flags & kIssueDifferentSpeeds)
    lines.push_back("<!=CSST_Diff_Speeds=RUXMSG>Configured processors are executing at different speeds.<!/CSST_Diff_Speeds>");
  // Level and size differences share one line, so processors that differ in both are reported
  // once.
  if (flags & (kIssueDifferentCacheLevels | kIssueDifferentCacheSizes))
    lines.push_back("<!=CSST_Diff_Cache_Size=RUXMSG>Configured processors have different cache sizes.<!/CSST_Diff_Cache_Size>");
  if (flags & kIssueDifferentBusSpeeds)
    lines.push_back("<!=CSST_Diff_Front_Side_Bus_Speeds=RUXMSG>Configured processors support different Front Side Bus speeds.<!/CSST_Diff_Front_Side_Bus_Speeds>");
  if (flags & kIssueDifferentStepping)
    lines.push_back("<!=CSST_Diff_Stepping=RUXMSG>Configured processors have different stepping.<!/CSST_Diff_Stepping>");
  return true;
}

void CPUSubsystem::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  m_processorQueue.SetAnalysisSamples(count);
  m_contextSwitches.SetAnalysisSamples(count);
  m_interrupts.SetAnalysisSamples(count);
  m_averageUtilization.SetAnalysisSamples(count);
  m_busiestUtilization.SetAnalysisSamples(count);
  for (const auto& node : m_utilization) node->GetBusy().SetAnalysisSamples(count);
}

bool CPUSubsystem::SampleMetrics() {
  int32_t busiest = 0;
  int32_t sum = 0;
  int32_t interruptsTotal = 0;
  for (const auto& node : m_utilization) {
    // Each load is cut to a whole percent before it is used, so 45.9 counts as 45 in both the sum
    // and the maximum.
    int32_t b = static_cast<int32_t>(std::trunc(node->GetBusy().GetCurrent()));
    busiest = std::max(busiest, b);
    sum += b;
    // The running total is cut after every addition: 100.6 and 50.7 give 100, then 150, and not
    // the 151 that cutting once at the end would give.
    interruptsTotal = static_cast<int32_t>(std::trunc(interruptsTotal + node->GetInterrupts().GetCurrent()));
  }
  // A real division: busy 45, 36, 31 and 25 average 34.25, which the verdict over the window
  // must see unrounded.
  const double average =
      m_utilization.size() >= 2 ? static_cast<double>(sum) / static_cast<double>(m_utilization.size()) : sum;
  // InitializeMetrics registers no OID for these three metrics; their samples are worked out here
  // from the node values. A single node's sum is already its average, and with no nodes the sum of
  // 0 is used undivided.
  m_averageUtilization.AddSample(average);
  m_busiestUtilization.AddSample(busiest);
  m_interrupts.AddSample(interruptsTotal);
  CountSample();
  return !IsReloadNeeded();
}

bool CPUSubsystem::AnalyzePerformance() {
  if (IsReloadNeeded()) {
    SetStatus(StatusUnknown, kMessageNoData);
    return false;
  }
  if (!HasEnoughSamples()) {
    SetStatus(StatusUnknown, 1000);
    return true;
  }
  const double a = m_averageUtilization.GetAverage();
  // This averages the highest load of each sample, whichever processor had it. Two processors that
  // swap between 90 and 10 give 90 here though each averages 50, and so a minor status with
  // message 1022.
  const double b = m_busiestUtilization.GetAverage();
  if (m_utilization.size() == 1) {
    if (a <= 75) SetStatus(StatusNormal, 1012);
    else if (a <= 90) SetStatus(StatusMinor, 1021);
    else SetStatusWithAction(StatusMajor, 1030, 1030);
    return true;
  }
  // Above 90 the overall average tells a loaded server from one loaded processor. Loads of 95, 80,
  // 80 and 80 average 83.75 and give 1030; loads of 95, 20, 20 and 20 average 38.75 and give 1033.
  if (b <= 75) SetStatus(StatusNormal, 1012);
  else if (b <= 90) SetStatus(StatusMinor, 1022);
  else if (a > 75) SetStatusWithAction(StatusMajor, 1030, 1030);
  else SetStatusWithAction(StatusMajor, 1033, 1033);
  return true;
}

bool CPUSubsystem::WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                               StatementList& statements) {
  for (const auto& cpu : m_processors) {
    // The quote after TimestampLiteralPrefix closes the literal which that helper leaves open.
    // Name and description go through SqlText because they are free text. The statement is only
    // appended to the caller's list, not executed here.
    statements.push_back(
        "INSERT INTO Processor_Cfg (TAV_Device_Key, Cfg_Time, Processor_Id, Slot, Socket, Name, MHz, "
        "Step, FSB_Speed, Cache_Level, Cache_KB, Description) VALUES (" +
        SqlText(deviceKey) + ", " + TimestampLiteralPrefix(cfgTime) + "', " +
        std::to_string(cpu->GetProcessorId()) + ", " + std::to_string(cpu->GetSlot()) + ", " +
        std::to_string(cpu->GetSocket()) + ", " + SqlText(cpu->GetName()) + ", " +
        std::to_string(cpu->GetMHz()) + ", " + std::to_string(cpu->GetStep()) + ", " +
        std::to_string(cpu->GetFsbSpeed()) + ", " + std::to_string(cpu->GetCacheLevel()) + ", " +
        std::to_string(cpu->GetCacheKB()) + ", " + SqlText(cpu->GetDescription()) + ")");
  }
  return true;
}

bool CPUSubsystem::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  if (!IsReloadNeeded()) return false;
  Reset();
  // A failed walk leaves its list empty; the CPU node still loads, and its texts then
  // count what was found.
  LoadProcessors(session);
  // The processors must be read before the nodes: when their walk throws, LoadProcessors calls
  // Reset, which would also drop any utilisation nodes already loaded.
  LoadUtilizationNodes(session);
  LoadModelLimits();
  // This needs both the processor count and the model's flag, so it follows the two loads that set
  // them; two processors of a model with hyper-threading give 4.
  m_iExpectedLogical = GetProcessorCount() * (m_bHyperThreading ? 2 : 1);
  InitializeMetrics();
  SetReloadNeeded(false);
  return true;
}

bool CPUSubsystem::LoadProcessors(SnmpSession& session) {
  try {
    SnmpTableWalk walk(session, kProcessorIndexColumn);
    SnmpValue reply;
    while (walk.Next(reply)) {
      SnmpOid name = reply.GetNameOid();
      // The last component of the name is the row's index, and the same suffix addresses that row
      // in the other columns: a name ending in 1 gives ".1".
      const std::string n = "." + std::to_string(name.GetComponent(name.GetLength() - 1));

      auto cpu = std::make_unique<ProcessorConfig>();
      cpu->SetProcessorId(static_cast<uint16_t>(session.GetInteger(kProcessorIndexColumn + n)));
      cpu->SetSlot(static_cast<uint16_t>(session.GetInteger(kProcessorSlotColumn + n)));
      cpu->SetName(session.GetText(kProcessorNameColumn + n));
      cpu->SetMHz(session.GetInteger(kProcessorSpeedColumn + n));
      cpu->SetProcessorStatus(static_cast<uint16_t>(session.GetInteger(kProcessorStatusColumn + n)));
      cpu->SetSocket(static_cast<uint16_t>(session.GetInteger(kProcessorSocketColumn + n)));
      cpu->SetStep(static_cast<uint16_t>(session.GetInteger(kProcessorStepColumn + n)));
      cpu->SetFsbSpeed(static_cast<uint16_t>(session.GetInteger(kProcessorFsbColumn + n)));

      std::string bare = cpu->GetName();
      RemoveBlanks(bare);
      // Skipping here drops the object before it is listed, so GetProcessorCount leaves empty
      // sockets out. The test uses a copy of the name, and the stored one keeps its blanks.
      if (bare == "EmptyCPUSlot") continue;  // an empty socket
      if (bare.rfind("IPF", 0) != 0) {
        // The cache table has a level-3 row only for processors that have such a cache.
        uint16_t level = session.Get(kCacheLevelColumn + n + ".3").GetType() == SnmpInteger ? 3 : 2;
        // The level found also selects the row of the size: for index 1 without a level-3 row, the
        // size is read from the row ending in ".1.2".
        cpu->SetCacheLevel(level);
        cpu->SetCacheKB(static_cast<uint32_t>(session.GetInteger(kCacheSizeColumn + n + "." + std::to_string(level))));
      }
      m_processors.push_back(std::move(cpu));
    }
    return true;
  } catch (const CWOLKException&) {
    // A list cut short would pass for the full set and skew the count and the comparisons, so the
    // processors already read are dropped too.
    Reset();
    return false;
  }
}

bool CPUSubsystem::LoadUtilizationNodes(SnmpSession& session) {
  const bool bWindows = IsWindows();
  const char* column = bWindows ? kWindowsProcessorNameColumn : IsLinux() ? kLinuxProcessorNameColumn : nullptr;
  if (column == nullptr) return false;
  try {
    SnmpTableWalk walk(session, column);
    SnmpValue reply;
    while (walk.Next(reply)) {
      if (reply.GetType() != SnmpText) return false;
      const std::string text = reply.GetText();
      // On Windows the _Total row ends the walk, while on Linux the Total row is only skipped.
      // Neither may become a node, or SampleMetrics would add the total to the loads it sums.
      if (bWindows && text == "_Total") return true;
      if (!bWindows && text == "Total") continue;
      SnmpOid name = reply.GetNameOid();
      auto node = std::make_unique<ProcessorUtilization>();
      node->SetIndex(static_cast<int32_t>(name.GetComponent(name.GetLength() - 1)));
      m_utilization.push_back(std::move(node));
    }
    return false;
  } catch (const CWOLKException&) {
    return false;
  }
}

bool CPUSubsystem::LoadModelLimits() {
  // The defaults are set before the query, so that an exception or a missing model leaves no limit
  // and no hyper-threading, and the expected node count then equals the processor count.
  m_iMaxProcessors = 0;
  m_bHyperThreading = false;
  // The model name comes from the agent: quoted as a literal, it cannot change the query.
  const std::string query =
      "SELECT Max_Processors, Hyper_Threading_Support FROM Supported_Servers WHERE Model_Name = " +
      SqlText(NormalizeModelName(m_sModel));
  try {
    RUXDatabaseInterface db;
    AdoRecordSet recordSet;
    const int32_t rows = db.OpenAndGetRecordSet(query, recordSet, false);
    if (rows == 1) {
      m_iMaxProcessors = recordSet.GetFieldInt("Max_Processors");
      m_bHyperThreading = recordSet.GetFieldInt("Hyper_Threading_Support") > 0;
    }
    // An unreadable count leaves the connection open; every other outcome closed it.
    if (rows != 0) db.CloseConnectionAndSet(recordSet);
    return rows == 1;
  } catch (const CWOLKException&) {
    return false;
  }
}

bool CPUSubsystem::InValidateConfig(SnmpSession&) { return false; }

bool CPUSubsystem::InitializeMetrics() {
  const bool bWindows = IsWindows();
  for (const auto& node : m_utilization) node->AssignOids(bWindows);
  // Both metric lists are emptied before they are filled, so that initialising again does not
  // enter a metric twice.
  ClearSampledMetrics();
  if (bWindows) {
    AddSampledMetric(&m_processorQueue, kWindowsProcessorQueueOid);
    AddSampledMetric(&m_contextSwitches, kWindowsContextSwitchesOid);
  } else if (IsLinux()) {
    AddSampledMetric(&m_contextSwitches, kLinuxContextSwitchesOid);
  }
  ClearDisplayMetrics();
  AddDisplayMetric(&m_contextSwitches, 0.01);
  AddDisplayMetric(&m_interrupts, 0.01);
  AddDisplayMetric(&m_busiestUtilization, 1.0);
  AddDisplayMetric(&m_averageUtilization, 1.0);
  int i = 1;
  for (const auto& node : m_utilization) {
    // The number shown counts positions in the list from 1; it is not the row index that the node
    // got from the agent.
    node->GetBusy().SetName("<!=CSST_PROCESSOR_BUSY1=RUXMSG>  Processor (<!/CSST_PROCESSOR_BUSY1>" +
                            IntToText(i++) + "<!=CSST_PROCESSOR_BUSY2=RUXMSG>) Busy%<!/CSST_PROCESSOR_BUSY2>");
    // The display list gets a plain pointer into the node. It stays valid when the vector grows,
    // because each node is held by its own unique_ptr.
    AddDisplayMetric(&node->GetBusy(), 1.0);
  }
  return true;
}

bool CPUSubsystem::CollectedPartly() {
  // A partial CPU collection must not also read as a complete one: the server would then
  // keep the stale processor values as good.
  m_bCollectedAll = false;
  m_bCollectedPartially = true;
  return false;
}

bool CPUSubsystem::CollectMetrics(SnmpSession& session) {
  // The flags are cleared first because the base call reports through them too: the test of
  // m_bCollectedPartially below relies on what that call left there.
  m_bCollectedAll = m_bCollectedPartially = m_bCollectedNone = false;
  if (Subsystem::CollectMetrics(session)) {
    m_bCollectedAll = true;
  } else if (m_bCollectedPartially) {
    return false;
  } else {
    m_bCollectedNone = true;
  }
  // The Linux agent has no processor queue.
  if (IsLinux()) m_processorQueue.AddSample(0);

  size_t collected = 0;
  for (const auto& node : m_utilization) {
    if (node->Collect(session)) {
      ++collected;
    } else if (node->IsPartlyCollected()) {
      return CollectedPartly();
    }
  }
  // No node answered. If the system-wide metrics gave nothing either, the round is a complete
  // miss, which returns true with m_bCollectedNone set, so true alone does not mean that values
  // arrived. Otherwise the two halves disagree and the round is partial.
  if (collected == 0) {
    if (m_bCollectedNone) return true;
    return CollectedPartly();
  }
  if (collected < m_utilization.size()) return CollectedPartly();
  if (m_bCollectedAll) return true;
  // Here every node answered but the system-wide metrics did not, which again is a mix and counts
  // as partial.
  return CollectedPartly();
}

// The list keeps ownership; the pointer is good only until Reset drops the processors. An index
// out of range gives nullptr, which callers must expect.
ProcessorConfig* CPUSubsystem::GetProcessor(int index) const {
  if (index < 0 || index >= GetProcessorCount()) return nullptr;
  return m_processors[index].get();
}

ProcessorUtilization* CPUSubsystem::GetUtilizationNode(int index) const {
  if (index < 0 || index >= GetUtilizationNodeCount()) return nullptr;
  return m_utilization[index].get();
}

// Interrupts, average and busiest utilisation are left out here and in UseLastGoodValues, because
// SampleMetrics derives them anew from the nodes.
void CPUSubsystem::KeepLastGoodValues() {
  m_processorQueue.KeepLastGoodValue();
  m_processorQueue.AddSample(m_processorQueue.GetCurrent());
  m_contextSwitches.KeepLastGoodValue();
  m_contextSwitches.AddSample(m_contextSwitches.GetCurrent());
  for (const auto& node : m_utilization) node->KeepLastGoodValues();
}

void CPUSubsystem::UseLastGoodValues() {
  m_processorQueue.AddSample(m_processorQueue.GetLastGoodValue());
  m_contextSwitches.AddSample(m_contextSwitches.GetLastGoodValue());
  for (const auto& node : m_utilization) node->UseLastGoodValues();
}

void CPUSubsystem::FormatIndividualProcessorBusy() {
  std::string text;
  for (const auto& node : m_utilization) {
    // Comparing with the front node puts the separator between entries only: loads of 45.9, 36.2
    // and 31 give "45#36#31", and no nodes give an empty text.
    if (node != m_utilization.front()) text += "#";
    text += std::to_string(static_cast<int32_t>(std::trunc(node->GetBusy().GetCurrent())));
  }
  m_sIndividualBusy = text;
}
