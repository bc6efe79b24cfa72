/*
 * Loads a server's memory sockets and resiliency settings over SNMP, follows its paging activity,
 * and turns both into report text, SQL inserts and a status. LoadConfig fills the module list and
 * registers the metrics that suit the operating system. The reload flag stays set until that
 * succeeds, and sampling, static analysis and performance analysis give up while it is set. After
 * a collection, SampleMetrics derives the hard fault percentage from the current values, and
 * AnalyzePerformance judges the averages once there are enough samples.
 */
#include "engine/components/memory_subsystem.h"

#include "engine/framework/agent_version_info.h"
#include "engine/framework/performance_status.h"
#include "foundation/cwolk_exception.h"
#include "foundation/snmp_session.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/sql_dialect.h"
#include "foundation/text_helpers.h"
#include "foundation/sql_literal.h"

namespace {

const char* const kOnlineSpareText = "<!=MSST_Online_Spare=RUXMSG>Online Spare<!/MSST_Online_Spare>";
const char* const kAdvancedEccText = "<!=MSST_Advanced_ECC=RUXMSG>Advanced ECC<!/MSST_Advanced_ECC>";
const char* const kSingleBoardText = "<!=MSST_Single_Board_Mirror=RUXMSG>Single Board Mirrored<!/MSST_Single_Board_Mirror>";

}  // namespace

MemorySubsystem::MemorySubsystem()
    : Subsystem("Memory"),
      m_availableMBytes("<!=MSST_Available_MBytes=RUXMSG>Available MBytes<!/MSST_Available_MBytes>"),
      m_pageReads("<!=MSST_Page_Reads_Sec=RUXMSG>Page Reads/Sec<!/MSST_Page_Reads_Sec>"),
      m_pagesInput("<!=MSST_Pages_Input_Sec=RUXMSG>Pages Input/Sec<!/MSST_Pages_Input_Sec>"),
      m_pageFaults("<!=MSST_Page_Faults_Sec=RUXMSG>Page Faults/Sec<!/MSST_Page_Faults_Sec>"),
      m_hardPageFaults("<!=MSST_Hard_Page_Faults=RUXMSG>%Hard Page Faults<!/MSST_Hard_Page_Faults>") {}

MemorySubsystem::~MemorySubsystem() { ClearConfig(); }

std::string MemorySubsystem::GetNodeName() { return "<!=MSST_Memory=RUXMSG>Memory<!/MSST_Memory>"; }

bool MemorySubsystem::WriteConfigTree(FILE* file) {
  // The node takes its place below "Server" even when there is no file, so a call with null still
  // has this effect although it returns false.
  PlaceInTree("Server", "MEM", 1);
  if (file == nullptr) return false;
  WriteConfigTreeLine(file);
  return true;
}

// Memory raises no issue flags, which is why WriteConfigIssues has nothing to write and just
// reports success.
uint32_t MemorySubsystem::GetConfigIssueFlags() { return 0; }

void MemorySubsystem::Reset() { ClearConfig(); }

// Shared by Reset and the destructor. It drops the modules and the metric history together and
// sets the reload flag, so the next LoadConfig reads everything again instead of returning early.
void MemorySubsystem::ClearConfig() {
  HardwareComponent::Reset();
  m_availableMBytes.Reset();
  m_pageReads.Reset();
  m_pagesInput.Reset();
  m_pageFaults.Reset();
  m_hardPageFaults.Reset();
  m_extraPageFaults.Reset();
  m_modules.clear();
  ClearChildren();
  SetReloadNeeded(true);
}

void MemorySubsystem::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=MSST_System_Memory=RUXMSG>*System Memory<!/MSST_System_Memory>");
  if (SupportsResilientMemory()) {
    lines.push_back(DescribeSupportedModes());
    if (IsResilientMemoryConfigured())
      lines.push_back(GetResilientModeText() + "<!=MSST_Memory_Configure=RUXMSG>&nbsp;Memory configured.<!/MSST_Memory_Configure>");
    else
      lines.push_back("<!=MSST_Memory_Not_Configure=RUXMSG>Memory Resiliency not configured.<!/MSST_Memory_Not_Configure>");
  }
  // A reading of 0 or 1 is not shown as an amount of memory; the line is left out.
  if (m_iOsMemory > 1)
    lines.push_back(IntToText(m_iOsMemory) +
                    "<!=MSST_Memory_Address=RUXMSG>&nbsp;MBytes of Memory can be addressed by the Operating System.<!/MSST_Memory_Address>");
  lines.push_back(IntToText(m_iPhysicalMemory) +
                  "<!=MSST_Physical_Memory1=RUXMSG>&nbsp;MBytes Physical Memory (<!/MSST_Physical_Memory1>" +
                  IntToText(CountPopulatedModules()) +
                  "<!=MSST_Memory_Modules_In=RUXMSG>&nbsp;memory module(s) in&nbsp;<!/MSST_Memory_Modules_In>" +
                  IntToText(GetModuleCount()) + "<!=MSST_Sockets=RUXMSG>&nbsp;sockets)<!/MSST_Sockets>");
  const MemoryModule* previous = nullptr;
  for (const auto& module : m_modules) {
    // A heading starts wherever the board differs from that of the module before, so the modules
    // of a board must be adjacent in the list. Sockets 1.1, 1.2 and 2.1 give two headings; the
    // order 1.1, 2.1, 1.2 would give three.
    if (previous == nullptr || previous->GetBoard() != module->GetBoard()) {
      lines.push_back("<br>");
      lines.push_back("<!=MSST_Memory_Board_in_Slot=RUXMSG>*Memory Board in Slot&nbsp;<!/MSST_Memory_Board_in_Slot>" +
                      std::to_string(module->GetBoard()));
    }
    std::string line = "<!=MSST_Socket=RUXMSG>Socket <!/MSST_Socket>" + std::to_string(module->GetModuleId()) + ": ";
    if (module->GetSize() != 0)
      line += std::to_string(module->GetSize()) + "<!=MSST_MB=RUXMSG> MByte <!/MSST_MB>" + module->GetTypeText();
    else
      line += "<!=MSST_Empty=RUXMSG>(empty)<!/MSST_Empty>";
    lines.push_back(line);
    previous = module.get();
  }
}

bool MemorySubsystem::WriteStaticAnalysis(TextLines& lines) {
  lines.push_back("<!=MSST_ASTERIK_Memory=RUXMSG>*Memory<!/MSST_ASTERIK_Memory>");
  // Without a completed load the counts below would describe an empty list, so the section ends
  // with a message and false.
  if (IsReloadNeeded()) {
    lines.push_back("<!=MSST_Memory_Not_Collect=RUXMSG>Memory information could not be collected from the Lumerak Management agent.<!/MSST_Memory_Not_Collect>");
    return false;
  }
  lines.push_back("<b>" + IntToText(CountPopulatedModules()) +
                  "<!=MSST_Memory_Modules=RUXMSG> memory module(s)</b> in <!/MSST_Memory_Modules>" +
                  IntToText(GetModuleCount()) + "<!=MSST_Memory_Sockets=RUXMSG> memory sockets.<!/MSST_Memory_Sockets>");
  lines.push_back("<!=MSST_No_Memory_Configuration=RUXMSG>No memory configuration issues identified.<!/MSST_No_Memory_Configuration>");
  lines.push_back("<br>");
  return true;
}

bool MemorySubsystem::WriteConfigIssues(TextLines&, uint32_t) { return true; }

void MemorySubsystem::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  m_availableMBytes.SetAnalysisSamples(count);
  m_pageReads.SetAnalysisSamples(count);
  m_pagesInput.SetAnalysisSamples(count);
  m_pageFaults.SetAnalysisSamples(count);
  m_hardPageFaults.SetAnalysisSamples(count);
}

bool MemorySubsystem::SampleMetrics() {
  if (IsReloadNeeded()) return false;
  const bool bLinux = IsLinux();
  if (IsWindows() || bLinux) {
    const double input = m_pagesInput.GetCurrent();
    const double faults = m_pageFaults.GetCurrent();
    // Share of page faults that needed pages read in: input 30 and faults 120 give 25. With no
    // faults the sample is 0, which avoids a division by zero.
    m_hardPageFaults.AddSample(faults > 0 ? input / faults * 100 : 0);
    if (bLinux) {
      // The Linux agent counts swap-ins and major faults apart; merge them into the
      // values that the Windows agent gives.
      const double reads = m_pageReads.GetCurrent();
      const double extra = m_extraPageFaults.GetCurrent();
      // With input 30, reads 10, faults 120 and extra 5, page reads become 40 and page faults 125.
      // The percentage above was already taken from the unmerged 120.
      m_pageReads.SetCurrentSample(input + reads);
      m_pageFaults.SetCurrentSample(extra + faults);
    }
  }
  return true;
}

bool MemorySubsystem::AnalyzePerformance() {
  if (IsReloadNeeded()) {
    SetStatus(StatusUnknown, kMessageNoData);
    return false;
  }
  // Too few samples also give an unknown status, but the result is true, unlike the missing
  // configuration above.
  if (!HasEnoughSamples()) {
    SetStatus(StatusUnknown, 2000);
    return true;
  }
  const double a = m_availableMBytes.GetAverage();
  const double b = m_pageReads.GetAverage();
  const double c = m_hardPageFaults.GetAverage();
  // Page reads decide first, then the hard fault percentage, then available memory. Averages of 6
  // reads and 18 percent give Minor with 2020. At 6 reads and 25 percent, 10 MB available gives
  // Major with 2030, but 20 MB gives only Minor with 2021. Up to 5 reads the other two averages do
  // not matter.
  if (b <= 5) {
    SetStatus(StatusNormal, 2010);
  } else if (b <= 7) {
    if (c <= 15) SetStatus(StatusNormal, 2011);
    else if (c <= 20) SetStatus(StatusMinor, 2020);
    else if (a >= 20) SetStatus(StatusMinor, 2021);
    else SetStatusWithAction(StatusMajor, 2030, 2030);
  } else if (c <= 20) {
    if (a >= 20) SetStatus(StatusMinor, 2022);
    else SetStatusWithAction(StatusMajor, 2031, 2031);
  } else {
    if (a >= 20) SetStatus(StatusMinor, 2023);
    else SetStatusWithAction(StatusMajor, 2032, 2031);
  }
  return true;
}

// Adds one insert per socket, with MBytes 0 for an empty one, and only appends to the list without
// running anything. With no modules it adds nothing and still returns true.
bool MemorySubsystem::WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                                  StatementList& statements) {
  for (const auto& module : m_modules) {
    statements.push_back(
        "INSERT INTO Memory_Module_Cfg (TAV_Device_Key, Cfg_Time, Board, Module_Id, MBytes, Type) VALUES (" +
        SqlText(deviceKey) + ", " + TimestampLiteralPrefix(cfgTime) + "', " +
        std::to_string(module->GetBoard()) + ", " + std::to_string(module->GetModuleId()) + ", " +
        std::to_string(module->GetSize()) + ", " + std::to_string(module->GetTypeCode()) + ")");
  }
  return true;
}

bool MemorySubsystem::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  // False here means the configuration is already loaded, but a failed load returns false too.
  // IsReloadNeeded tells them apart: it is still true after a failure.
  if (!IsReloadNeeded()) return false;
  // Clears the old modules before the walk appends new ones; otherwise a reload would list each
  // socket twice.
  Reset();
  try {
    m_iOsMemory = session.GetInteger(kOsMemoryOid);
    m_iResilientMode = session.GetInteger(kResilientModeOid);
    m_iCapabilityFlags = session.GetInteger(kCapabilityFlagsOid);
    m_iPhysicalMemory = 0;
    SnmpTableWalk walk(session, kModuleBoardColumn);
    SnmpValue reply;
    while (walk.Next(reply)) {
      SnmpOid name = reply.GetNameOid();
      const uint32_t n = name.GetLength();
      // The last two components of the returned OID are board and module. For board 2, module 5
      // the suffix is "2.5", which picks the same row in the size and type columns.
      const std::string suffix = std::to_string(name.GetComponent(n - 2)) + "." + std::to_string(name.GetComponent(n - 1));
      auto module = std::make_unique<MemoryModule>();
      module->SetBoard(static_cast<uint16_t>(name.GetComponent(n - 2)));
      module->SetModuleId(static_cast<uint16_t>(name.GetComponent(n - 1)));
      // KB as an unsigned 32-bit reading.
      module->SetSize(static_cast<uint32_t>(session.GetInteger(kModuleSizeColumn + suffix)) / 1024);
      module->SetModuleType(session.GetInteger(kModuleTypeColumn + suffix));
      // Adds whole megabytes after the division: two modules of 8388608 KB count 8192 each and
      // make 16384. Empty sockets add 0.
      m_iPhysicalMemory += static_cast<int32_t>(module->GetSize());
      m_modules.push_back(std::move(module));
    }
  } catch (const CWOLKException&) {
    // A failure part way through drops the modules read so far and leaves the reload flag set, so
    // a later call starts afresh.
    Reset();
    return false;
  }
  InitializeMetrics();
  SetReloadNeeded(false);
  return true;
}

bool MemorySubsystem::InValidateConfig(SnmpSession&) { return false; }

bool MemorySubsystem::InitializeMetrics() {
  // Empties the registration first, so that repeated loads do not register a metric twice. The
  // hard fault percentage is in neither list below because SampleMetrics computes it rather than
  // reading it from an agent.
  ClearSampledMetrics();
  if (IsWindows()) {
    AddSampledMetric(&m_availableMBytes, kWindowsAvailableOid, 1024);
    AddSampledMetric(&m_pageReads, kWindowsPageReadsOid, 1000);
    AddSampledMetric(&m_pagesInput, kWindowsPagesInputOid, 1);
    AddSampledMetric(&m_pageFaults, kWindowsPageFaultsOid, 1);
  }
  if (IsLinux()) {
    AddSampledMetric(&m_availableMBytes, kLinuxAvailableOid, 1024);
    AddSampledMetric(&m_pageReads, kLinuxPageReadsOid, 1000);
    AddSampledMetric(&m_pagesInput, kLinuxPagesInputOid, 1);
    AddSampledMetric(&m_pageFaults, kLinuxPageFaultsOid, 1);
    AddSampledMetric(&m_extraPageFaults, kLinuxExtraPageFaultsOid, 1);
  }
  ClearDisplayMetrics();
  // Available MBytes and Pages Input/Sec keep whatever scale their peak asks for; the
  // other three are never scaled up.
  AppendDisplayMetric(&m_availableMBytes);
  AddDisplayMetric(&m_pageReads, 1.0);
  AppendDisplayMetric(&m_pagesInput);
  AddDisplayMetric(&m_pageFaults, 1.0);
  AddDisplayMetric(&m_hardPageFaults, 1.0);
  return true;
}

bool MemorySubsystem::CollectMetrics(SnmpSession& session) {
  // Cleared first so that the outcome of the previous cycle cannot be taken for this one.
  m_bCollectedAll = m_bCollectedPartially = m_bCollectedNone = false;
  Subsystem::CollectMetrics(session);
  if (m_bCollectedAll) {
    CountSample();
    return true;
  }
  // Only a partial collection returns false. A collection that got nothing returns true, so a
  // caller must look at the flags to tell it from a complete one, and only the complete one counts
  // as a sample.
  if (m_bCollectedPartially) return false;
  m_bCollectedNone = true;
  return true;
}

void MemorySubsystem::KeepLastGoodValues() {
  // Remembers each current value for UseLastGoodValues and also adds it to the series behind the
  // averages. The hard fault percentage is left out because SampleMetrics adds that sample itself.
  for (SnmpMetric* m : {&m_availableMBytes, &m_pageReads, &m_pagesInput, &m_pageFaults}) {
    m->KeepLastGoodValue();
    m->AddSample(m->GetCurrent());
  }
}

// Adds the remembered values again in place of fresh ones, so the four series still gain a sample
// when a collection is incomplete.
void MemorySubsystem::UseLastGoodValues() {
  for (SnmpMetric* m : {&m_availableMBytes, &m_pageReads, &m_pagesInput, &m_pageFaults})
    m->AddSample(m->GetLastGoodValue());
}

void MemorySubsystem::WriteInventorySummary(TextLines& lines) {
  std::string line = IntToText(m_iPhysicalMemory) +
                     "<!=MSST_Physical_Memory2=RUXMSG>&nbsp;MBytes Physical Memory<!/MSST_Physical_Memory2>";
  if (IsResilientMemoryConfigured())
    line += "<!=MSST_With=RUXMSG>&nbsp;with&nbsp;<!/MSST_With>" + GetResilientModeText() +
            "<!=MSST_Memory_Resiliency=RUXMSG>&nbsp;Memory Resiliency<!/MSST_Memory_Resiliency>";
  lines.push_back(line);
}

int MemorySubsystem::CountPopulatedModules() const {
  int count = 0;
  for (const auto& module : m_modules)
    if (module->GetSize() != 0) ++count;
  return count;
}

bool MemorySubsystem::SupportsResilientMemory() const {
  return (m_iCapabilityFlags & kResilientCapabilities) != 0;
}

bool MemorySubsystem::IsResilientMemoryConfigured() const {
  // The mode code counts only if the server reports a resilient capability; mode 3 without one is
  // still not configured.
  if (!SupportsResilientMemory()) return false;
  switch (m_iResilientMode) {
    // These are the codes that GetResilientModeText has a name for, so a new mode must be added in
    // both places.
    case 3: case 5: case 6: case 7: case 8: return true;
    default: return false;
  }
}

std::string MemorySubsystem::DescribeSupportedModes() const {
  if (!SupportsResilientMemory())
    return "<!=MSST_No_Resilient_Memory=RUXMSG>This system does not support Resilient Memory.<!/MSST_No_Resilient_Memory>";
  struct Capability {
    int32_t bit;
    const char* text;
  };
  // The order here is the order in the sentence, whatever the order of the bits.
  static const Capability kOrder[] = {
      {kHotPluggableParity, "<!=MSST_Hot_Plug_Parity=RUXMSG>Hot Pluggable Parity<!/MSST_Hot_Plug_Parity>"},
      {kHotPluggableMirrored, "<!=MSST_Hot_Plug_Mirror=RUXMSG>Hot Pluggable Mirrored<!/MSST_Hot_Plug_Mirror>"},
      {kSingleBoardMirrored, kSingleBoardText},
      {kOnlineSpare, kOnlineSpareText},
      {kAdvancedEcc, kAdvancedEccText},
  };
  std::string text = "<!=MSST_This_Server_Supports=RUXMSG>This server supports <!/MSST_This_Server_Supports>";
  bool bFirst = true;
  const size_t count = sizeof kOrder / sizeof kOrder[0];
  for (size_t i = 0; i < count; ++i) {
    if ((m_iCapabilityFlags & kOrder[i].bit) == 0) continue;
    bool bLast = true;
    // Looks ahead for another supported mode, since the separator before the last one differs.
    // Online spare and advanced ECC alone read "Online Spare, and Advanced ECC"; with hot
    // pluggable parity as well, a plain comma follows the parity text.
    for (size_t j = i + 1; j < count; ++j)
      if (m_iCapabilityFlags & kOrder[j].bit) bLast = false;
    text += ListSeparator(bFirst, bLast) + kOrder[i].text;
    bFirst = false;
  }
  return text + "<!=MSST_Resilient_Memory=RUXMSG> Resilient Memory.<!/MSST_Resilient_Memory>";
}

std::string MemorySubsystem::GetResilientModeText() const {
  switch (m_iResilientMode) {
    case 3: return kOnlineSpareText;
    case 5: return kAdvancedEccText;
    case 6: return kSingleBoardText;
    case 7: return "<!=MSST_Double_Board_Mirror=RUXMSG>Dual Board Mirrored<!/MSST_Double_Board_Mirror>";
    case 8: return "<!=MSST_Parity_XOR=RUXMSG>Parity (XOR)<!/MSST_Parity_XOR>";
    default: return "<!=MSST_not_resilient=RUXMSG>not resilient<!/MSST_not_resilient>";
  }
}

std::string MemorySubsystem::ListSeparator(bool bFirst, bool bLast) {
  if (bFirst) return "";
  return bLast ? "<!=MSST_And=RUXMSG>, and <!/MSST_And>" : "<!=MSST_Comma=RUXMSG>, <!/MSST_Comma>";
}

const MemoryModule* MemorySubsystem::GetModule(int index) const {
  // An index outside the list gives null, so callers must check the result. The module stays owned
  // by the list, and the pointer is dead after a Reset or a reload.
  if (index < 0 || index >= GetModuleCount()) return nullptr;
  return m_modules[index].get();
}
