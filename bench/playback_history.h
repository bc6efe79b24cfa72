// A logged server for the playback benchmarks, written straight into the product catalog: one
// configuration and a sample a minute with its Server_Metrics row and one NIC_Port_Metrics row
// for each of its two ports (nodes 6 and 7). Used by one thread of a benchmark.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "platform/database/date_text.h"

namespace playbackbench {

namespace db = platform::database;

inline constexpr long long kFirstSample = 1615795200LL;  // 2021-03-15 08:00:00

inline bool Exec(sqlite3* handle, const std::string& sql) {
  if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s: %s\n", sql.substr(0, 80).c_str(), sqlite3_errmsg(handle));
  return false;
}

inline std::string Time(long long seconds) { return db::FormatDateText(db::FromCalendarSeconds(seconds)); }

// One configuration of the server and `samples` samples a minute apart: its Server_Metrics row
// and one NIC_Port_Metrics row per port (nodes 6 and 7). Answers the latest sample time.
inline std::string Fill(sqlite3* handle, int key, int samples) {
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

}  // namespace playbackbench
