// A monitored server in a private installation, for the managed-server tests: catalogs from
// schema/ with the server's monitored and discovered rows and its device at the management
// server, an htm folder for the tree file, and the fixture server's agent data served either
// by snmpsim (the real peer) or by the scripted fake loaded from the same data file.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/server/managed_server.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "platform/clock/clock.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/snmprec_loader.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"

namespace servertest {

inline constexpr const char* kSerial = "FX1234SRV1";
inline constexpr const char* kCommunity = "server-win";
inline constexpr const char* kFakeAgent = "10.0.0.1";
inline constexpr int32_t kCorvaneKey = 501;
inline constexpr int32_t kDeviceKey = 7;
// 2005-10-03 12:00:00 UTC: every schedule in the tests starts here.
inline constexpr std::time_t kStart = 1128340800;

inline std::string FixtureFile(const std::string& name) {
  return std::string(TAV_FIXTURES_DIR) + "/" + name;
}

// Runs statements on the product (true) or the management database; false at the first failure.
inline bool RunSql(bool product, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    if (product) {
      RUXDatabaseInterface db;
      if (!db.OpenConnection() || !db.ExecuteQuery(sql)) return false;
      db.CloseConnection();
    } else {
      ZR7DatabaseInterface db;
      if (!db.ExecuteQuery(sql)) return false;
    }
  }
  return true;
}

// The first column of every row of a product-database query, as text.
inline std::vector<std::string> Column(const std::string& query, const std::string& column) {
  std::vector<std::string> values;
  RUXDatabaseInterface db;
  if (!db.OpenConnection()) return values;
  AdoRecordSet rs = db.ExeGetRecordSet(query);
  if (rs.GetRecordCount() > 0) {
    while (!rs.IsEOF()) {
      values.push_back(rs.GetRawFieldValue(column));
      rs.MoveNext();
    }
  }
  rs.Close();
  db.CloseConnection();
  return values;
}

inline int Count(const std::string& table, const std::string& where = "") {
  RUXDatabaseInterface db;
  return db.ExecuteForIntValue("SELECT COUNT(*) AS N FROM " + table + (where.empty() ? "" : " WHERE " + where), "N");
}

// One monitored server with everything around it, built fresh for each test or table case.
// Members go in reverse order: the server (whose destruction writes its status) before the
// agent, the clock and the installation.
class ServerScenario {
 public:
  // The agent: the scripted fake loaded with the fixture data, or any other address (snmpsim).
  explicit ServerScenario(const std::string& agent = kFakeAgent, const std::string& serial = kSerial) {
    install.WriteBaseFile("htm/TAV.css", "");
    // The community the lookup finds again after a failed open: the fixture agent's.
    install.WriteManagementConfig("nodesecurity.xml",
                                  "<nodesecurity><node name=\"@default1\">"
                                  "<credential protocol=\"snmp\" value=\"c2VydmVyLXdpbg==\"/>"
                                  "</node></nodesecurity>");
    EXPECT_TRUE(RunSql(false, {"INSERT INTO DEVICES (DeviceKey, Name) VALUES (501, 'fixture-srv1')"}));
    EXPECT_TRUE(RunSql(true, {
        "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Mode_Of_Operation, "
        "Analysis_Samples, Sample_Seconds, Currently_Discovered, Is_Monitored) "
        "VALUES (7, 'FX1234SRV1', 3, 5, 60, 1, 1)",
        "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Name, Server_Serial, Server_IP) "
        "VALUES (501, 'fixture-srv1', 'FX1234SRV1', '10.0.0.1')"}));
    std::string error;
    EXPECT_TRUE(tavtest::LoadSnmprecFile(fake, kFakeAgent, kCommunity,
                                     FixtureFile("agents/server-win.snmprec"), &error))
        << error;
    if (agent == kFakeAgent) use = std::make_unique<tavtest::ScopedSnmpManager>(fake);
    server = std::make_unique<ManagedServer>(serial);
    server->SetDeviceKey(kDeviceKey);
    server->SetCorvaneDeviceKey(kCorvaneKey);
    server->SetServerName("fixture-srv1");
    server->SetServerIp(agent);
    server->SetMode(ModeMonitorLogAlert);
    server->SetSampleSeconds(60);
    server->SetAnalysisSamplesSetting(5);
    server->SetKeepMonitoring(true);
    server->GetSession().SetCommunity(kCommunity);
  }

  // One pick of a worker at time t (the clock is set to it): open, work, close.
  void Cycle(std::time_t t) {
    clock.Set(t);
    if (server->OpenSNMP()) {
      server->DoWork(t);
      server->CloseSNMP();
    }
  }
  // Loads the configuration at kStart; true when it loaded.
  bool Load() {
    Cycle(kStart);
    return server->GetState() == StateOk && !server->IsReloadNeeded();
  }
  // A sample at the server's next sample time, as the scheduler would take it.
  std::time_t SampleNow() {
    std::time_t t = server->GetNextSampleTime();
    Cycle(t);
    return t;
  }
  // The next read of the subsystem's first sampled value times out: a partial collection.
  void FailOneValueOf(Subsystem& subsystem) {
    ASSERT_FALSE(subsystem.GetSampledAttributes().empty());
    fake.FailRequests(kFakeAgent, subsystem.GetSampledAttributes().front()->GetOid(), 1);
  }

  std::string TreeFile() const { return ManagedServer::ConfigTreeFilePath(server->GetServerName()); }
  std::string Log() const { return install.LogText(); }
  size_t Occurrences(const std::string& text) const {
    std::string log = Log();
    size_t n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  }

  tavtest::TestInstallation install;
  tavtest::FakeSnmpManager fake;
  std::unique_ptr<tavtest::ScopedSnmpManager> use;
  platform::clock::ScopedFixedTime clock{kStart};
  std::unique_ptr<ManagedServer> server;
};

}  // namespace servertest
