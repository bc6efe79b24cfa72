/*
 * Requests the device page tags over HTTP and compares their answers, which are lines of script,
 * with the state of a server or enclosure held in this process. A fixture server is loaded and
 * sampled from a scripted agent under a fixed clock, and an enclosure is built by hand from test
 * nodes, so times, counts and metric values are known in advance. Some tests compare the answers
 * byte for byte; others run them as script in node and compare the resulting values. Servers,
 * enclosures, the retry policy and the connection string are global, so the web server's lookups
 * see what the test thread sets up. A device the test holds locked is busy to those lookups.
 */
#include "engine/web/device_page_tags.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/managed_server.h"
#include "engine/server/server_scheduler.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/web/device_lookup.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/js_escape.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "foundation/zr7_database_interface.h"
#include "platform/clock/clock.h"
#include "tests/engine/web/tag_test_support.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/snmprec_loader.h"
#include "tests/fakes/test_installation.h"

namespace {

using tagtest::Json;

constexpr const char* kSerial = "FX1234SRV1";
constexpr const char* kCommunity = "server-win";
// The recorded data is loaded under this address and community, and the server gets the same two,
// so both uses have to change together.
constexpr const char* kAgent = "10.0.0.1";
constexpr std::time_t kStart = 1128340800;  // 2005-10-03 12:00:00 UTC
// The time of the first work pass, at kStart, when the configuration is loaded; the tags send it
// as cfg_time.
constexpr const char* kConfigTime = "2005-10-03 12:00:00";
// The time of the fourth and last work pass: kStart plus 180 seconds is 12:03:00.
constexpr const char* kLastSample = "10/03/2005 12:03:00";
// Holds what could end a script string or the script itself: both kinds of quote, an end tag and a
// line break.
constexpr const char* kHostile = "it's \"q\" </script>\nx";

// Percent-encodes a query value; letters, digits, '-', '_' and '.' pass through. For example
// "2005-10-03 12:00:00" becomes "2005-10-03%2012%3A00%3A00".
std::string Encode(const std::string& text) {
  std::string out;
  // Read as unsigned char because isalnum is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating null.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Adds no separator, since the component lines bring their own line ends.
std::string Joined(const TextLines& lines) {
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

// Builds the expected Inventory answer. It escapes with the product's own JsEscape, so it checks
// numbering and framing; the enclosure test spells the escaped text out literally.
std::string InventoryLines(const TextLines& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i)
    out += "Inventory[" + std::to_string(i) + "] = '" + JsEscape(lines[i]) + "'\n";
  return out;
}

// The server tree's TreeArray lines as the page expects them: descendants in pre-order.
void StatusLines(GenericObject* node, std::string& out, int& index) {
  // The starting node itself is not written; callers append it last, at the index left behind. The
  // index is passed by reference so that numbering runs on through the recursion: a first child
  // without children gets 0, the second 1, the second's two children 2 and 3, and the third child
  // 4.
  for (int i = 0; i < node->GetChildCount(); ++i) {
    GenericObject* child = node->GetChild(i);
    out += "TreeArray[" + std::to_string(index++) + "] = new TreeStatus('" + child->GetNodeKey() + "'," +
           std::to_string(child->GetSubtreeStatus()) + ");\n";
    StatusLines(child, out, index);
  }
}

// A node of a constructed enclosure tree with the texts and metrics the tags read.
class TestNode : public HardwareComponent {
 public:
  // The three samples make every expected number computable: current 3.0, average 7 / 3 = 2.333,
  // minimum 1.5, maximum 3.0. The metric's name carries a quote and a '<' so that each answer
  // showing it also exercises the escaping. Own status and subtree status are set alike.
  TestNode(const std::string& key, const std::string& name, int subtreeStatus)
      : HardwareComponent("TESTNODE"), m_sName(name), m_metric("Tot'al <MB>/s") {
    SetNodeKey(key);
    SetSubtreeStatus(subtreeStatus);
    SetStatus(subtreeStatus, 0);
    m_metric.SetAnalysisSamples(5);
    for (double x : {1.5, 2.5, 3.0}) m_metric.AddSample(x);
    // The display list is given the address of a member, so a node must stay where it was built;
    // m_nodes therefore holds nodes through pointers.
    AddDisplayMetric(&m_metric, 100);
  }
  std::string GetNodeName() override { return m_sName; }
  void SetName(const std::string& name) { m_sName = name; }
  void WriteConfigText(TextLines& lines) override { lines.push_back(m_sName + " 'text'"); }
  uint32_t GetConfigIssueFlags() override { return m_uIssues; }
  // Bit 0 of the flags yields one line. The return value tells whether any flag was set, not
  // whether a line was written.
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override {
    if (flags & 1) lines.push_back("Issue of " + m_sName);
    return flags != 0;
  }
  // Zero means no issues, so GetCfgIssues answers nothing for a node until a test sets bit 0.
  uint32_t m_uIssues = 0;

 private:
  std::string m_sName;
  SnmpMetric m_metric;
};

// Ties together a test installation, a scripted SNMP agent, a running web server and the devices
// the tags look up. Tests change the devices directly and read the effect through m_web.
class DeviceTagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_web.Started());
    m_install.WriteBaseFile("htm/TAV.css", "");  // the installed pages' folder
    std::string error;
    ASSERT_TRUE(tavtest::LoadSnmprecFile(m_fake, kAgent, kCommunity,
                                         std::string(TAV_FIXTURES_DIR) + "/agents/server-win.snmprec", &error))
        << error;
    // With a wait that returns at once, three failed tries on a busy device cost no time; the test
    // that needs real pauses installs its own policy.
    LookupRetryPolicy policy;
    policy.iTries = 3;
    policy.wait = [](int) {};
    SetLookupRetryPolicy(policy);
  }

  void TearDown() override {
    // Filled under the list lock but destroyed after it is released, because the vector lives
    // outside the inner block.
    std::vector<std::unique_ptr<ManagedServer>> removed;
    {
      GateLockGuard list(GetServerScheduler().GetListLock());
      for (ManagedServer* s : m_servers) removed.push_back(GetServerScheduler().RemoveServer(s));
    }
    SetLookupRetryPolicy(LookupRetryPolicy());
  }

  // The fixture server loaded from its agent and sampled three times, as a worker runs it,
  // in the scheduler's list.
  ManagedServer* AddLoadedServer(const std::string& name = "fixture-srv1") {
    auto server = std::make_unique<ManagedServer>(kSerial);
    server->SetDeviceKey(7);
    server->SetCorvaneDeviceKey(501);
    server->SetServerName(name);
    server->SetServerIp(kAgent);
    server->SetMode(ModeMonitorLogAlert);
    server->SetSampleSeconds(60);
    server->SetAnalysisSamplesSetting(5);
    server->SetKeepMonitoring(true);
    server->GetSession().SetCommunity(kCommunity);
    // The first pass loads the configuration and the next three take one sample each, a minute
    // apart to match the 60 s sampling. That gives the 3 samples DeviceMonitored reports, while
    // the analysis setting of 5 is what the other tags send as num_of_samples.
    for (std::time_t t : {kStart, kStart + 60, kStart + 120, kStart + 180}) {
      // The clock is fixed for one pass only, so the times stored by the server follow from t and
      // not from the day of the run.
      platform::clock::ScopedFixedTime clock(t);
      if (server->OpenSNMP()) {
        server->DoWork(t);
        server->CloseSNMP();
      }
    }
    EXPECT_EQ(StateOk, server->GetState()) << m_install.LogText();
    EXPECT_TRUE(server->IsActive());
    // Listed only once it is loaded, so a tag request cannot meet a half-prepared server.
    m_servers.push_back(GetServerScheduler().AddServer(std::move(server)));
    return m_servers.back();
  }

  // An enclosure with three subsystem nodes, the second of which has two children.
  NSEncl* AddEnclosure(const std::string& serial, const std::string& name) {
    auto* encl = new NSEncl(serial);
    encl->SetNodeKey("Encl");
    encl->SetName(name);
    encl->SetModelNames("", name);  // its node name
    encl->SetConfigTime("2005-10-03 11:00:00");
    encl->SetDisplaySampleTime("10/03/2005 11:30:00");
    encl->SetSampleSeconds(90);
    encl->SetAnalysisSamples(7);
    encl->SetLogStatistics(true);
    encl->SetInitialized(true);
    encl->AddSeeingServer(kSerial);
    // Subtree status 3 and own status 1 differ on purpose: TreeUpdate must send the 3, while the
    // status meter and DeviceMonitored must send the 1.
    encl->SetSubtreeStatus(3);
    encl->SetStatus(1, 0);
    // Creates a node owned by m_nodes and returns the raw pointer that goes into the tree.
    auto node = [this](const std::string& key, const std::string& nodeName, int status) {
      m_nodes.push_back(std::make_unique<TestNode>(key, nodeName, status));
      return m_nodes.back().get();
    };
    // Created first because its pointer is needed again below; its place in the tree follows from
    // the order of the AddChild calls.
    TestNode* second = node("Encl-B", "Bus 2", 3);
    encl->AddChild(node("Encl-A", "Array 1", 0));
    encl->AddChild(second);
    encl->AddChild(node("Encl-C", "Fan 3", 2));
    second->AddChild(node("Encl-B-0", "Disk 0", 1));
    second->AddChild(node("Encl-B-1", "Disk 1", 3));
    second->m_uIssues = 1;
    GetNSEnclosureRegistry().Add(encl);  // the registry owns it
    return encl;
  }

  tavtest::TestInstallation m_install;
  tavtest::FakeSnmpManager m_fake;
  // Declared after m_fake because it is constructed from it, and so also destroyed before it.
  tavtest::ScopedSnmpManager m_useFake{m_fake};
  tagtest::TagServer m_web;
  std::vector<ManagedServer*> m_servers;  // owned by the scheduler's list
  std::vector<std::unique_ptr<TestNode>> m_nodes;  // outlive the registry's enclosures' use
};

// Every device tag of the fixture server, over HTTP, byte for byte. The component lines
// (status, graph, tree-status, texts) are the server's own; the tags frame and escape them.
TEST_F(DeviceTagsTest, ServerAnswersByteForByte) {
  ManagedServer* server = AddLoadedServer();
  GenericObject* cpu = server->FindNode("CPU");
  // If the search had given the server itself, the CPU case below would only repeat the server's
  // own case.
  ASSERT_NE(server, cpu);
  const std::string q = "device_key=FX1234SRV1&device_type=server";

  TextLines statusLines, graphLines, configText, staticAnalysis, issues, cpuStatus;
  server->WriteStatusDetails(statusLines);
  server->WriteGraphDetails(graphLines);
  server->WriteConfigText(configText);
  // InventoryDetails sends the configuration text followed, only when there are issues, by a
  // spacer, a heading and the issue lines. GetCfgIssues sends the issue lines alone, which is why
  // they are collected a second time into a list of their own.
  if (server->HasConfigIssues()) {
    configText.push_back("&nbsp");
    configText.push_back("<!=DVTT_Configuration_Issue_Hdr=RUXMSG>*Configuration Issues<!/DVTT_Configuration_Issue_Hdr>");
    server->ListConfigIssues(configText);
  }
  server->ListConfigIssues(issues);
  server->WriteStaticAnalysis(staticAnalysis);
  static_cast<HardwareComponent*>(cpu)->WriteStatusDetails(cpuStatus);
  // Two lines for each of six metrics: the history values, then the constructor call that uses
  // them and is still open at its end.
  ASSERT_EQ(12u, graphLines.size());
  std::string treeStatus;
  int index = 0;
  StatusLines(server, treeStatus, index);
  // The root comes after all its descendants, at the index StatusLines stopped at.
  treeStatus += "TreeArray[" + std::to_string(index) + "] = new TreeStatus('Server'," +
                std::to_string(server->GetSubtreeStatus()) + ");\n";
  auto graphs = [&](const std::string& mask) {
    std::string out;
    for (size_t i = 0; i < graphLines.size(); ++i)
      out += i % 2 == 0 ? graphLines[i] : graphLines[i] + ", " + mask[i / 2] + ")\n";
    return out;
  };
  const std::string serverStatus = JsEscape(server->GetStatusMessage());
  const std::string graphTail = std::string("sample_Time= '") + kLastSample + "';\n" +
                                "navigation_text='Kelvador QZ410 V4';\ntimer=60;\nnum_of_samples =5;\n" +
                                "status_meter='" + std::to_string(server->GetPerformance()) + ".gif';\n" +
                                "status_text='" + serverStatus + "';\n";
  std::string treeFile = tavtest::ReadFile(ManagedServer::ConfigTreeFilePath("fixture-srv1"));
  ASSERT_FALSE(treeFile.empty());
  std::string treeAnswer;
  int n = 0;
  // Turns each line of the tree file into one numbered constructor call. The loop counts on the
  // file ending in a line break, which brings start to the file's size and stops it.
  for (size_t start = 0; start < treeFile.size();) {
    size_t end = treeFile.find('\n', start);
    std::string line = treeFile.substr(start, end - start);
    // The file keeps markup as written; the answer escapes it as every answer does.
    std::string escaped;
    for (char c : TrimRight(line)) escaped += c == '<' ? std::string("\\x3C") : std::string(1, c);
    treeAnswer += "Tree[" + std::to_string(n++) + "] = new TreeDetails(" + escaped + ");\n";
    start = end + 1;
  }

  // An empty `post` means the request is sent as GET; otherwise `post` is the body of a POST.
  struct Case { std::string request, post, want; };
  // TreeUpdate asks for a reload only when the page sends a cfg_time that differs, here 11:00:00
  // against 12:00:00; sending none does not count as different. An unknown node key answers for
  // the server itself. StaticAnalysis and DeviceMonitored find the server even under a storage
  // type, and trailing blanks in the serial are ignored. For graphs, a short mask is filled up
  // with 1, so "101" acts as "101111", and a character other than 0 counts as 1, so nothing of the
  // request's mask text reaches the script.
  const Case cases[] = {
      {"AdminConnect?" + q, "", ""},
      {"TreeInput?" + q + "&cfg_time=x", "", treeAnswer + "cfg_time='" + kConfigTime + "';\n"},
      {"TreeUpdate?" + q, "", "reload_tree=false;\ntimer=60;\n" + treeStatus + "cfg_time='" + kConfigTime + "';\n"},
      {"TreeUpdate?" + q + "&cfg_time=" + Encode(kConfigTime), "",
       "reload_tree=false;\ntimer=60;\n" + treeStatus + "cfg_time='" + kConfigTime + "';\n"},
      {"TreeUpdate?" + q + "&cfg_time=2005-10-03+11:00:00", "",
       "reload_tree=true;\ntimer=60;\n" + treeStatus + "cfg_time='" + kConfigTime + "';\n"},
      {"GetStatusDetails?" + q, "",
       Joined(statusLines) + "sample_Time= '" + kLastSample + "';\nnavigation_text='Kelvador QZ410 V4';\n" +
           "status_text='" + serverStatus + "';\naction_text='" + JsEscape(server->GetActionMessage()) +
           "';\ntimer=60;\nstatus_meter='" + std::to_string(server->GetPerformance()) + ".gif';\n"},
      {"GetStatusDetails?" + q + "&key=CPU", "",
       Joined(cpuStatus) + "sample_Time= '" + kLastSample + "';\nnavigation_text='" + JsEscape(cpu->GetNodeName()) +
           "';\nstatus_text='" + JsEscape(cpu->GetStatusMessage()) + "';\naction_text='" +
           JsEscape(cpu->GetActionMessage()) + "';\ntimer=60;\nstatus_meter='" +
           std::to_string(cpu->GetPerformance()) + ".gif';\n"},
      {"GetCfgIssues?" + q, "", InventoryLines(issues)},
      {"MenuDetails?" + q, "",
       "server_name = 'fixture-srv1';\nnum_of_samples =5;\nsampling_freq =60;\n"
       "mode_of_operation= '\\x3C!=DVCT_Monitor_Log_Alert=RUXMSG>Monitor, Log & Alert\\x3C!/DVCT_Monitor_Log_Alert>';\n"
       "server_ip= '10.0.0.1';\nos_name='Microsoft Windows Server 2003';\n"},
      {"InventoryDetails?" + q + "&key=NoSuchNode", "",
       InventoryLines(configText) + "navigation_text='Kelvador QZ410 V4';\ntimer=60;\nsample_Time= '" + kLastSample +
           "';\nstatus_meter='" + std::to_string(server->GetPerformance()) + ".gif';\n"},
      {"StaticAnalysis?device_key=FX1234SRV1&device_type=storage", "", InventoryLines(staticAnalysis) + "timer=60;\n"},
      {"IsDeviceActive?device_key=FX1234SRV1%20%20&device_type=Server", "", "Active = true; \n "},
      {"DeviceMonitored?deviceName=srv&deviceSerialNumber=FX1234SRV1+&device_type=server", "",
       "monitored = true; \n device_key = 'FX1234SRV1' ; \nstatus=" + std::to_string(server->GetPerformance()) +
           ";\nnum_of_samples =3;\n"},
      {"DeviceMonitored?deviceName=srv&deviceSerialNumber=FX1234SRV1&device_type=Storage", "",
       "monitored = true; \n device_key = 'FX1234SRV1' ; \nstatus=" + std::to_string(server->GetPerformance()) +
           ";\nnum_of_samples =3;\n"},
      {"GetGraphDetails?" + q, "", graphs("111111") + graphTail},
      {"GetGraphDetails", q + "&graph=101", graphs("101111") + graphTail},
      {"GetGraphDetails", q + "&graph=", graphs("111111") + graphTail},
      {"GetGraphDetails", q + "&graph=0)%3Balert(1)%2F%2F", graphs("011111") + graphTail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request + " " + c.post);
    EXPECT_EQ(c.want, c.post.empty() ? m_web.Get(c.request) : m_web.Post(c.request, c.post));
  }
}

// The answers run as script, and the page's constructors and variables get the server's values.
TEST_F(DeviceTagsTest, ServerAnswersReachTheConstructors) {
  ASSERT_TRUE(tagtest::HaveNode()) << "node is missing (scripts/test.sh installs nodejs)";
  ManagedServer* server = AddLoadedServer();
  const std::string q = "device_key=FX1234SRV1&device_type=server";

  // The results come back in the order of the requests, so the indexes 0 to 7 used below belong to
  // these lines.
  auto all = tagtest::EvaluateAll({
      m_web.Get("TreeInput?" + q),
      m_web.Get("TreeUpdate?" + q + "&cfg_time=old"),
      m_web.Get("GetStatusDetails?" + q),
      m_web.Get("MenuDetails?" + q),
      m_web.Get("InventoryDetails?" + q),
      m_web.Post("GetGraphDetails", q + "&graph=01"),
      m_web.Get("DeviceMonitored?deviceName=x&deviceSerialNumber=FX1234SRV1"),
      m_web.Get("IsDeviceActive?" + q),
  });
  auto& tree = all[0];
  // In Tree the root is entry 0 and names no parent, while in TreeArray it is the last of the 42,
  // at index 41.
  EXPECT_EQ(std::to_string(server->GetChildCount() + 37), tree["Tree.length"]);  // the fixture's 42 nodes
  EXPECT_EQ("\"\"", tree["Tree[0][0]"]);
  EXPECT_EQ("0", tree["Tree[0][1]"]);
  EXPECT_EQ("\"Server\"", tree["Tree[0][2]"]);
  EXPECT_EQ("\"Kelvador QZ410 V4\"", tree["Tree[0][3]"]);
  EXPECT_EQ("\"Server\"", tree["Tree[1][0]"]);
  EXPECT_EQ("\"CPU\"", tree["Tree[1][2]"]);
  EXPECT_EQ(Json(server->FindNode("CPU")->GetNodeName()), tree["Tree[1][3]"]);
  EXPECT_EQ(Json(kConfigTime), tree["cfg_time"]);

  auto& update = all[1];
  // The request sent "old", which differs from the server's configuration time.
  EXPECT_EQ("true", update["reload_tree"]);
  EXPECT_EQ("60", update["timer"]);
  EXPECT_EQ("\"CPU\"", update["TreeArray[0][0]"]);
  EXPECT_EQ("\"Server\"", update["TreeArray[41][0]"]);
  EXPECT_EQ(std::to_string(server->GetSubtreeStatus()), update["TreeArray[41][1]"]);

  auto& status = all[2];
  const auto& metrics = server->GetDisplayMetrics();
  ASSERT_EQ(std::to_string(metrics.size()), status["Status.length"]);
  for (size_t i = 0; i < metrics.size(); ++i) {
    SCOPED_TRACE(metrics[i]->GetName());
    const std::string at = "Status[" + std::to_string(i) + "]";
    EXPECT_EQ(Json(metrics[i]->GetName()), status[at + "[0]"]);
    // The answer carries rounded text, such as 2.333 for 7 / 3, so the expected value takes the
    // same way through FormatNumber before the two are compared as numbers.
    EXPECT_DOUBLE_EQ(std::stod(FormatNumber(metrics[i]->GetCurrent())), std::stod(status[at + "[1]"]));
    EXPECT_DOUBLE_EQ(std::stod(FormatNumber(metrics[i]->GetAverage())), std::stod(status[at + "[2]"]));
  }
  EXPECT_EQ(Json(kLastSample), status["sample_Time"]);
  EXPECT_EQ(Json(server->GetStatusMessage()), status["status_text"]);
  EXPECT_EQ(Json(server->GetActionMessage()), status["action_text"]);
  EXPECT_EQ(Json(std::to_string(server->GetPerformance()) + ".gif"), status["status_meter"]);

  auto& menu = all[3];
  EXPECT_EQ(Json("fixture-srv1"), menu["server_name"]);
  EXPECT_EQ("5", menu["num_of_samples"]);
  EXPECT_EQ("60", menu["sampling_freq"]);
  EXPECT_EQ(Json(server->GetModeName()), menu["mode_of_operation"]);
  EXPECT_EQ(Json("Microsoft Windows Server 2003"), menu["os_name"]);

  TextLines text;
  server->WriteConfigText(text);
  auto& inventory = all[4];
  // Compares the configuration text only; issue lines that follow it in the answer are left to the
  // byte-for-byte test.
  for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(Json(text[i]), inventory["Inventory[" + std::to_string(i) + "]"]);

  auto& graph = all[5];
  // This request sent the mask "01", so graph 0 is hidden, graph 1 is shown, and the graphs beyond
  // it fall back to shown.
  ASSERT_EQ(std::to_string(metrics.size()), graph["Graph.length"]);
  EXPECT_EQ(Json(metrics[0]->GetName()), graph["Graph[0][0]"]);
  EXPECT_EQ("0", graph["Graph[0][7]"]);  // the mask character closes each constructor
  EXPECT_EQ("1", graph["Graph[1][7]"]);
  EXPECT_EQ("1", graph["Graph[5][7]"]);  // past the mask's end: shown
  std::string scale;
  // Histories are sent scaled, together with their factor: in the enclosure test 1.5, 2.5 and 3.0
  // go out as 15,25,30 with factor 10.
  EXPECT_EQ(Json(metrics[5]->GetScaledHistoryText(metrics[5]->GetScaleFactor(scale))), graph["Graph[5][5]"]);
  EXPECT_EQ("5", graph["num_of_samples"]);

  auto& monitored = all[6];
  EXPECT_EQ("true", monitored["monitored"]);
  EXPECT_EQ(Json(kSerial), monitored["device_key"]);
  // The samples taken so far, not the analysis setting of 5 that the other tags send under the
  // same name.
  EXPECT_EQ("3", monitored["num_of_samples"]);
  EXPECT_EQ("true", all[7]["Active"]);
}

// The management server names a device by its GUID when the page has no serial.
TEST_F(DeviceTagsTest, DeviceMonitoredByGuid) {
  // This server has management key 501, the DeviceKey inserted below, which links the GUID to it.
  AddLoadedServer();
  ZR7DatabaseInterface db;
  ASSERT_TRUE(db.ExecuteSQLQuery({
      "INSERT INTO DEVICES (DeviceKey, qeguid) VALUES (501, '{9F3C-501}')",
      "INSERT INTO DB_DEVICEINFOEX (DeviceKey, SerialNumber) VALUES (501, 'FX1234SRV1')",
  }));
  // The two encoded blanks after the GUID must not prevent the match, and an empty serial
  // parameter must fall through to the GUID.
  EXPECT_EQ("monitored = true; \n device_key = 'FX1234SRV1' ; \nstatus=0;\nnum_of_samples =3;\n",
            m_web.Get("DeviceMonitored?deviceName=srv1&deviceSerialNumber=&guid=%7B9F3C-501%7D%20%20"));
  EXPECT_EQ("monitored = false; \n device_name = 'srv1'; \n",
            m_web.Get("DeviceMonitored?deviceName=srv1&guid=%7B9F3C-999%7D"));
  // A server whose management key is not known yet is not "the device without a GUID".
  m_servers.back()->SetCorvaneDeviceKey(-1);
  // The GUID lookup reports an unknown GUID as -1, the very value the server now holds as its key.
  // Comparing the two without a check would report this server as monitored.
  EXPECT_EQ("monitored = false; \n device_name = 'srv1'; \n", m_web.Get("DeviceMonitored?deviceName=srv1&guid=nothing"));
}

// Missing, busy or unselected devices: nothing, or the tag's own "not found" answer.
TEST_F(DeviceTagsTest, DevicesNotFoundOrBusy) {
  ManagedServer* server = AddLoadedServer();
  // selected: the device type names a kind of device, so IsDeviceActive and TreeInput look.
  struct Case { const char* name; std::string query; bool selected; bool busy; };
  const Case selections[] = {
      {"unknown serial", "device_key=NOSUCH&device_type=server", true, false},
      {"serial in other case", "device_key=fx1234srv1&device_type=server", true, false},
      {"device type in capitals", "device_key=FX1234SRV1&device_type=SERVER", false, false},
      {"device type with a blank", "device_key=FX1234SRV1&device_type=server+", false, false},
      {"no enclosure of this serial", "device_key=FX1234SRV1&device_type=storage", true, false},
      {"busy server", "device_key=FX1234SRV1&device_type=server", true, true},
  };
  // These tags answer with an empty body whether the device is unknown, busy or not selected by
  // its type.
  const char* silent[] = {"TreeUpdate", "GetStatusDetails", "GetCfgIssues", "MenuDetails", "InventoryDetails",
                          "GetGraphDetails"};
  for (const auto& c : selections) {
    SCOPED_TRACE(c.name);
    if (c.busy) {
      ASSERT_TRUE(server->TryLock());  // a worker holds it through every try
    }
    for (const char* tag : silent) EXPECT_EQ("", m_web.Get(std::string(tag) + "?" + c.query)) << tag;
    // Once the type is recognised, a miss is reported as inactive; an unrecognised type gets no
    // answer at all. The type must match without extra blanks, and SERVER in capitals is not
    // accepted.
    EXPECT_EQ(c.selected ? "Active = false; \n" : "", m_web.Get("IsDeviceActive?" + c.query));
    if (c.selected) {
      EXPECT_EQ("", m_web.Get("TreeInput?" + c.query));
    }
    // Checked only for the busy server because these two tags do not depend on the device type and
    // would find a free server in several of the other cases.
    if (c.busy) {
      EXPECT_EQ("", m_web.Get("StaticAnalysis?" + c.query));
      EXPECT_EQ("monitored = false; \n device_name = 'srv'; \n",
                m_web.Get("DeviceMonitored?deviceName=srv&deviceSerialNumber=FX1234SRV1"));
      // Released before the next case and before TearDown takes the server out of the list.
      server->Unlock();
    }
  }
}

// A worker holds one server through a long cycle: its tag answers after the bounded wait,
// and eight other clients' tags for another server keep answering meanwhile.
TEST_F(DeviceTagsTest, ABusyServerDelaysOnlyItsOwnTags) {
  ManagedServer* busy = AddLoadedServer();
  // Never loaded, so whether it is active does not matter; the clients only need an answer that
  // begins with "Active = ".
  auto other = std::make_unique<ManagedServer>("OTHER-1");
  other->SetServerName("other");
  other->SetKeepMonitoring(true);
  m_servers.push_back(GetServerScheduler().AddServer(std::move(other)));
  // No wait callback is set, so the default one applies and the lookup really pauses, for 60 x 100
  // ms = 6 s in all.
  LookupRetryPolicy policy;  // real pauses: 60 x 100 ms
  policy.iTries = 60;
  policy.iIntervalMs = 100;
  SetLookupRetryPolicy(policy);

  ASSERT_TRUE(busy->TryLock());
  std::atomic<bool> done{false};
  // Answers that came while the busy server's tag was still waiting. A client held up by
  // that wait could finish at most one request in it.
  std::vector<std::atomic<int>> answers(8);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < answers.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs;
    // everything else is shared by reference.
    clients.emplace_back([&, i] {
      // Each thread has its own client, so the requests do not queue up behind one another on the
      // test's side.
      httptest::Client client("127.0.0.1", m_web.Port());
      while (!done) {
        auto res = client.Get("/TAV/IsDeviceActive?device_key=OTHER-1&device_type=server");
        // `done` is checked again after the answer so that a reply arriving once the busy tag has
        // finished is not counted.
        if (!done && res && res->status == 200 && res->body.rfind("Active = ", 0) == 0) ++answers[i];
      }
    });
  }
  m_web.Client().SetReadTimeout(std::chrono::seconds(60));  // longer than the bounded wait
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = m_web.Get("IsDeviceActive?device_key=FX1234SRV1&device_type=server");
  const auto waited = std::chrono::steady_clock::now() - start;
  // The clients are stopped and joined before any check, since they use locals of this test.
  done = true;
  for (auto& t : clients) t.join();
  busy->Unlock();

  EXPECT_EQ("Active = false; \n", answer);
  // At least the full 6 s shows that every try was used; the upper limit shows that the wait is
  // bounded.
  EXPECT_GE(waited, std::chrono::milliseconds(60 * 100));
  EXPECT_LT(waited, std::chrono::seconds(60));
  // Two answers are the least that proves progress, because a blocked client could still finish
  // one.
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_GE(answers[i].load(), 2) << "client " << i;
}

TEST_F(DeviceTagsTest, UnreachableProductDatabase) {
  AddLoadedServer();
  // The connection string is shared by the whole process, so the old one is kept and put back
  // before the last requests.
  const std::string kept = RUXDatabaseInterface::GetGlobalConnectionString();
  RUXDatabaseInterface::SetGlobalConnectionString(
      "Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_Gone;Integrated Security=SSPI");
  // The server is loaded and free, yet without the product database the tag answers with this
  // error line and not with the tree.
  EXPECT_EQ("errno=0;\n ", m_web.Get("TreeInput?device_key=FX1234SRV1&device_type=server"));
  EXPECT_EQ("errno=0;\n ", m_web.Get("IsDeviceActive?device_key=FX1234SRV1&device_type=server"));
  RUXDatabaseInterface::SetGlobalConnectionString(kept);
  EXPECT_NE(std::string::npos, m_install.LogText().find("start - 0"));
  // The same request must recover as soon as the connection string is valid again, without
  // reloading the server.
  EXPECT_NE("errno=0;\n ", m_web.Get("TreeInput?device_key=FX1234SRV1&device_type=server"));
  EXPECT_NE(std::string::npos, m_install.LogText().find("start - 1"));
}

// A network-storage enclosure: its tree, status, texts, heading and state, byte for byte.
TEST_F(DeviceTagsTest, EnclosureAnswersByteForByte) {
  NSEncl* encl = AddEnclosure("ENCL-TAGS-1", "Array Box");
  const std::string q = "device_key=ENCL-TAGS-1&device_type=storage";
  // Its tree file as its writer leaves it; the tree page takes whole lines, however long.
  const std::string longName(600, 'n');
  // The empty line in the middle must still take a number and become an empty constructor call,
  // Tree[1]. The 600-character name shows that a long line is not split into two entries.
  const std::string treeFile = "\"\", 0, \"Encl\", \"Array Box\", 0, NSENCL \n\n\"Encl\", 1, \"Encl-A\", \"" +
                               longName + "\", 0, TESTNODE \n";
  std::FILE* f = std::fopen(NSEncl::ConfigTreeFilePath("Array Box", "ENCL-TAGS-1").c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs(treeFile.c_str(), f);
  // Closing flushes the text, so the file is complete before the first tag reads it.
  std::fclose(f);

  GenericObject* bus = encl->FindNode("Encl-B");
  // Written out literally, unlike the server's lines, so that the escaped quote and '<' and the
  // three decimals are themselves checked. The numbers are current, average, minimum and maximum
  // of 1.5, 2.5 and 3.0 plus the current value's own field.
  const std::string metricLine = "Status[0] = new StatusDetails('Tot\\'al \\x3CMB>/s', 3.000, 2.333, 1.500, 3.000)\n";
  struct Case { std::string request, want; };
  // The enclosure itself has no metrics, so its GetStatusDetails starts at sample_Time, while
  // Encl-B starts with its metric line. The meter is 3.gif for Encl-B but 1.gif for the enclosure,
  // which shows its own status and not that of its subtree. Unlike for a server, a trailing blank
  // in the serial makes IsDeviceActive miss. StaticAnalysis has nothing to say about an enclosure,
  // and a graph requested without a mask ends in 1, shown.
  const Case cases[] = {
      {"TreeInput?" + q,
       "Tree[0] = new TreeDetails(\"\", 0, \"Encl\", \"Array Box\", 0, NSENCL);\nTree[1] = new TreeDetails();\n"
       "Tree[2] = new TreeDetails(\"Encl\", 1, \"Encl-A\", \"" + longName + "\", 0, TESTNODE);\n"
       "cfg_time='2005-10-03 11:00:00';\n"},
      {"TreeUpdate?" + q + "&cfg_time=2005-10-03+11:00:00",
       "reload_tree=false;\ntimer=90;\n"
       "TreeArray[0] = new TreeStatus('Encl-A',0);\nTreeArray[1] = new TreeStatus('Encl-B',3);\n"
       "TreeArray[2] = new TreeStatus('Encl-B-0',1);\nTreeArray[3] = new TreeStatus('Encl-B-1',3);\n"
       "TreeArray[4] = new TreeStatus('Encl-C',2);\nTreeArray[5] = new TreeStatus('Encl',3);\n"
       "cfg_time='2005-10-03 11:00:00';\n"},
      {"GetStatusDetails?" + q + "&key=Encl-B",
       metricLine + "sample_Time= '10/03/2005 11:30:00';\nnavigation_text='Bus 2';\nstatus_text='" +
           JsEscape(bus->GetStatusMessage()) + "';\naction_text='';\ntimer=90;\nstatus_meter='3.gif';\n"},
      {"GetStatusDetails?" + q,
       "sample_Time= '10/03/2005 11:30:00';\nnavigation_text='Array Box';\nstatus_text='" +
           JsEscape(encl->GetStatusMessage()) + "';\naction_text='';\ntimer=90;\nstatus_meter='1.gif';\n"},
      {"GetCfgIssues?" + q + "&key=Encl-B", "Inventory[0] = 'Issue of Bus 2'\n"},
      {"GetCfgIssues?" + q + "&key=Encl-A", ""},
      {"InventoryDetails?" + q + "&key=Encl-B",
       "Inventory[0] = 'Bus 2 \\'text\\''\nInventory[1] = '&nbsp'\n"
       "Inventory[2] = '\\x3C!=DVTT_Configuration_Issue_Hdr=RUXMSG>*Configuration Issues\\x3C!/DVTT_Configuration_Issue_Hdr>'\n"
       "Inventory[3] = 'Issue of Bus 2'\nnavigation_text='Bus 2';\ntimer=90;\nsample_Time= '10/03/2005 11:30:00';\n"
       "status_meter='3.gif';\n"},
      {"MenuDetails?" + q, "server_name = 'Array Box';\nnum_of_samples =7;\nsampling_freq =90;\nmode_of_operation= '1';\n"},
      {"IsDeviceActive?" + q, "Active = true; \n "},
      {"IsDeviceActive?device_key=ENCL-TAGS-1+&device_type=storage", "Active = false; \n"},
      {"DeviceMonitored?deviceName=box&deviceSerialNumber=ENCL-TAGS-1&device_type=storage",
       "monitored = true; \n device_key = 'ENCL-TAGS-1' ; \nstatus=1;\nnum_of_samples =0;\n"},
      {"DeviceMonitored?deviceName=box&deviceSerialNumber=ENCL-TAGS-2&device_type=storage",
       "monitored = false; \n device_name = 'box'; \n"},
      {"StaticAnalysis?" + q, ""},
      {"GetGraphDetails?" + q + "&key=Encl-B-1",
       "ArrayValues = '15,25,30' \nGraph[0] = new GraphDetails('Tot\\'al \\x3CMB>/s', 3.000, 2.333, 1.500, 3.000, "
       "ArrayValues, 10, 1)\nsample_Time= '10/03/2005 11:30:00';\nnavigation_text='Disk 1';\ntimer=90;\n"
       "num_of_samples =7;\nstatus_meter='3.gif';\nstatus_text='" +
           JsEscape(encl->FindNode("Encl-B-1")->GetStatusMessage()) + "';\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(c.want, m_web.Get(c.request));
  }
  // Logging drives mode_of_operation and initialisation drives Active. The inactive answer ends in
  // a blank after the line break, which sets it apart from the answer for an enclosure that was
  // not found.
  encl->SetLogStatistics(false);
  encl->SetInitialized(false);
  EXPECT_EQ("server_name = 'Array Box';\nnum_of_samples =7;\nsampling_freq =90;\nmode_of_operation= '0';\n",
            m_web.Get("MenuDetails?" + q));
  EXPECT_EQ("Active = false; \n ", m_web.Get("IsDeviceActive?" + q));
}

// A name holding quotes, a script end tag and a line break stays one string value in every
// answer that carries it, and the tree file is found through the same file-name sanitiser.
TEST_F(DeviceTagsTest, HostileNamesStayOneStringValue) {
  ASSERT_TRUE(tagtest::HaveNode()) << "node is missing (scripts/test.sh installs nodejs)";
  AddLoadedServer(kHostile);
  // The serial is hostile too, since it comes back as device_key and has to survive the query
  // string, hence Encode below.
  const std::string hostileSerial = std::string("E'1\"</script>\n");
  NSEncl* encl = AddEnclosure(hostileSerial, kHostile);
  // SetName belongs to TestNode, and FindNode returns only the base type; Encl-A is a TestNode
  // made by AddEnclosure.
  static_cast<TestNode*>(encl->FindNode("Encl-A"))->SetName(kHostile);  // names come from agents
  const std::string server = "device_key=FX1234SRV1&device_type=server";
  const std::string storage = "device_key=" + Encode(hostileSerial) + "&device_type=storage";
  // The positions matter: values[0] to values[7] below are the results of these requests in this
  // order.
  const std::string requests[] = {
      "MenuDetails?" + server,
      "StaticAnalysis?" + server,
      "TreeInput?" + server,
      "MenuDetails?" + storage,
      "GetStatusDetails?" + storage,
      "InventoryDetails?" + storage + "&key=Encl-A",
      "DeviceMonitored?deviceName=" + Encode(kHostile) + "&deviceSerialNumber=NONE",
      "DeviceMonitored?deviceName=x&device_type=storage&deviceSerialNumber=" + Encode(hostileSerial),
  };
  std::vector<std::string> answers;
  for (const std::string& request : requests) {
    answers.push_back(m_web.Get(request));
    // An HTML parser ends a script at its end tag even inside a string, so "</" must not appear in
    // the raw answer; '<' is sent as \x3C.
    EXPECT_EQ(std::string::npos, answers.back().find("</")) << request;
  }
  // Running the answers undoes the escaping, so each value must equal the original text exactly. A
  // string broken by a quote or line break could not give that.
  auto values = tagtest::EvaluateAll(answers);
  EXPECT_EQ(Json(kHostile), values[0]["server_name"]);
  EXPECT_EQ(Json("<!=DVST_Server_Name=RUXMSG>Server Name: <b><!/DVST_Server_Name>" + std::string(kHostile) + "</b>"),
            values[1]["Inventory[0]"]);
  // The server's name cannot serve as a file name as it stands, so getting a tree entry at all
  // shows that writer and tag agree on the changed name.
  EXPECT_EQ("\"Server\"", values[2]["Tree[0][2]"]);  // the tree file of the sanitised name
  EXPECT_EQ(Json(kHostile), values[3]["server_name"]);
  EXPECT_EQ(Json(kHostile), values[4]["navigation_text"]);
  EXPECT_EQ(Json(kHostile + std::string(" 'text'")), values[5]["Inventory[0]"]);
  // No device has the serial NONE, so this is the name from the request sent back, not one stored
  // with a device.
  EXPECT_EQ(Json(kHostile), values[6]["device_name"]);
  EXPECT_EQ(Json(hostileSerial), values[7]["device_key"]);
}

}  // namespace
