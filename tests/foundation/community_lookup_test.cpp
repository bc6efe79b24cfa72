/*
 * Tests how GetCommunityString finds an agent's SNMP community in nodesecurity.xml. The device's
 * own entry wins; otherwise the numbered default entries are probed in file order until the agent
 * answers one, and "Undefined" is the result when none does. Most tests put a fake SNMP manager in
 * place, set its answers and write the file before the lookup, then compare the result with the
 * recorded traffic. Many also check that CommunityLock is free afterwards, on success and after an
 * exception.
 */
#include "foundation/community_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/cwolk_exception.h"
#include "foundation/snmp_session.h"
#include "foundation/zr7_database_interface.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/short_timeout_manager.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"

namespace {

using tavtest::FakeSnmpManager;

// A management-server install folder in the private registry, with its config folder.
class CommunityLookupTest : public ::testing::Test {
 protected:
  CommunityLookupTest()
      : m_registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings]\n"
                   "InstallPath=" + m_install.path() + "\n") {
    // The lookup needs the database type from this file even when no device key is given; without
    // the install path it throws, as a test below shows.
    m_install.Write("config/globalsettings.props", "dbType=MSSQL\n");
  }
  void WriteNodeSecurity(const std::string& xml) { m_install.Write("config/nodesecurity.xml", xml); }
  void UseFixture(const std::string& name) {
    WriteNodeSecurity(tavtest::ReadFile(std::string(TAV_FIXTURES_DIR) + "/nodesecurity/" + name));
  }
  // TryLock is used so that a lock left held fails the test instead of blocking it.
  static bool LockIsFree() {
    if (!CommunityLock.TryLock()) return false;
    CommunityLock.Unlock();
    return true;
  }

  // Must stay declared before the registry, whose text is built from this folder's path.
  tavtest::TempDir m_install;
  tavtest::TempRegistry m_registry;
};

// Name and children go in unescaped, so callers pass text that is already valid XML.
std::string Node(const std::string& name, const std::string& children) {
  return "<node name=\"" + name + "\">" + children + "</node>";
}
std::string Snmp(const std::string& encoded) { return "<c protocol=\"snmp\" value=\"" + encoded + "\"/>"; }
std::string Doc(const std::string& nodes) { return "<nodesecurity>" + nodes + "</nodesecurity>"; }

const char* kAgent = "10.1.1.1";
// Base64 of "public", "private", "alpha", "beta".
const char* kPublic = "cHVibGlj";
const char* kPrivate = "cHJpdmF0ZQ==";
const char* kAlpha = "YWxwaGE=";
const char* kBeta = "YmV0YQ==";

TEST_F(CommunityLookupTest, ReadsTheFileAsTheManagementServerWritesIt) {
  struct Case {
    const char* name;
    const char* agent;
    std::string xml;
    std::vector<std::string> answering;  // communities the agent answers
    std::string want;
    std::vector<std::string> probed;     // communities tried, in order
  };
  // An empty value means different things by place: in the device's own entry it is the answer and
  // ends the search, in a default entry it yields no candidate and the next default is tried. File
  // order counts, not the number: @default3 stands before @default1, so "alpha" is probed before
  // "beta". Names such as @default9, @DEFAULT1 and @default are not probed at all.
  const Case cases[] = {
      {"own entry wins without a probe", kAgent, Doc(Node("@default1", Snmp(kPublic)) + Node(kAgent, Snmp(kPrivate))),
       {"public"}, "private", {}},
      {"own entry with an empty value", kAgent, Doc(Node(kAgent, Snmp("")) + Node("@default1", Snmp(kPublic))),
       {"public"}, "", {}},
      {"the later of two own entries", kAgent, Doc(Node(kAgent, Snmp(kAlpha)) + Node(kAgent, Snmp(kBeta))), {}, "beta", {}},
      {"only the first snmp child counts", kAgent,
       Doc(Node(kAgent, "<c protocol=\"http\" value=\"eA==\"/>" + Snmp(kAlpha) + Snmp(kBeta))), {}, "alpha", {}},
      {"a name differing in case is another device", "db7.example.com", Doc(Node("DB7.example.com", Snmp(kAlpha))), {},
       "Undefined", {}},
      {"defaults in file order", kAgent, Doc(Node("@default3", Snmp(kAlpha)) + Node("@default1", Snmp(kBeta))), {"beta"},
       "beta", {"alpha", "beta"}},
      {"empty first snmp value of a default gives no candidate", kAgent,
       Doc(Node("@default1", Snmp("") + Snmp(kAlpha)) + Node("@default2", Snmp(kBeta))), {"alpha", "beta"}, "beta",
       {"beta"}},
      {"not defaults", kAgent, Doc(Node("@default9", Snmp(kAlpha)) + Node("@DEFAULT1", Snmp(kBeta)) + Node("@default", Snmp(kAlpha))),
       {"alpha", "beta"}, "Undefined", {}},
      {"nested node elements and text children", kAgent,
       "<a><b>" + Node("@default5", "text<!-- c -->" + Snmp(kAlpha)) + "</b></a>", {"alpha"}, "alpha", {"alpha"}},
      {"no default answers", kAgent, Doc(Node("@default1", Snmp(kAlpha))), {}, "Undefined", {"alpha"}},
      {"ill-formed file", kAgent, "<nodesecurity><node name=\"@default1\">", {"public"}, "Undefined", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case keeps the recorded requests and the open and close counts to that
    // case.
    FakeSnmpManager fake;
    tavtest::ScopedSnmpManager use(fake);
    // The agent answers only for the communities named here; a probe with another one gets no
    // answer and the search goes on.
    for (const auto& community : c.answering)
      fake.SetInteger(c.agent, community, ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
    WriteNodeSecurity(c.xml);
    EXPECT_EQ(c.want, GetCommunityString(-1, c.agent));
    std::vector<std::string> probed;
    for (const auto& r : fake.Requests()) probed.push_back(r.community);
    // Comparing the whole list shows the order, that the search stops at the first answer, and
    // that an own entry causes no request.
    EXPECT_EQ(c.probed, probed);
    EXPECT_EQ(fake.OpenCount(), fake.CloseCount()) << "every probing session is closed";
    EXPECT_TRUE(LockIsFree());
  }
}

// With a device key, the entry is looked up under the device's stored name instead of the agent
// address.
TEST(CommunityLookupDevice, NamedByItsFullDnsName) {
  struct Case {
    const char* name;
    const char* dbType;
    const char* storedName;  // fullDNSName of device 7, as an SQL literal
    const char* entryName;   // the node element in the file
    const char* want;
  };
  // The stored name loses its blanks at the end before it is compared. A null name is one blank
  // with "MSSQL", so a node named " " matches, while with "Oracle" it falls back to the address.
  // An entry under the address does not count once the device has a name.
  const Case cases[] = {
      {"full DNS name", "MSSQL", "'srv7.example.net  '", "srv7.example.net", "alpha"},
      {"address entry no longer matches", "MSSQL", "'srv7.example.net'", kAgent, "Undefined"},
      {"null name on SQL Server is one blank", "MSSQL", "NULL", " ", "alpha"},
      {"null name on Oracle: the agent address", "Oracle", "NULL", kAgent, "alpha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavtest::TestInstallation install(c.dbType);
    ZR7DatabaseInterface db;
    // The name is put in as an SQL literal with its own quotes, so that NULL can be given without
    // them.
    ASSERT_TRUE(db.ExecuteSQLQuery({std::string("INSERT INTO Devices (DeviceKey, fullDNSName) VALUES (7, ") +
                                    c.storedName + ")"}));
    install.WriteManagementConfig("nodesecurity.xml", Doc(Node(c.entryName, Snmp(kAlpha))));
    FakeSnmpManager fake;
    tavtest::ScopedSnmpManager use(fake);
    EXPECT_EQ(c.want, GetCommunityString(7, kAgent));
  }
}

// The parsed file is kept between lookups once it has settled; a changed file, in place with
// the same size and times or replaced by another, and a removed one count from the next
// lookup.
TEST_F(CommunityLookupTest, ChangedFileTakesEffectAtTheNextLookup) {
  FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use(fake);
  const std::string path = m_install.File("config/nodesecurity.xml");
  // The access and modification times, both a minute back, so that the file looks settled and its
  // parsed form may be kept.
  const timespec aged[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
  auto write = [&](const std::string& file, const char* encoded) {
    // The temporary stream closes at the end of this statement. The text must be written out
    // before the times are set, or the late write would renew them.
    std::ofstream(file, std::ios::trunc) << Doc(Node(kAgent, Snmp(encoded)));
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), aged, 0));
  };
  write(path, kAlpha);
  EXPECT_EQ("alpha", GetCommunityString(-1, kAgent));
  // The second lookup may use the kept form and must give the same answer.
  EXPECT_EQ("alpha", GetCommunityString(-1, kAgent));
  // Both encoded values have eight characters, so neither size nor modification time shows the
  // change. utimensat cannot set back the inode's change time.
  write(path, kBeta);  // the same size, and the same times once set back
  EXPECT_EQ("beta", GetCommunityString(-1, kAgent));
  const std::string other = m_install.File("config/other.xml");
  write(other, kPublic);
  // The rename puts another file, with its own inode, under the same path, again with equal size
  // and times.
  ASSERT_EQ(0, std::rename(other.c_str(), path.c_str()));
  EXPECT_EQ("public", GetCommunityString(-1, kAgent));
  std::remove(path.c_str());
  EXPECT_EQ("Undefined", GetCommunityString(-1, kAgent));
  // The agent had its own entry or there was no file, so no step needed a probe.
  EXPECT_EQ(0, fake.OpenCount());
}

TEST_F(CommunityLookupTest, NoFileMeansNoTraffic) {
  FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use(fake);
  // The agent would answer to "public", so a probe made without a file would change the result.
  fake.SetInteger(kAgent, "public", ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
  EXPECT_EQ("Undefined", GetCommunityString(-1, kAgent));
  EXPECT_EQ(0, fake.OpenCount());
  EXPECT_TRUE(LockIsFree());
}

TEST_F(CommunityLookupTest, UnreadableSettingsLeaveTheLookup) {
  FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use(fake);
  // This registry takes the place of the fixture's until the test ends, so the install path cannot
  // be found.
  tavtest::TempRegistry noInstallPath("");
  try {
    GetCommunityString(-1, kAgent);
    // Reached only if the lookup returns normally, which would otherwise let the test pass
    // unnoticed.
    ADD_FAILURE() << "the database type could not be read";
  } catch (const CWOLKException& e) {
    EXPECT_EQ(FileOpenFailed, e.GetCode());
  }
  EXPECT_EQ(0, fake.OpenCount());
  EXPECT_TRUE(LockIsFree());
}

TEST_F(CommunityLookupTest, FailuresLeaveTheLockFree) {
  FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use(fake);
  WriteNodeSecurity(Doc(Node("@default1", Snmp(kAlpha))));
  // A refused open is not treated like a missing answer: it ends the lookup with an exception
  // instead of moving on to the next default.
  fake.FailOpen(kAgent, EHOSTUNREACH);
  try {
    GetCommunityString(-1, kAgent);
    ADD_FAILURE() << "the probe's refused open passes through";
  } catch (const CWOLKException& e) {
    EXPECT_EQ(SnmpOpenFailed, e.GetCode());
  }
  EXPECT_TRUE(LockIsFree());

  // The zero takes back the refused open, so the probe gets as far as its close, and that failure
  // must also leave the lock free.
  fake.FailOpen(kAgent, 0);
  fake.FailClose(kAgent, EIO);
  EXPECT_THROW(GetCommunityString(-1, kAgent), CWOLKException);
  EXPECT_TRUE(LockIsFree());
}

TEST_F(CommunityLookupTest, ThirdDefaultAnswersOnTheSimulator) {
  const std::string agent = tavtest::SnmpsimAgent();
  ASSERT_FALSE(agent.empty());
  // Short for the communities the simulator ignores, long enough for its answer under load.
  tavtest::ShortTimeoutManager shortTimeout(250);
  tavtest::ScopedSnmpManager use(shortTimeout);
  UseFixture("third_default_answers.xml");

  EXPECT_EQ("snmpvalues", GetCommunityString(-1, agent));
  std::vector<std::string> tried;
  // The manager records the community of each open, so the list shows the probes in order, ending
  // with the one that answered.
  for (const auto& open : shortTimeout.Requested()) tried.push_back(open.community);
  EXPECT_EQ((std::vector<std::string>{"nosuch-a", "nosuch-b", "snmpvalues"}), tried);
  EXPECT_TRUE(LockIsFree());

  // A session whose community is not known yet finds it at its open.
  SnmpSession session;
  // Only the agent is set, so OpenSession has to look the community up itself.
  session.SetAgent(agent);
  EXPECT_TRUE(session.OpenSession());
  EXPECT_EQ("snmpvalues", session.GetCommunity());
  EXPECT_TRUE(session.CloseSession());
}

TEST_F(CommunityLookupTest, UndefinedLookupMakesTheOpenFail) {
  FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use(fake);
  fake.SetInteger(kAgent, "public", ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
  SnmpSession session;
  session.SetAgent(kAgent);
  EXPECT_FALSE(session.OpenSession()) << "no file: the open goes on with \"Undefined\"";
  // An open with the text "Undefined" is really made. It fails because the agent answers to
  // "public" alone, and the session keeps the text as its community.
  EXPECT_EQ("Undefined", fake.LastOpen().community);
  EXPECT_EQ("Undefined", session.GetCommunity());
  // The session is closed even though its open returned false, and the close succeeds.
  EXPECT_TRUE(session.CloseSession());
}

}  // namespace
