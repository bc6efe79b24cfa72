// The tree page of an enclosure the registry read from the Windows fixture server's agent
// (storage index 1, its serial and name changed here): the page reads the tree file the
// enclosure wrote, found through the same file-name sanitiser, whatever the name holds.
#include <gtest/gtest.h>

#include <string>

#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "foundation/gate_lock_guard.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/engine/web/web_test_support.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/test_installation.h"

namespace {

TEST(NSEnclTreePage, AnswersTheTreeFileTheEnclosureWrote) {
  constexpr const char* kAgent = "10.0.0.37";
  constexpr const char* kSerial = "ENCL-TREE-PAGE-1";
  const std::string name = "../rack/7 \"east\"";
  tavtest::TestInstallation install;
  install.WriteBaseFile("htm/.keep", "");
  tavtest::FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use{fake};
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Play(fake, kAgent, "server-win.snmprec", AgentVersionInfo::kOsWindows));
  fake.SetText(kAgent, "public", std::string(NSEncl::kStorageEntry) + "3.1", kSerial);
  fake.SetText(kAgent, "public", std::string(NSEncl::kStorageEntry) + "4.1", name);

  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  NSEncl* encl;
  {
    GateLockGuard hold(registry.GetLock());
    encl = registry.CreateAndAdd(agent.session, 1);  // kept by the registry until exit
  }
  ASSERT_NE(nullptr, encl);
  ASSERT_EQ(name, encl->GetName());
  const std::string path = NSEncl::ConfigTreeFilePath(name, kSerial);
  ASSERT_EQ(install.BaseFolder() + "/htm/", path.substr(0, path.rfind('/') + 1));

  // Each line of the file, its trailing blanks removed, as one entry of the answer, where
  // "<" reads "\x3C" (the file holds no single quote).
  const std::string file = tavtest::ReadFile(path);
  ASSERT_FALSE(file.empty());
  std::string want;
  int n = 0;
  for (size_t start = 0; start < file.size();) {
    const size_t end = file.find('\n', start);
    std::string line = file.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    for (size_t at = line.find('<'); at != std::string::npos; at = line.find('<', at)) line.replace(at, 1, "\\x3C");
    want += "Tree[" + std::to_string(n++) + "] = new TreeDetails(" + line + ");\n";
    start = end + 1;
  }
  want += "cfg_time='" + encl->GetConfigTime() + "';\n";
  EXPECT_GT(n, 10);
  EXPECT_EQ(0u, want.find("Tree[0] = new TreeDetails(\"\",  0, \"NSEncl\",  \"TVE FSE-300\",  0, FIBREARRAY);\n"));

  tavtest::EngineWeb web;
  EXPECT_EQ(want, web.Get("TreeInput", std::string("device_key=") + kSerial + "&device_type=storage"));
}

}  // namespace
