// Helpers of the engine web tests: statements and row reads straight on a test catalog,
// fixture scripts, the live servers a test puts into the global scheduler (taken out and
// deleted again at the end), and the engine's request table served over loopback HTTP.
// Each object belongs to one test on one thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/managed_server.h"
#include "engine/server/server_scheduler.h"
#include "engine/web/device_lookup.h"
#include "engine/web/engine_request_table.h"
#include "foundation/gate_lock_guard.h"
#include "platform/database/connection.h"
#include "platform/database/sql_translator.h"
#include "platform/web/web_server.h"
#include "tests/fakes/http_test_client.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_catalogs.h"

namespace tavtest {

using Rows = std::vector<std::vector<std::string>>;

// Runs statements (a script split at ";" and "GO") on a catalog; fails the test on an error.
inline void RunSql(const std::string& connection, const std::string& script) {
  platform::database::Connection c;
  ASSERT_TRUE(c.Open(connection)) << c.GetLastError().description;
  for (const auto& statement : platform::database::SqlTranslator::SplitScript(script))
    ASSERT_TRUE(c.Execute(statement)) << statement << ": " << c.GetLastError().description;
  c.Close();
}

// Runs one statement as it stands (a trigger body keeps its ";").
inline void RunStatement(const std::string& connection, const std::string& statement) {
  platform::database::Connection c;
  ASSERT_TRUE(c.Open(connection)) << c.GetLastError().description;
  ASSERT_TRUE(c.Execute(statement)) << statement << ": " << c.GetLastError().description;
  c.Close();
}

inline void RunProductSql(const std::string& script) { RunSql(TestCatalogs::kProductConnection, script); }
inline void RunManagementSql(const std::string& script) { RunSql(TestCatalogs::kManagementConnection, script); }

inline std::string FixtureText(const std::string& name) {
  return ReadFile(std::string(TAV_FIXTURES_DIR) + "/" + name);
}

// Every record of a query, each field as text ("NULL" for a null).
inline Rows ReadRows(const std::string& connection, const std::string& query) {
  Rows rows;
  platform::database::Connection c;
  if (!c.Open(connection)) {
    ADD_FAILURE() << c.GetLastError().description;
    return rows;
  }
  std::shared_ptr<platform::database::Recordset> rs;
  if (!c.Execute(query, &rs) || !rs) {
    ADD_FAILURE() << query << ": " << c.GetLastError().description;
    return rows;
  }
  bool eof = true;
  while (rs->IsEOF(&eof) && !eof) {
    std::vector<std::string> row;
    for (int i = 0; i < rs->GetFieldCount(); ++i) {
      platform::database::Value v;
      std::string text;
      rs->GetValue(i, &v);
      row.push_back(v.ToText(&text) ? text : "NULL");
    }
    rows.push_back(row);
    rs->MoveNext();
  }
  c.Close();
  return rows;
}

inline Rows ProductRows(const std::string& query) { return ReadRows(TestCatalogs::kProductConnection, query); }

// The live servers of one test in the global scheduler; whatever is left of them (and of
// servers the code under test added) is taken out and deleted at the end.
class LiveServers {
 public:
  LiveServers() = default;
  ~LiveServers() { Clear(); }
  LiveServers(const LiveServers&) = delete;
  LiveServers& operator=(const LiveServers&) = delete;

  ManagedServer* Add(const std::string& serial, const std::string& name = "") {
    auto server = std::make_unique<ManagedServer>(serial);
    server->SetServerName(name.empty() ? "srv-" + serial : name);
    server->SetKeepMonitoring(true);
    return GetServerScheduler().AddServer(std::move(server));
  }
  // The servers of the list with this serial, in list order.
  static std::vector<ManagedServer*> Find(const std::string& serial) {
    std::vector<ManagedServer*> found;
    ServerScheduler& s = GetServerScheduler();
    s.GetListLock().Lock();
    for (int i = 0; i < s.GetServerCount(); ++i)
      if (s.GetServer(i)->GetSerial() == serial) found.push_back(s.GetServer(i));
    s.GetListLock().Unlock();
    return found;
  }
  static int Count() {
    ServerScheduler& s = GetServerScheduler();
    s.GetListLock().Lock();
    int n = s.GetServerCount();
    s.GetListLock().Unlock();
    return n;
  }
  static void Clear() {
    ServerScheduler& s = GetServerScheduler();
    std::vector<std::unique_ptr<ManagedServer>> removed;
    {
      GateLockGuard list(s.GetListLock());
      while (s.GetServerCount() > 0) removed.push_back(s.RemoveServer(s.GetServer(0)));
    }
  }
};

// Busy servers are tried `tries` times 1 ms apart (restore with LookupRetryPolicy()).
inline void QuickRetries(int tries) {
  LookupRetryPolicy policy;
  policy.iTries = tries;
  policy.iIntervalMs = 1;
  SetLookupRetryPolicy(policy);
}

// Holds a server's lock on another thread, as a worker in the middle of a cycle does.
class BusyWorker {
 public:
  // holdMs < 0: until the object ends.
  explicit BusyWorker(ManagedServer* server, int holdMs = -1) : m_thread([this, server, holdMs] {
      server->Lock();
      m_bLocked = true;
      if (holdMs >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      while (holdMs < 0 && !m_bRelease) std::this_thread::yield();
      server->Unlock();
    }) {
    while (!m_bLocked) std::this_thread::yield();
  }
  ~BusyWorker() {
    m_bRelease = true;
    m_thread.join();
  }

 private:
  std::atomic<bool> m_bLocked{false};
  std::atomic<bool> m_bRelease{false};
  std::thread m_thread;
};

// The engine's request table under "/TAV" on a free loopback port.
class EngineWeb {
 public:
  EngineWeb() {
    platform::web::WebSettings settings;
    settings.port = 0;
    m_bStarted = m_server.Start(settings);
    EXPECT_TRUE(m_bStarted);
    std::vector<platform::web::RequestTag> tags;
    for (const KLUVHtmlTag* t = EngineRequestTable; t->pszTagName != nullptr; ++t) {
      RequestHandler fn = t->pfnHandler;
      tags.push_back({t->pszTagName, [fn](const platform::web::TagRequest& req, platform::web::TagWriter& out) {
                        WebRequest wr{req.method.c_str(), req.query.c_str(), req.posted.c_str(), &out};
                        return fn(&wr, &KLUVWritePage);
                      }});
    }
    m_server.ExportTags("/TAV", std::move(tags));
    m_client = std::make_unique<httptest::Client>("127.0.0.1", m_server.Port());
    m_client->SetUrlEncode(false);  // the query goes out exactly as the test wrote it
  }

  std::string Get(const std::string& tag, const std::string& query) {
    auto res = m_client->Get("/TAV/" + tag + (query.empty() ? "" : "?" + query));
    if (!res) {
      ADD_FAILURE() << "no answer from " << tag;
      return "";
    }
    EXPECT_EQ(200, res->status);
    return res->body;
  }
  std::string Post(const std::string& tag, const std::string& body) {
    auto res = m_client->Post("/TAV/" + tag, body, "application/x-www-form-urlencoded");
    if (!res) {
      ADD_FAILURE() << "no answer from " << tag;
      return "";
    }
    EXPECT_EQ(200, res->status);
    return res->body;
  }

  bool Started() const { return m_bStarted; }
  int Port() const { return m_server.Port(); }
  httptest::Client& Client() { return *m_client; }

 private:
  platform::web::WebServer m_server;
  std::unique_ptr<httptest::Client> m_client;
  bool m_bStarted = false;
};

// The answer without its last line, the time of the answer ("Last_Update = '...';\n").
inline std::string WithoutTimeLine(const std::string& answer) {
  size_t at = answer.rfind("Last_Update = '");
  return at == std::string::npos ? answer : answer.substr(0, at);
}

}  // namespace tavtest
