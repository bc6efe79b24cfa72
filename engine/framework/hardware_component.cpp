/*
 * Supplies what a monitored hardware component shares with others: access to the server's agent
 * data, configuration-issue flags, the sample count, the metrics shown on pages and the leading
 * part of a metrics row. Many methods are neutral defaults that a component overrides, and the
 * shared ones call those overrides, as ListConfigIssues does with GetConfigIssueFlags and
 * WriteConfigIssues. Samples are counted by CountSample and judged against the analysis setting,
 * and Reset starts that count and the issue flags afresh. Agent data and display metrics are held
 * as plain pointers and are not deleted here.
 */
#include "engine/framework/hardware_component.h"

#include <algorithm>

#include "engine/framework/agent_version_info.h"
#include "foundation/js_escape.h"
#include "foundation/text_helpers.h"

HardwareComponent::HardwareComponent() = default;

HardwareComponent::HardwareComponent(const std::string& typeName) : GenericObject(typeName) {}

bool HardwareComponent::PassAgentInfo(HardwareComponent* other) {
  // Both components then share one object, so a version read later is seen by both. The other
  // component must not be null.
  return other->SetAgentInfo(m_pAgentInfo);
}

bool HardwareComponent::SetAgentInfo(AgentVersionInfo* info) {
  m_pAgentInfo = info;
  return true;
}

// Without agent info both this and IsLinux answer false, as they do for an operating-system type
// that is neither, so one cannot be taken as the opposite of the other.
bool HardwareComponent::IsWindows() { return m_pAgentInfo != nullptr && m_pAgentInfo->IsWindows(); }

bool HardwareComponent::IsLinux() {
  return m_pAgentInfo != nullptr && m_pAgentInfo->GetOsType() == AgentVersionInfo::kOsLinux;
}

void HardwareComponent::SetValid(bool valid) { m_bValid = valid; }

bool HardwareComponent::CheckValid() {
  // The default accepts the component and undoes an earlier SetValid(false); a component with a
  // real test has to override this.
  m_bValid = true;
  return true;
}

bool HardwareComponent::IsValid() { return m_bValid; }

bool HardwareComponent::IsPerformanceUnknown() { return false; }

bool HardwareComponent::HasConfigIssues() {
  // The signed comparison means that a mask with its top bit set reads as negative and counts as
  // no issues.
  return static_cast<int32_t>(GetConfigIssueFlags()) > 0;
}

bool HardwareComponent::ListConfigIssues(TextLines& lines) {
  if (!HasConfigIssues()) return false;
  return WriteConfigIssues(lines, GetConfigIssueFlags());
}

uint32_t HardwareComponent::GetConfigIssueFlags() { return m_uConfigIssueFlags; }

void HardwareComponent::ClearConfigIssueFlags() {
  m_bIssuesWorkedOut = false;
  m_uConfigIssueFlags = 0;
}

// The display metrics and the analysis setting are kept; only findings and the sample count start
// again.
void HardwareComponent::Reset() {
  ClearConfigIssueFlags();
  ResetSampleCount();
}

std::string HardwareComponent::GetLocation() { return "Unknown Location"; }

void HardwareComponent::WriteConfigText(TextLines&) {}

bool HardwareComponent::WriteStaticAnalysis(TextLines& lines) {
  // Unlike ListConfigIssues this calls WriteConfigIssues even when no flag is set, so an override
  // must cope with 0.
  return WriteConfigIssues(lines, GetConfigIssueFlags());
}

bool HardwareComponent::WriteConfigIssues(TextLines&, uint32_t) { return false; }

bool HardwareComponent::ClearDisplayMetrics() {
  m_displayMetrics.clear();
  return true;
}

bool HardwareComponent::IsDisplayable() { return true; }

bool HardwareComponent::WriteStatusDetails(TextLines& lines) {
  int i = 0;
  for (SnmpMetric* m : m_displayMetrics) {
    // The index follows the order of the AddDisplayMetric calls. The name is escaped because it
    // stands inside a quoted script text.
    lines.push_back("Status[" + std::to_string(i++) + "] = new StatusDetails('" +
                    JsEscape(m->GetName()) + "', " + FormatNumber(m->GetCurrent()) + ", " +
                    FormatNumber(m->GetAverage()) + ", " + FormatNumber(m->GetMinimum()) + ", " +
                    FormatNumber(m->GetMaximum()) + ")\n");
  }
  return true;
}

bool HardwareComponent::WriteGraphDetails(TextLines& lines) {
  int i = 0;
  for (SnmpMetric* m : m_displayMetrics) {
    std::string scaleText;
    double scale = m->GetScaleFactor(scaleText);
    // Each metric assigns ArrayValues anew and the next statement reads it, so the two lines must
    // stay together in this order.
    lines.push_back("ArrayValues = '" + m->GetScaledHistoryText(scale) + "' \n");
    lines.push_back("Graph[" + std::to_string(i++) + "] = new GraphDetails('" +
                    JsEscape(m->GetName()) + "', " + FormatNumber(m->GetCurrent()) + ", " +
                    FormatNumber(m->GetAverage()) + ", " + FormatNumber(m->GetMinimum()) + ", " +
                    FormatNumber(m->GetMaximum()) + ", ArrayValues, " + scaleText);
  }
  return true;
}

void HardwareComponent::SetAnalysisSamples(int count) {
  // Values outside the limits are pulled to the nearest one rather than refused, so a setting from
  // the database cannot give an unusable count.
  m_iAnalysisSamples = std::clamp(count, kMinAnalysisSamples, kMaxAnalysisSamples);
}

int HardwareComponent::GetAnalysisSamples() { return m_iAnalysisSamples; }

void HardwareComponent::CountSample() { ++m_iSamplesCollected; }

void HardwareComponent::ResetSampleCount() { m_iSamplesCollected = 0; }

bool HardwareComponent::HasEnoughSamples() { return m_iSamplesCollected >= m_iAnalysisSamples; }

int HardwareComponent::GetAnalyzedSamples() {
  // The count goes on growing after the target is reached. With a setting of 10, 4 samples give 4
  // and HasEnoughSamples is false; 25 samples give 10 and it is true.
  return std::min(m_iSamplesCollected, m_iAnalysisSamples);
}

bool HardwareComponent::SampleMetrics() { return true; }

bool HardwareComponent::AnalyzePerformance() { return false; }

bool HardwareComponent::WriteConfig(const std::string&, const std::string&, StatementList&) {
  return true;
}

bool HardwareComponent::WriteMetrics(const std::string&, const std::string&, const std::string&,
                                     StatementList&) {
  return true;
}

void HardwareComponent::AddDisplayMetric(SnmpMetric* metric, double scaleLimit) {
  // The limit is written into the metric itself, so it also applies wherever else that metric is
  // used. The metric must stay alive until ClearDisplayMetrics, and adding it twice shows it
  // twice.
  metric->SetScaleLimit(scaleLimit);
  m_displayMetrics.push_back(metric);
}

// Must name the columns in exactly the order in which MetricsRowHeaderValues lists the values.
// With one id column both give ten entries: two before it and seven after it.
std::string HardwareComponent::MetricsRowHeaderColumns(const std::vector<std::string>& idColumns) {
  std::string cols = "TAV_Device_Key, Sample_Time";
  for (const auto& c : idColumns) cols += ", " + c;
  return cols + ", Cfg_Time, Node_Seq, Analyzed_Samples, Performance, Subtree_Status, Message, Action";
}

// The texts are joined without quoting, so callers pass finished SQL values, and as many ids as
// there are id columns. Node number and statuses are read as they stand, so AssignNodeSeq and
// RollUpStatus have to run first.
std::string HardwareComponent::MetricsRowHeaderValues(const std::string& deviceKey,
                                                      const std::string& sampleTime,
                                                      const std::vector<std::string>& idValues,
                                                      const std::string& cfgTime) {
  std::string vals = deviceKey + ", " + sampleTime;
  for (const auto& v : idValues) vals += ", " + v;
  return vals + ", " + cfgTime + ", " + std::to_string(GetNodeSeq()) + ", " +
         std::to_string(GetAnalyzedSamples()) + ", " + std::to_string(GetPerformance()) + ", " +
         std::to_string(GetSubtreeStatus()) + ", " + std::to_string(GetMessageId()) + ", " +
         std::to_string(GetActionId());
}
