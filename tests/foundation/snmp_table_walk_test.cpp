#include "foundation/snmp_table_walk.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/fake_snmp_manager.h"

namespace {

using tavtest::FakeSnmpManager;

const char* kAgent = "10.0.0.9";
const char* kColumn1 = ".1.3.6.1.4.1.32473.1.2.2.1.1";

class SnmpTableWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_fake.SetInteger(kAgent, "public", ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
    m_session.SetAgent(kAgent);
    m_session.SetCommunity("public");
  }
  std::vector<std::string> Rows(const std::string& column, bool* pClean) {
    std::vector<std::string> rows;
    SnmpTableWalk walk(m_session, column);
    for (SnmpValue v; walk.Next(v);) rows.push_back(SnmpTableWalk::RowSuffix(v, column));
    *pClean = walk.EndedCleanly();
    return rows;
  }
  FakeSnmpManager m_fake;
  tavtest::ScopedSnmpManager m_use{m_fake};
  SnmpSession m_session;
};

TEST_F(SnmpTableWalkTest, EndsAtTheNextColumnByWholeComponents) {
  m_fake.SetInteger(kAgent, "public", std::string(kColumn1) + ".1", 11);
  m_fake.SetInteger(kAgent, "public", std::string(kColumn1) + ".8.16", 12);
  m_fake.SetInteger(kAgent, "public", ".1.3.6.1.4.1.32473.1.2.2.1.10.1", 99);
  ASSERT_TRUE(m_session.OpenSession());
  bool clean = false;
  EXPECT_EQ((std::vector<std::string>{".1", ".8.16"}), Rows(kColumn1, &clean));
  EXPECT_TRUE(clean);
}

TEST_F(SnmpTableWalkTest, AFailedReadEndsTheWalkUncleanly) {
  m_fake.SetInteger(kAgent, "public", std::string(kColumn1) + ".1", 11);
  m_fake.SetInteger(kAgent, "public", std::string(kColumn1) + ".2", 12);
  ASSERT_TRUE(m_session.OpenSession());
  m_fake.FailRequests(kAgent, std::string(kColumn1) + ".1", 1);
  bool clean = true;
  EXPECT_EQ((std::vector<std::string>{".1"}), Rows(kColumn1, &clean));
  EXPECT_FALSE(clean);
}

// An agent that answers a GET-NEXT with the very name asked for would keep a plain loop
// reading the same row for ever.
TEST_F(SnmpTableWalkTest, AReplyRepeatingTheNameAskedForEndsTheWalk) {
  m_fake.SetInteger(kAgent, "public", std::string(kColumn1) + ".1", 11);
  m_fake.SetInteger(kAgent, "public", std::string(kColumn1) + ".2", 12);
  m_fake.RepeatNameOnGetNext(kAgent, std::string(kColumn1) + ".1");
  ASSERT_TRUE(m_session.OpenSession());
  m_fake.ClearRecords();
  bool clean = true;
  EXPECT_EQ((std::vector<std::string>{".1"}), Rows(kColumn1, &clean));
  EXPECT_FALSE(clean);
  EXPECT_EQ(2, m_fake.RequestCount());
}

TEST(SnmpTableWalk, OrdersIdentifiersByNumbers) {
  struct Case { const char* after; const char* before; bool want; };
  const Case kCases[] = {
      {".1.3.6.1.10", ".1.3.6.1.9", true},    // 10 > 9 numerically, not as text
      {".1.3.6.1.9", ".1.3.6.1.10", false},
      {".1.3.6.1.1", ".1.3.6.1.1", false},    // the same name does not move on
      {".1.3.6.1.1.0", ".1.3.6.1.1", true},   // below the name asked for
      {".1.3.6.1", ".1.3.6.1.1", false},      // an earlier name
      {".1.3.6.1.", ".1.3.6.1", false},       // a trailing dot adds no number
      {".1.3..1", ".1.3.0", true},            // an empty part counts 0
      {".1.3.99999999999", ".1.3.4294967295", false},  // past 32 bits counts as the largest
      {"1.3.6", ".1.3.6", true},              // without the leading dot: 1 > 0 at the start
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.after) + " after " + c.before);
    EXPECT_EQ(c.want, SnmpTableWalk::MovesPast(c.after, c.before));
  }
}

}  // namespace
