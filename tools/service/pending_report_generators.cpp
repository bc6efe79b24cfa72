// The report generators' stand-ins, in use until the report files and the query reports are
// built into the service, and the one installed generator of each kind.
#include <atomic>

#include "tools/service/query_report_generator.h"
#include "tools/service/report_file_generator.h"

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class PendingReportFiles : public ReportFileGenerator {
 public:
  // fileName goes in plain and comes back with quotes as part of its text, report.csv as
  // 'report.csv', so passing the same string in again would quote it twice. The returned text
  // carries its own quotes too.
  std::string WriteCsvReport(const std::vector<int32_t>&, const std::string&, const std::string&,
                             std::string& fileName) override {
    fileName = Quoted(fileName);
    return "'error1'";
  }
  std::string WriteSummaryReport(const std::vector<int32_t>&, const std::string&, const std::string&,
                                 std::string& fileName) override {
    fileName = Quoted(fileName);
    return "'error1'";
  }
  // Here path is output only; whatever the caller had in it is overwritten.
  std::string WriteLatestStaticAnalysisReport(const std::vector<int32_t>&, std::string& path) override {
    path = Quoted("StaticAnalysisReport.frm");
    return "'error1'";
  }
  std::string WriteStaticAnalysisReportForRange(const std::vector<int32_t>&, const std::string&, const std::string&,
                                                std::string& path) override {
    path = Quoted("StaticAnalysisReport.frm");
    return "'error1'";
  }
  int32_t ListStaticAnalysisServers(int32_t, int32_t, int32_t, std::vector<StaticAnalysisServerRow>&) override {
    return 0;
  }
};

class PendingQueryReports : public QueryReportGenerator {
 public:
  // Reports completion at once and leaves the caller's list of strings untouched.
  std::string WriteQueryReport(const std::string&, std::vector<std::string>&, const std::vector<int32_t>&,
                               const std::string&, const std::string&) override {
    return "'COMPLETEDQRY'";
  }
};

PendingReportFiles g_pendingReportFiles;
PendingQueryReports g_pendingQueryReports;
std::atomic<ReportFileGenerator*> g_reportFiles{&g_pendingReportFiles};
std::atomic<QueryReportGenerator*> g_queryReports{&g_pendingQueryReports};

}  // namespace

// The reference stays with the generator installed at the moment of the call; a later Set does not
// redirect it.
ReportFileGenerator& GetReportFileGenerator() { return *g_reportFiles.load(); }

// Only the pointer is stored and nothing here deletes it, so an installed generator must outlive
// every use of the references handed out.
void SetReportFileGenerator(ReportFileGenerator* generator) {
  g_reportFiles = generator != nullptr ? generator : &g_pendingReportFiles;
}

QueryReportGenerator& GetQueryReportGenerator() { return *g_queryReports.load(); }

void SetQueryReportGenerator(QueryReportGenerator* generator) {
  g_queryReports = generator != nullptr ? generator : &g_pendingQueryReports;
}
