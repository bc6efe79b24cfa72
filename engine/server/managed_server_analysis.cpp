// The managed server's configuration load and validation, its sampling and analysis, and the
// texts of its node (inventory, configuration issues, static analysis).
#include "engine/framework/performance_status.h"
#include "engine/server/managed_server.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/text_helpers.h"

namespace {

// Message ids of the server node's analysis.
constexpr int kMessageNotEnoughSamples = 100;
constexpr int kMessageNotEnoughSamplesInvalid = 101;
constexpr int kMessageNormal = 110;
constexpr int kMessageNormalInvalid = 121;
constexpr int kMessageMinor = 120;
constexpr int kMessageMajor = 130;
constexpr int kMessageInvalid = 131;
constexpr int kActionNotEnoughSamples = 100;
constexpr int kActionNotEnoughSamplesInvalid = 120;
// JudgeServer adds the subsystem's index (0 to 4) to this base, so 130 to 134 point at CPU,
// memory, network, storage and PCI. The next value, 135, is taken by the action for several at the
// same level, so another subsystem would not fit without renumbering.
constexpr int kActionCpu = 130;
constexpr int kActionSeveral = 135;

}  // namespace

// The reload flag stays set until the last step. A load that stops halfway therefore leaves the
// sampling methods refusing to run, since each of them returns false while the flag is set.
bool ManagedServer::LoadConfig(SnmpSession& session) {
  if (!IsReloadNeeded()) return false;
  Reset();

  // Shared exit for each failed step: it logs the line, records the failed state, then takes the
  // critical path. It returns false itself, so a caller can write "return fail(...)".
  auto fail = [this](const std::string& line) {
    LogDetail(m_sServerName, line);
    SetState(StateLoadConfigFailed);
    HandleCriticalError(true);
    m_bSampleGood = false;
    return false;
  };

  if (!m_agentInfo.UpdateAgentVersion(session)) return fail("UpdateAgentVersion() returned false");

  try {
    std::string agentSerial = session.GetText(kSerialNumberOid);
    // The agent must report the serial this object was created for. Otherwise another machine
    // answers at the address, and its hardware would be recorded under this server.
    if (agentSerial != m_sSerial)
      return fail("In LoadConfig - Serial Number mismatch: Corvane= " + m_sSerial +
                  ", Agent = " + agentSerial);
    m_sProductName = session.GetText(kProductNameOid);
    m_sOsName = session.GetText(kOsNameOid);
    m_sOsVersion = session.GetText(kOsVersionOid);
    m_agentInfo.SetOsType(session.GetInteger(kOsTypeOid));
    m_agentInfo.SetServerSerial(m_sSerial);
    m_agentInfo.SetServerName(m_sServerName);
    m_sOsDescription = session.GetText(kOsDescriptionOid);
    // This is the overload without arguments, which fills the display metric list. It does nothing
    // unless a reload is needed, so it has to run before the flag is cleared at the end.
    InitializeMetrics();
  } catch (const CWOLKException&) {
    return fail("In LoadConfig - Server section failed");
  }

  // Enclosure data is optional: no row or a failed read does not fail the load. Setting the bay
  // back to 0 after an exception makes WriteConfigText leave out the slot text, even if the bay
  // had been read before the name failed.
  try {
    // The first row of the enclosure column, if any.
    SnmpTableWalk walk(session, kEnclosureColumn);
    SnmpValue enclosure;
    if (walk.Next(enclosure)) {
      SnmpOid name = enclosure.GetNameOid();
      // The bay number is the last component of the row's OID, not a value in the table: a name
      // ending in .5.3 gives bay 3.
      m_iEnclosureBay = static_cast<int>(name.GetComponent(name.GetLength() - 1));
      m_sEnclosureName = enclosure.GetText();
    }
  } catch (const CWOLKException&) {
    m_iEnclosureBay = 0;
  }

  // Keep the order of the loads. The model is handed to the CPU and PCI subsystems before they
  // load, and the network subsystem gets its pointer to PCI only after PCI has loaded.
  m_cpu.SetModel(m_sProductName);
  if (!m_cpu.LoadConfig(session, &m_agentInfo)) return fail("LoadConfig - CPU load failed");
  if (!m_memory.LoadConfig(session, &m_agentInfo)) return fail("LoadConfig - Memory load failed");
  m_pci.SetModelName(m_sProductName);
  if (!m_pci.LoadConfig(session, &m_agentInfo)) return fail("LoadConfig - PCI load failed");
  m_nic.SetPCISubsystem(&m_pci);
  if (!m_nic.LoadConfig(session, &m_agentInfo)) return fail("LoadConfig - NIC load failed");
  m_iSafePollInterval = m_nic.GetMaxSafePollInterval();
  if (!m_storage.LoadConfig(session, &m_agentInfo)) return fail("LoadConfig - Storage load failed");

  // Linking needs both storage and PCI loaded. Unclaimed devices are dropped only after the
  // network load and the controller links have had their turn to claim theirs.
  m_storage.LinkControllersToPciDevices(&m_pci);
  m_storage.BuildTree();
  m_pci.DropUnclaimedChipsetDevices();
  m_pci.SetOperatingSpeeds();

  // The children are members of this object, so their addresses stay valid as long as the server
  // does. They are attached before the nodes are numbered and the tree file is written, because
  // both work on the finished tree.
  AddChild(&m_cpu);
  AddChild(&m_memory);
  AddChild(&m_nic);
  AddChild(&m_storage);
  AddChild(&m_pci);
  SetAnalysisSamples(m_iAnalysisSamples);
  AssignNodeSeq(0);
  WriteConfigTree(nullptr);

  // The overload with a session takes the first counter reads. It comes last among the steps that
  // can fail, when the network subsystem is fully loaded.
  if (!InitializeMetrics(session)) return fail("LoadConfig - InitializeMetrics returned false");

  SetState(StateOk);
  SetReloadNeeded(false);
  return true;
}

bool ManagedServer::InitializeMetrics(SnmpSession& session) { return m_nic.PrimeMetrics(session); }

// Builds the list of metrics shown for the server. It passes addresses of metrics the subsystems
// hold, and clears the list first so that a repeated load does not add them twice.
bool ManagedServer::InitializeMetrics() {
  if (!IsReloadNeeded()) return false;
  ClearDisplayMetrics();
  AppendDisplayMetric(&m_cpu.GetAverageUtilization());
  AppendDisplayMetric(&m_memory.GetAvailableMBytes());
  AppendDisplayMetric(&m_memory.GetPageFaults());
  AppendDisplayMetric(&m_nic.GetNetworkThroughput());
  AppendDisplayMetric(&m_storage.GetMBytesMetric());
  AppendDisplayMetric(&m_pci.GetThroughput());
  return true;
}

// False has two meanings here: a reload is pending, or the network counters' check returned false.
bool ManagedServer::CheckMetricOverflow(SnmpSession& session) {
  if (IsReloadNeeded()) return false;
  return m_nic.CheckCounterOverflow(session);
}

// True means the configuration is stale and the reload flag is now set. False is also returned
// when a reload was already pending, so it does not by itself prove that the configuration is
// current.
bool ManagedServer::InValidateConfig(SnmpSession& session) {
  if (IsReloadNeeded()) return false;
  std::string agentSerial;
  try {
    // A serial that cannot be read counts as a change: without it nothing shows that the same
    // machine is still answering.
    agentSerial = session.GetText(kSerialNumberOid);
  } catch (const CWOLKException&) {
    SetReloadNeeded(true);
    LogDetail(m_sServerName, "InValidateConfig - serial number retrival failed");
    m_bSampleGood = false;
    return true;
  }
  if (agentSerial != m_sSerial) {
    SetReloadNeeded(true);
    LogDetail(m_sServerName, "InValidateConfig - Serial Number changed");
    LogDetail(m_sServerName, "Was '" + m_sSerial + "', now '" + agentSerial + "'");
    return true;
  }
  struct Part {
    Subsystem* pSubsystem;
    const char* szName;
  };
  const Part parts[] = {{&m_cpu, "Processors"},
                        {&m_memory, "Memory"},
                        {&m_nic, "Network Connections"},
                        {&m_storage, "Storage"},
                        {&m_pci, "Host Bus"}};
  // The first subsystem that reports a change ends the search, as one is enough to force a full
  // reload. The later ones are not asked.
  for (const Part& part : parts) {
    if (part.pSubsystem->InValidateConfig(session)) {
      SetReloadNeeded(true);
      LogDetail(m_sServerName, std::string("InValidateConfig - ") + part.szName);
      m_bSampleGood = false;
      return true;
    }
  }
  return false;
}

// Decides whether this cycle's sample is usable. An incomplete collection is accepted only after a
// good previous sample, and only until the count of partial collections reaches
// kMaxPartialCollects. With the previous sample good each time, the first and second partial
// collections pass; the third is refused and the count restarts at 0.
bool ManagedServer::CollectMetrics(SnmpSession& session) {
  if (IsReloadNeeded()) return false;
  m_bCollectedAll = m_bCollectedPartially = m_bCollectedNone = false;

  struct Part {
    Subsystem* pSubsystem;
    const char* szPartialLine;  // null: no line
  };
  const Part parts[] = {{&m_cpu, "CollectMetrics - CPU Partial Collect"},
                        {&m_memory, "CollectMetrics - memory Partial Collect"},
                        {&m_nic, "CollectMetrics - NIC Partial Collect"},
                        {&m_storage, "CollectMetrics - storage Partial Collect"},
                        {&m_pci, nullptr}};
  for (const Part& part : parts) {
    if (part.pSubsystem->CollectMetrics(session)) continue;
    ++m_iPartialCollectCount;
    if (m_iPartialCollectCount == kMaxPartialCollects) {
      m_bSampleGood = false;
      m_iPartialCollectCount = 0;
      return false;
    }
    // After a good previous sample the method accepts the partial result at once, and the
    // subsystems further down the list are not collected in this cycle. Without one, the loop goes
    // on and the totals below decide.
    if (m_bPreviousSampleGood) {
      m_bCollectedPartially = true;
      m_bSampleGood = true;
      if (part.szPartialLine != nullptr) LogDetail(m_sServerName, part.szPartialLine);
      return true;
    }
  }

  // PCI is not among the subsystems that decide between all, none and partial, although its
  // failure in the loop above still raises the partial count.
  const Subsystem* counted[] = {&m_cpu, &m_memory, &m_nic, &m_storage};
  bool bAll = true, bNone = true;
  for (const Subsystem* s : counted) {
    bAll = bAll && s->CollectedAll();
    bNone = bNone && s->CollectedNone();
  }
  // A complete collection ends the run of partial ones, including any counted in the loop above.
  if (bAll) {
    m_bCollectedAll = true;
    m_bSampleGood = true;
    m_iPartialCollectCount = 0;
    return true;
  }
  if (bNone) {
    m_bCollectedNone = true;
    m_bSampleGood = false;
    m_iPartialCollectCount = 0;
    LogDetail(m_sServerName, "CollectMetrics - Collect Fully failed");
    return false;
  }
  // Some data arrived but not all. The equality test is enough because the count rises by one at a
  // time and goes back to 0 whenever it reaches the limit.
  ++m_iPartialCollectCount;
  if (m_iPartialCollectCount == kMaxPartialCollects || !m_bPreviousSampleGood) {
    m_bSampleGood = false;
    m_iPartialCollectCount = 0;
    return false;
  }
  m_bCollectedPartially = true;
  m_bSampleGood = true;
  return true;
}

bool ManagedServer::SampleMetrics() {
  if (IsReloadNeeded()) return false;
  m_cpu.SampleMetrics();
  m_memory.SampleMetrics();
  m_nic.SampleMetrics();
  m_storage.SampleMetrics();
  m_pci.SampleMetrics();
  CountSample();
  return true;
}

// Uses only its arguments. The statuses must come in the order CPU, memory, network, storage, PCI,
// because the index selects the action. With memory minor, network major and the rest normal, the
// action moves from 130 to 131 to 132, and the result is major, message 130, action 132.
ManagedServer::ServerVerdict ManagedServer::JudgeServer(const int subsystemStatus[5], bool bAllValid,
                                                       bool bEnoughSamples) {
  // The worst subsystem and the action that points at it (several at the same level: 135).
  int w = subsystemStatus[0];
  int a = kActionCpu;
  for (int i = 1; i < 5; ++i) {
    int s = subsystemStatus[i];
    // A worse status replaces an earlier tie, so 135 survives only when the tie is at the worst
    // level. The comparison relies on status values growing with severity.
    if (s > w) {
      w = s;
      a = kActionCpu + i;
    } else if (s == w) {
      a = kActionSeveral;
    }
  }
  // Too few samples overrides the subsystems' statuses, however bad they are.
  if (!bEnoughSamples)
    return bAllValid ? ServerVerdict{StatusUnknown, kMessageNotEnoughSamples, kActionNotEnoughSamples}
                     : ServerVerdict{StatusUnknown, kMessageNotEnoughSamplesInvalid,
                                     kActionNotEnoughSamplesInvalid};
  switch (w) {
    // A tie among normal subsystems also leaves 135 in the action, so the normal case returns 0
    // instead.
    case StatusNormal: return {StatusNormal, bAllValid ? kMessageNormal : kMessageNormalInvalid, 0};
    case StatusMinor: return {StatusMinor, bAllValid ? kMessageMinor : kMessageInvalid, a};
    case StatusMajor: return {StatusMajor, bAllValid ? kMessageMajor : kMessageInvalid, a};
    default: return {StatusUnknown, kCriticalMessage, 0};
  }
}

bool ManagedServer::AnalyzePerformance() {
  if (IsReloadNeeded()) return false;
  m_bActive = true;
  Subsystem* parts[] = {&m_cpu, &m_memory, &m_nic, &m_storage, &m_pci};
  // All subsystems are analysed before any status is read, so the verdict rests on this cycle's
  // results.
  for (Subsystem* s : parts) s->AnalyzePerformance();
  bool bAllValid = true;
  int statuses[5];
  for (int i = 0; i < 5; ++i) {
    // IsValid stands on the left so that it is called for each subsystem, even after one has been
    // found invalid.
    bAllValid = parts[i]->IsValid() && bAllValid;
    statuses[i] = parts[i]->GetPerformance();
  }
  ServerVerdict v = JudgeServer(statuses, bAllValid, HasEnoughSamples());
  SetStatusWithAction(v.iStatus, v.iMessage, v.iAction);
  RollUpStatus();
  return true;
}

// The count goes to the server node and to each subsystem, so that all judge over the same number
// of samples. LoadConfig calls this to apply the stored setting.
void ManagedServer::SetAnalysisSamples(int count) {
  Subsystem::SetAnalysisSamples(count);
  m_cpu.SetAnalysisSamples(count);
  m_memory.SetAnalysisSamples(count);
  m_nic.SetAnalysisSamples(count);
  m_storage.SetAnalysisSamples(count);
  m_pci.SetAnalysisSamples(count);
}

// One bit per subsystem: issues in memory and storage give 2 + 8 = 10. The bit order must match
// the text table in WriteConfigIssues.
uint32_t ManagedServer::GetConfigIssueFlags() {
  uint32_t flags = 0;
  if (m_cpu.HasConfigIssues()) flags |= 1;
  if (m_memory.HasConfigIssues()) flags |= 2;
  if (m_nic.HasConfigIssues()) flags |= 4;
  if (m_storage.HasConfigIssues()) flags |= 8;
  if (m_pci.HasConfigIssues()) flags |= 16;
  m_uConfigIssueFlags = flags;
  return flags;
}

bool ManagedServer::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  static const char* const kTexts[] = {
      "<!=DVST_Processor_Issue=RUXMSG>Issues identified in Processor configuration.<!/DVST_Processor_Issue>",
      "<!=DVST_Memory_Issue=RUXMSG>Issues identified in Memory configuration.<!/DVST_Memory_Issue>",
      "<!=DVST_Network_Issue=RUXMSG>Issues identified in Network configuration.<!/DVST_Network_Issue>",
      "<!=DVST_Storage_Issue=RUXMSG>Issues identified in Storage configuration.<!/DVST_Storage_Issue>",
      "<!=DVST_HostBus_Issue=RUXMSG>Issues identified in Host Bus configuration.<!/DVST_HostBus_Issue>"};
  size_t before = lines.size();
  // Flags of 10 add the second and fourth texts; bits above the fifth are ignored. Lines already
  // in the list are kept, and the result tells only whether this call added some.
  for (int bit = 0; bit < 5; ++bit)
    if (flags & (1u << bit)) lines.push_back(kTexts[bit]);
  return lines.size() > before;
}

bool ManagedServer::WriteStaticAnalysis(TextLines& lines) {
  lines.push_back("<!=DVST_Server_Name=RUXMSG>Server Name: <b><!/DVST_Server_Name>" + m_sServerName + "</b>");
  lines.push_back("<!=DVST_Server_Ip=RUXMSG>Server IP: <b><!/DVST_Server_Ip>" + m_sServerIp + "</b>");
  lines.push_back("<!=DVST_Serial_Number=RUXMSG>Serial Number: <b><!/DVST_Serial_Number>" + m_sSerial + "</b>");
  lines.push_back("<br>");
  m_cpu.WriteStaticAnalysis(lines);
  m_memory.WriteStaticAnalysis(lines);
  m_nic.WriteStaticAnalysis(lines);
  m_storage.WriteStaticAnalysis(lines);
  m_pci.WriteStaticAnalysis(lines);
  return true;
}

bool ManagedServer::UpdateMonitoredServersMode() {
  DeviceKnowledge known = m_statusTracker.QueryDeviceKnown();
  if (known == DeviceKnowledge::Known) {
    SubsystemStatusList statuses;
    // The server's own entry goes first, followed by its children in the order LoadConfig attached
    // them.
    statuses.push_back({"Server", GetPreviousPerformance(), GetPerformance(), GetMessageId()});
    for (int i = 0; i < GetChildCount(); ++i) {
      GenericObject* child = GetChild(i);
      statuses.push_back({child->GetTypeName(), child->GetPreviousPerformance(),
                          child->GetPerformance(), child->GetMessageId()});
    }
    // The answer that decided monitoring is the one the publication goes by.
    m_statusTracker.Update(statuses, known);
  } else if (known == DeviceKnowledge::Unknown) {
    // The keep flag is what ends monitoring, and a run time of 0 lies in the past, so the server
    // need not wait out its interval. Both are atomic because they are read without the server's
    // lock.
    m_bKeepMonitoring = false;
    m_tNextRunTime = 0;
    LogDetail(m_sServerName, "Device does not exist in KOR - setting is monitored flag to false");
    // Monitoring stops even if this fails; the failure is only logged.
    if (!m_statusTracker.MarkNotMonitored())
      LogDetail(m_sServerName, "UpdateMonitoredServersMode() returned false");
  }
  // A failed query proves nothing: the user's selection stays and the next sample asks again.
  return true;
}

void ManagedServer::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=DVST_Server_model=RUXMSG>*Server Model<!/DVST_Server_model>");
  std::string model = m_sProductName;
  // Bay 0 means no enclosure was found, and the model stands alone. Bay 3 adds the slot number 3
  // and the enclosure's name.
  if (m_iEnclosureBay > 0)
    model += "<!=DVST_In_Slot=RUXMSG> in Slot <!/DVST_In_Slot>" + IntToText(m_iEnclosureBay) +
             "<!=DVST_Of=RUXMSG> of <!/DVST_OF>" + m_sEnclosureName +
             "<!=DVST_Period=RUXMSG>.<!/DVST_Period>";
  lines.push_back(model);
  lines.push_back("<!=DVST_Serial_Number=RUXMSG>Serial Number: <b><!/DVST_Serial_Number>" + m_sSerial);
  int p = m_cpu.GetProcessorCount();
  lines.push_back(IntToText(p) + "<!=DVST_Sp_Phy_Pro=RUXMSG>&nbsp;Physical Processor(s)<!/DVST_Sp_Phy_Pro>");
  m_memory.WriteInventorySummary(lines);
  m_nic.WriteInventorySummary(lines);
  m_storage.WriteInventorySummary(lines);
  m_pci.WriteInventorySummary(lines);
  lines.push_back("&nbsp");
  lines.push_back("<!=DVST_Operating_system=RUXMSG>*Operating System<!/DVST_Operating_system>");
  lines.push_back(m_sOsName + ", " + m_sOsVersion);
  lines.push_back(m_sOsDescription);
  lines.push_back("<!=DVST_Management_Agents=RUXMSG>Management Agents <!/DVST_Management_Agents>" +
                  m_agentInfo.GetAgentVersionText());
  // Without utilization nodes the number of physical processors is used instead.
  int n = m_cpu.GetUtilizationNodeCount();
  if (n < 1) n = p;
  std::string using_ = "<!=DVST_Using_Sp=RUXMSG>Using&nbsp;<!/DVST_Using_Sp>";
  if (n == 1) using_ += "<!=DVST_1_Pro=RUXMSG>1 processor<!/DVST_1_Pro>";
  else using_ += IntToText(n) + "<!=DVST_Pros=RUXMSG>&nbsp;processors<!/DVST_Pros>";
  using_ += "<!=DVST_Space=RUXMSG> <!/DVST_Space>";
  lines.push_back(using_);
  int mb = m_memory.GetOsMemory();
  // A size of 0 or 1 is not treated as a real memory size, and the line is left out.
  if (mb > 1)
    lines.push_back("<!=DVST_Address_Sp=RUXMSG>Addressing&nbsp<!/DVST_Address_Sp>" + IntToText(mb) +
                    "<!=DVST_Sp_MB_Of_Mem=RUXMSG>&nbsp;MBytes of Memory<!/DVST_Sp_MB_Of_Mem>");
  int d = m_storage.GetOsPhysicalDiskCount();
  // A system that is neither Windows nor Linux gets no disk line. A count of 0 takes the plural
  // text.
  if (IsWindows()) {
    if (d == 1) lines.push_back("<!=DVST_1_Win_Phy_Disk=RUXMSG>1 Windows Physical Disk<!/DVST_1_Win_Phy_Disk>");
    else lines.push_back(IntToText(d) + "<!=DVST_Win_Phy_Disk=RUXMSG> Windows Physical Disks<!/DVST_Win_Phy_Disk>");
  } else if (IsLinux()) {
    if (d == 1) lines.push_back("<!=DVST_1_Lin_Phy_Disk=RUXMSG>1 Linux Physical Disk<!/DVST_1_Lin_Phy_Disk>");
    else lines.push_back(IntToText(d) + "<!=DVST_Lin_Phy_Disk=RUXMSG> Linux Physical Disks<!/DVST_Lin_Phy_Disk>");
  }
}

