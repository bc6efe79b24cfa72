// A playback status request and a graph request on a logged server with its two NIC ports, at
// 1,000 and at 100,000 logged samples, through the database stand-in in a private installation
// of the test support. The window statistics, the maxima and the node row are reached through
// the (device, sample time) index, so the two sizes should cost about the same: the ratio of
// the large to the small history is printed and should stay near 1.
//   playback_status_bench [SMALL LARGE] [MSSQL|Oracle]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/playback_history.h"
#include "platform/database/sql_functions.h"
#include "platform/database/sqlite_library.h"
#include "tests/fakes/test_installation.h"
#include "tools/playback/logged_playback_analysis.h"
#include "tools/service/tools_sql_dialect.h"

using namespace playbackbench;

namespace {

constexpr int kRuns = 15;

// The analyzer as the status and graph handlers fill it for port 0 at the latest sample.
PlaybackAnalyzer PortAt(int key, const std::string& sample) {
  PlaybackAnalyzer a;
  a.m_iDeviceKey = key;
  a.m_strNodeKey = "NIC-NA-0-NP-0";
  a.m_strNodeTypeCode = "NP";
  a.m_iNodeSeq = 6;
  a.m_strCfgTime = PrefixSqlDate(Time(kFirstSample));
  a.m_strRequestedSampleTime = a.m_strSampleTime = PrefixSqlDate(sample);
  a.m_strFirstSampleTime = PrefixSqlDate(Time(kFirstSample + 60));
  a.m_strNavOperator = "<";
  a.m_strStepCount = "1";
  a.ResolveServerNodeKind();
  a.SetNodeKind(a.m_iNodeKind);
  return a;
}

// Median milliseconds of a status (graph false) or graph request.
double Request(int key, const std::string& sample, bool graph, bool* pOk) {
  LoggedPlaybackAnalysis analysis;
  std::vector<double> ms;
  for (int r = 0; r < kRuns; ++r) {
    PlaybackAnalyzer a = PortAt(key, sample);
    const auto start = std::chrono::steady_clock::now();
    const int status = analysis.ComputeNodeStatus(a);
    const bool drawn = !graph || analysis.ComputeGraphValues(a);
    analysis.GetTreeStatus(a);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    *pOk = *pOk && status == 1 && drawn && a.m_vecStatusLines.size() == 6 && (!graph || a.m_vecGraphLines.size() == 6);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  platform::database::SetUpSqliteLibrary();  // before this program's own SQLite calls
  const int small = argc > 2 ? std::atoi(argv[1]) : 1000;
  const int large = argc > 2 ? std::atoi(argv[2]) : 100000;
  const std::string dialect = argc > 3 ? argv[3] : argc == 2 ? argv[1] : "MSSQL";
  tavtest::TestInstallation install(dialect);
  sqlite3* handle = nullptr;
  sqlite3_open((install.CatalogFolder() + "/TAV_v3_0.sqlite").c_str(), &handle);
  platform::database::RegisterSqlFunctions(handle);
  Exec(handle, "PRAGMA journal_mode=WAL");
  const std::string smallLatest = Fill(handle, 1, small);
  const std::string largeLatest = Fill(handle, 2, large);
  Exec(handle, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(handle);
  if (smallLatest.empty() || largeLatest.empty()) return 1;

  bool ok = true;
  const double statusSmall = Request(1, smallLatest, false, &ok);
  const double statusLarge = Request(2, largeLatest, false, &ok);
  const double graphSmall = Request(1, smallLatest, true, &ok);
  const double graphLarge = Request(2, largeLatest, true, &ok);
  std::printf("dialect %s, a server with two NIC ports, median of %d requests\n", dialect.c_str(), kRuns);
  std::printf("status request: %8.2f ms at %d samples, %8.2f ms at %d samples, ratio %.2f\n", statusSmall, small,
              statusLarge, large, statusLarge / statusSmall);
  std::printf("graph request:  %8.2f ms at %d samples, %8.2f ms at %d samples, ratio %.2f\n", graphSmall, small,
              graphLarge, large, graphLarge / graphSmall);
  if (!ok) std::printf("some request did not answer its six lines\n");
  return ok ? 0 : 1;
}
