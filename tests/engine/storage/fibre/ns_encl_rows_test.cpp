// The network-storage enclosure's tree file, texts, sampling and analysis, and its rows on
// the test installation's catalog, for the enclosure at storage index 1 of the Windows
// fixture server's agent.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/agent_version_info.h"
#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_cntlr.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_phy_drive.h"
#include "engine/storage/fibre/ns_scsi_bus.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "platform/database/fault_plan.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"

namespace {

constexpr int kOs = AgentVersionInfo::kOsWindows;

std::string Fixture(const std::string& name) { return std::string(TAV_FIXTURES_DIR) + "/" + name; }

// The fixture enclosure, loaded, with the shares that the servers' drives would own.
class NSEnclRows : public ::testing::Test {
 protected:
  void SetUp() override {
    m_install.WriteBaseFile("htm/.keep", "");
    ASSERT_TRUE(m_agent.Serve("server-win", kOs));
    ASSERT_TRUE(m_encl.Initialize(m_agent.session, 1));
  }
  void TearDown() override { m_shares.clear(); }

  NSServerShare* Share(const std::string& serial, int32_t index) {
    NSServerShare* share = m_encl.GetServerShare(serial, index);
    for (auto& s : m_shares)
      if (s.get() == share) return share;
    m_shares.emplace_back(share);
    return share;
  }
  std::string TreeFile() { return NSEncl::ConfigTreeFilePath(m_encl.GetName(), m_encl.GetSerial()); }

  tavtest::TestInstallation m_install;
  tavtest::StorageTestAgent m_agent;
  NSEncl m_encl;
  std::vector<std::unique_ptr<NSServerShare>> m_shares;
};

TEST_F(NSEnclRows, TreeFileLineForLineAndReadBackWithTwoBlanks) {
  NSServerShare* share = Share("SRV-0001", m_encl.GetLogicalDrive(0)->GetNumber());
  share->SetDisplayName("web-01: Disk 2");
  m_encl.AddServerName("web-01");  // refreshes: the share joins the tree
  EXPECT_EQ(tavtest::ReadFile(Fixture("engine/ns-encl-tree.txt")), tavtest::ReadFile(TreeFile()));
  EXPECT_EQ("NSEncl-AR-0-LD-0-SS-0", share->GetNodeKey());

  std::string text;
  ASSERT_TRUE(m_encl.ReadTreeFile(text));
  EXPECT_EQ(0u, text.find("\"\",  0, \"NSEncl\",  \"TVE FSE-300\",  0, FIBREARRAY  \n\"NSEncl\", 1, ")) << text;

  // Every stored line ends with two blanks and a line feed, whatever its length; an
  // unterminated last line loses its last character as the others lose their line feed.
  const std::string longLine(700, 'x');
  std::FILE* f = std::fopen(TreeFile().c_str(), "w");
  std::fputs(("a \n" + longLine + " \nlast").c_str(), f);
  std::fclose(f);
  ASSERT_TRUE(m_encl.ReadTreeFile(text));
  EXPECT_EQ("a  \n" + longLine + "  \nlas \n", text);
  std::remove(TreeFile().c_str());
  text = "kept";
  EXPECT_FALSE(m_encl.ReadTreeFile(text));
  EXPECT_EQ("kept", text);
}

TEST_F(NSEnclRows, ANameWithSeparatorsAndQuotesKeepsTheTreeFileInHtm) {
  m_encl.SetName("../rack \"7\"/shelf");
  ASSERT_TRUE(m_encl.WriteConfigTree(nullptr));
  const std::string path = TreeFile();
  EXPECT_EQ(m_install.BaseFolder() + "/htm/", path.substr(0, path.rfind('/') + 1));
  std::string text;
  EXPECT_TRUE(m_encl.ReadTreeFile(text));
  EXPECT_EQ(0u, text.find("\"\",  0, \"NSEncl\",  ")) << text;
}

TEST(NSEnclTreeFile, WithoutItsFolderNoKeyChanges) {
  tavtest::TestInstallation install;  // no htm folder
  NSEncl e("ENC-1");
  e.SetNodeKey("before");
  EXPECT_FALSE(e.WriteConfigTree(nullptr));
  EXPECT_EQ("before", e.GetNodeKey());
}

}  // namespace
