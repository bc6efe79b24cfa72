// The hardware blocks of the summary query report, one per component family. A block finds
// the period's components with statements of its own connection (run with the device key and
// time bound, and listed, each followed by a blank line), fills its row lists, closes the
// connection and then lists the state counts of each component. C is the period's
// configuration condition, S its sample condition. Each answers "COMPLETED", or "'error2'"
// with nothing listed when no connection opens, and with the listing ending at the statement
// whose records could not all be read. Request threads; the caller owns the rows.
#pragma once

#include <string>
#include <vector>

#include "tools/queryreports/query_statement.h"
#include "tools/reports/summary_rows.h"

std::string WriteSummaryQueryNics(const QueryStatement& C, const QueryStatement& S, std::vector<std::string>& lines,
                                  std::vector<SummaryNicRow>& adapters, std::vector<SummaryNicPortRow>& ports);
std::string WriteSummaryQueryArrayControllers(const QueryStatement& C, const QueryStatement& S,
                                              std::vector<std::string>& lines,
                                              std::vector<SummaryArrayControllerRow>& controllers,
                                              std::vector<SummaryDriveArrayRow>& driveArrays,
                                              std::vector<SummaryArrayLogicalDriveRow>& logicalDrives,
                                              std::vector<SummaryArrayScsiBusRow>& scsiBuses,
                                              std::vector<SummaryArrayPhysicalDriveRow>& physicalDrives);
std::string WriteSummaryQueryScsiAdapters(const QueryStatement& C, const QueryStatement& S,
                                          std::vector<std::string>& lines, std::vector<SummaryScsiAdapterRow>& adapters,
                                          std::vector<SummaryScsiBusRow>& buses,
                                          std::vector<SummaryScsiDriveRow>& drives);
// Lists the node-name statement of every array, channel and disk record as it is read.
std::string WriteSummaryQueryIdeControllers(const QueryStatement& C, const QueryStatement& S,
                                            std::vector<std::string>& lines,
                                            std::vector<SummaryIdeControllerRow>& controllers,
                                            std::vector<SummaryIdeChannelRow>& channels,
                                            std::vector<SummaryAtaDiskRow>& disks,
                                            std::vector<SummaryAtaArrayRow>& ataArrays);
std::string WriteSummaryQueryFibreChannel(const QueryStatement& C, const QueryStatement& S,
                                          std::vector<std::string>& lines, std::vector<SummaryFcHbaRow>& adapters,
                                          std::vector<SummaryFcEnclosureRow>& enclosures,
                                          std::vector<SummaryFcLogicalDriveRow>& logicalDrives);
std::string WriteSummaryQueryHostBuses(const QueryStatement& C, const QueryStatement& S,
                                       std::vector<std::string>& lines, std::vector<SummaryHostBusRow>& hostBuses,
                                       std::vector<SummaryPciDeviceRow>& pciDevices);
std::string WriteSummaryQueryProcessors(std::vector<SummaryProcessorRow>& processors, const QueryStatement& C,
                                        std::vector<std::string>& lines);
std::string WriteSummaryQueryMemory(std::vector<SummaryMemoryRow>& memory, const QueryStatement& C,
                                    std::vector<std::string>& lines);
