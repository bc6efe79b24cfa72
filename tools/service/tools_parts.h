// The parts of the Tools service that its request handlers call: the report files, the query
// reports, and the playback analysis and lookups over the logged rows. The handlers reach
// each part through its accessor below, the one seam that exists for the tests: a test puts
// a double of its own in a part's place and the built part answers again once it puts null
// back. The service itself never replaces a part. The accessors: any request thread,
// several at a time; the replacements only while no request runs.
#pragma once

#include "tools/playback/playback_analysis.h"
#include "tools/playback/playback_lookups.h"
#include "tools/service/query_report_generator.h"
#include "tools/service/report_file_generator.h"

ReportFileGenerator& GetReportFileGenerator();
QueryReportGenerator& GetQueryReportGenerator();
PlaybackAnalysis& GetPlaybackAnalysis();
PlaybackLookups& GetPlaybackLookups();

// Tests only: the double (borrowed: it outlives its use) in place of the part; null: the
// built part again.
void UseReportFilesForTests(ReportFileGenerator* pDouble);
void UseQueryReportsForTests(QueryReportGenerator* pDouble);
void UsePlaybackAnalysisForTests(PlaybackAnalysis* pDouble);
void UsePlaybackLookupsForTests(PlaybackLookups* pDouble);
