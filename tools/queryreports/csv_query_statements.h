// The statements a server period of the CSV query report lists for its component families,
// one per configuration or metrics table of the CSV extraction, in its order: the server's
// own metrics, array controllers, fibre channel, SCSI, IDE, ATA arrays, PCI buses and
// network adapters. Configuration statements take the configuration-range condition C,
// metrics statements the sample-range condition S; each statement is followed by a blank
// line. Nothing here runs a statement; the database type is read for the sample-time
// column only. Each writer answers "COMPLETED". Request threads.
#pragma once

#include <string>
#include <vector>

#include "tools/queryreports/query_statement.h"

// One listed statement: its kind ("CFG" or "METRICS"), table fragment, columns ("@ST"
// standing for the sample-time column) and order fragment; the condition of its kind
// stands between the table and the order fragment.
struct ListedStatement {
  const char* kind;
  const char* table;
  std::vector<const char*> columns;
  const char* order;
};
// How a statement reaches the list: AppendServerQueryStatement or AppendStorageQueryStatement.
using QueryStatementAppender = std::string (*)(const std::vector<std::string>& columns, const QueryStatement& clause,
                                               std::vector<std::string>& lines, const std::string& kind);
// Lists the statements in order; the first answer other than "COMPLETED" ends the list.
std::string ListStatements(const std::vector<ListedStatement>& statements, const QueryStatement& C,
                           const QueryStatement& S, std::vector<std::string>& lines, QueryStatementAppender append);

std::string WriteCsvQueryServerMetrics(const QueryStatement& S, std::vector<std::string>& lines);
// The signature shared by the seven family writers below (the server metrics writer takes S
// alone).
std::string WriteCsvQueryArrayControllers(const QueryStatement& C, const QueryStatement& S,
                                          std::vector<std::string>& lines);
std::string WriteCsvQueryFibreChannel(const QueryStatement& C, const QueryStatement& S,
                                      std::vector<std::string>& lines);
std::string WriteCsvQueryScsiAdapters(const QueryStatement& C, const QueryStatement& S,
                                      std::vector<std::string>& lines);
std::string WriteCsvQueryIdeControllers(const QueryStatement& C, const QueryStatement& S,
                                        std::vector<std::string>& lines);
std::string WriteCsvQueryAtaArrays(const QueryStatement& C, const QueryStatement& S, std::vector<std::string>& lines);
std::string WriteCsvQueryPciBuses(const QueryStatement& C, const QueryStatement& S, std::vector<std::string>& lines);
std::string WriteCsvQueryNics(const QueryStatement& C, const QueryStatement& S, std::vector<std::string>& lines);
