// The summary report's blocks for processors, memory, network adapters and array
// controllers: each loader reads its family's configuration rows of one period on one
// connection into row lists and, where the family has metrics, appends a share row per
// component below its subsystem's row; each writer turns the lists into the family's lines of
// the hardware list. Agent texts are escaped for the page. Run on the thread writing the
// summary report.
#pragma once

#include <string>
#include <vector>

#include "tools/reports/summary_page_helpers.h"
#include "tools/reports/summary_rows.h"

// The array-controller family's lists, filled by LoadSummaryArrays.
struct SummaryArrayLists {
  std::vector<SummaryArrayControllerRow> controllers;
  std::vector<SummaryDriveArrayRow> driveArrays;
  std::vector<SummaryArrayLogicalDriveRow> logicalDrives;
  std::vector<SummaryArrayScsiBusRow> buses;
  std::vector<SummaryArrayPhysicalDriveRow> physicalDrives;
};

// Each answers "COMPLETED", or "'error2'" when its connection cannot be opened, a statement
// fails or one of its share rows fails (the lists then hold what was read).
std::string LoadSummaryProcessors(const SummaryConfigFilter& cfg, std::vector<SummaryProcessorRow>& processors);
std::string LoadSummaryMemory(const SummaryConfigFilter& cfg, std::vector<SummaryMemoryRow>& memory);
std::string LoadSummaryNetwork(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period, ReportLines& lines,
                               std::vector<SummaryNicRow>& nics, std::vector<SummaryNicPortRow>& ports);
std::string LoadSummaryArrays(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period, ReportLines& lines,
                              SummaryArrayLists& arrays);

std::string WriteNetworkBlock(const std::vector<SummaryNicRow>& nics, const std::vector<SummaryNicPortRow>& ports);
std::string WriteArrayBlock(const SummaryArrayLists& arrays);

// The label of a component's share row: the row and its first cell up to the state cells.
std::string ShareRowLabel(const std::string& indent, const std::string& text);
