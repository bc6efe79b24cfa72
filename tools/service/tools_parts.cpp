/*
 * Gives the request handlers one reference per service part: the double stored in an atomic
 * pointer if there is one, else the built part. Each accessor reads its pointer anew, so a
 * replacement reaches the next call but not a reference already handed out.
 */
#include "tools/service/tools_parts.h"

#include <atomic>

#include "tools/playback/logged_playback_analysis.h"
#include "tools/playback/logged_playback_lookups.h"
#include "tools/queryreports/query_reports.h"
#include "tools/reports/report_files.h"

namespace {

// A test's doubles; null: the built part.
std::atomic<ReportFileGenerator*> g_pReportFiles{nullptr};
std::atomic<QueryReportGenerator*> g_pQueryReports{nullptr};
std::atomic<PlaybackAnalysis*> g_pPlaybackAnalysis{nullptr};
std::atomic<PlaybackLookups*> g_pPlaybackLookups{nullptr};

// The built part is passed by reference and so exists before the choice is made, even while a
// double answers.
template <class Part>
Part& InUse(const std::atomic<Part*>& replaced, Part& built) {
  Part* part = replaced.load();
  return part != nullptr ? *part : built;
}

}  // namespace

ReportFileGenerator& GetReportFileGenerator() {
  return InUse<ReportFileGenerator>(g_pReportFiles, ReportFiles::Instance());
}

QueryReportGenerator& GetQueryReportGenerator() {
  return InUse<QueryReportGenerator>(g_pQueryReports, QueryReports::Instance());
}

// The static is built on the first call, once even when several threads arrive together.
PlaybackAnalysis& GetPlaybackAnalysis() {
  static LoggedPlaybackAnalysis s_built;
  return InUse<PlaybackAnalysis>(g_pPlaybackAnalysis, s_built);
}

PlaybackLookups& GetPlaybackLookups() {
  static LoggedPlaybackLookups s_built;
  return InUse<PlaybackLookups>(g_pPlaybackLookups, s_built);
}

void UseReportFilesForTests(ReportFileGenerator* pDouble) { g_pReportFiles = pDouble; }
void UseQueryReportsForTests(QueryReportGenerator* pDouble) { g_pQueryReports = pDouble; }
void UsePlaybackAnalysisForTests(PlaybackAnalysis* pDouble) { g_pPlaybackAnalysis = pDouble; }
void UsePlaybackLookupsForTests(PlaybackLookups* pDouble) { g_pPlaybackLookups = pDouble; }
