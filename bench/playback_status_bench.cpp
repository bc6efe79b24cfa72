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

#include "platform/database/date_text.h"
#include "platform/database/sql_functions.h"
#include "tests/fakes/test_installation.h"
#include "tools/playback/logged_playback_analysis.h"
#include "tools/service/tools_sql_dialect.h"

namespace db = platform::database;

namespace {

constexpr long long kFirstSample = 1615795200LL;  // 2021-03-15 08:00:00
constexpr int kRuns = 15;

bool Exec(sqlite3* handle, const std::string& sql) {
  if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s: %s\n", sql.substr(0, 80).c_str(), sqlite3_errmsg(handle));
  return false;
}

std::string Time(long long seconds) { return db::FormatDateText(db::FromCalendarSeconds(seconds)); }

// One configuration of the server and `samples` samples a minute apart: its Server_Metrics row
// and one NIC_Port_Metrics row per port (nodes 6 and 7). Answers the latest sample time.
std::string Fill(sqlite3* handle, int key, int samples) {
  const std::string cfg = Time(kFirstSample);
  Exec(handle, "BEGIN IMMEDIATE");
  Exec(handle, "INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Schema_Version, Changes_Detected_Time) VALUES (" +
                   std::to_string(key) + ", '" + cfg + "', '3.1', '" + cfg + "')");
  sqlite3_stmt* server = nullptr;
  sqlite3_stmt* port = nullptr;
  sqlite3_prepare_v2(handle,
                     "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Average_Processor_Busy, "
                     "Individual_Processor_Busy, Tree_Status) VALUES (?, ?, ?, ?, ?, '1111111')",
                     -1, &server, nullptr);
  sqlite3_prepare_v2(handle,
                     "INSERT INTO NIC_Port_Metrics (TAV_Device_Key, Sample_Time, NIC_Id, Port_Id, Cfg_Time, Node_Seq, "
                     "Analyzed_Samples, Performance, Subtree_Status, Message, Action, MBytes_Per_Sec, MBits_TX_Per_Sec, "
                     "MBits_RX_Per_Sec, Send_Utilization, Receive_Utilization, Port_Utilization) "
                     "VALUES (?, ?, 1, ?, ?, ?, 5, 1, 1, 9901, 0, ?, ?, ?, ?, ?, ?)",
                     -1, &port, nullptr);
  std::string sample;
  for (int i = 0; i < samples; ++i) {
    sample = Time(kFirstSample + 60LL + i * 60LL);
    sqlite3_bind_int(server, 1, key);
    sqlite3_bind_text(server, 2, sample.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(server, 3, cfg.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(server, 4, 20 + i % 50);
    sqlite3_bind_text(server, 5, "10#20#30#40", -1, SQLITE_STATIC);
    sqlite3_step(server);
    sqlite3_reset(server);
    for (int p = 1; p <= 2; ++p) {
      sqlite3_bind_int(port, 1, key);
      sqlite3_bind_text(port, 2, sample.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(port, 3, p);
      sqlite3_bind_text(port, 4, cfg.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(port, 5, 5 + p);
      for (int c = 0; c < 6; ++c) sqlite3_bind_double(port, 6 + c, (i % 97) * (c + 1) * 0.5 + p);
      if (sqlite3_step(port) != SQLITE_DONE) {
        std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(handle));
        return "";
      }
      sqlite3_reset(port);
    }
  }
  sqlite3_finalize(server);
  sqlite3_finalize(port);
  Exec(handle, "COMMIT");
  return sample;
}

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
