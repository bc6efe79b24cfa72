// The summary report's hardware blocks (processors, memory, network adapters, array
// controllers, SCSI adapters, IDE controllers, fibre channel and host buses): each loader reads its family's configuration rows of one period on one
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

// The SCSI family's lists, filled by LoadSummaryScsi.
struct SummaryScsiLists {
  std::vector<SummaryScsiAdapterRow> adapters;
  std::vector<SummaryScsiBusRow> buses;
  std::vector<SummaryScsiDriveRow> drives;
};

// The IDE family's lists, filled by LoadSummaryIde; node names as LookupNodeName gave them.
struct SummaryIdeLists {
  std::vector<SummaryIdeControllerRow> controllers;
  std::vector<SummaryIdeChannelRow> channels;
  std::vector<SummaryAtaDiskRow> disks;
  std::vector<SummaryAtaArrayRow> ataArrays;
};

// The fibre-channel family's lists (host bus adapters, enclosures in Name order and their
// logical drives), filled by LoadSummaryFibreChannel.
struct SummaryFibreChannelLists {
  std::vector<SummaryFcHbaRow> adapters;
  std::vector<SummaryFcEnclosureRow> enclosures;
  std::vector<SummaryFcLogicalDriveRow> logicalDrives;
};

// The host buses and their PCI devices, filled by LoadSummaryHostBuses.
struct SummaryHostBusLists {
  std::vector<SummaryHostBusRow> buses;
  std::vector<SummaryPciDeviceRow> devices;
};

// Each answers "COMPLETED", or "'error2'" when its connection cannot be opened, a statement
// fails or one of its share rows fails (the lists then hold what was read).
std::string LoadSummaryProcessors(const SummaryConfigFilter& cfg, std::vector<SummaryProcessorRow>& processors);
std::string LoadSummaryMemory(const SummaryConfigFilter& cfg, std::vector<SummaryMemoryRow>& memory);
std::string LoadSummaryNetwork(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period, ReportLines& lines,
                               std::vector<SummaryNicRow>& nics, std::vector<SummaryNicPortRow>& ports);
std::string LoadSummaryArrays(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period, ReportLines& lines,
                              SummaryArrayLists& arrays);
// Share rows: every adapter, then every bus.
std::string LoadSummaryScsi(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period, ReportLines& lines,
                            SummaryScsiLists& scsi);
// Share rows per controller only. A node name that could not be looked up for want of the
// database also answers "'error2'"; a missing Node_Cfg row is shown as its error text.
std::string LoadSummaryIde(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period, ReportLines& lines,
                           SummaryIdeLists& ide);
// Share rows: every host bus adapter, then every enclosure.
std::string LoadSummaryFibreChannel(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period,
                                    ReportLines& lines, SummaryFibreChannelLists& fibre);
// Share rows per host bus, with or without devices.
std::string LoadSummaryHostBuses(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period,
                                 ReportLines& lines, SummaryHostBusLists& hostBuses);

std::string WriteNetworkBlock(const std::vector<SummaryNicRow>& nics, const std::vector<SummaryNicPortRow>& ports);
std::string WriteArrayBlock(const SummaryArrayLists& arrays);
// These four have no heading of their own but the host buses' (only when there is a bus);
// empty lists give the empty text.
std::string WriteScsiBlock(const SummaryScsiLists& scsi);
std::string WriteIdeBlock(const SummaryIdeLists& ide);
std::string WriteFibreChannelBlock(const SummaryFibreChannelLists& fibre);
std::string WriteHostBusBlock(const SummaryHostBusLists& hostBuses);

// The label of a component's share row: the row and its first cell up to the state cells.
std::string ShareRowLabel(const std::string& indent, const std::string& text);
