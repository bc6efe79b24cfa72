// The agent of a storage test: a fixture server (tests/fixtures/agents) served by the
// simulator, or the same data played by the scripted agent so that a test can make reads
// fail. Holds the session and the agent information the storage classes load with; closes
// the session at its end. Test thread only.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/framework/agent_version_info.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/snmprec_loader.h"
#include "tests/fakes/snmpsim_environment.h"

namespace tavtest {

struct StorageTestAgent {
  SnmpSession session;
  AgentVersionInfo info;

  ~StorageTestAgent() { session.CloseSession(); }

  // The simulator, answering with the data file named by the community.
  ::testing::AssertionResult Serve(const std::string& community, int osType) {
    const std::string agent = SnmpsimAgent();
    if (agent.empty()) return ::testing::AssertionFailure() << "no simulator";
    return Open(agent, community, osType);
  }
  // The scripted agent `agent`, loaded with a data file of tests/fixtures/agents.
  ::testing::AssertionResult Play(FakeSnmpManager& fake, const std::string& agent, const std::string& file,
                                  int osType) {
    std::string error;
    if (!LoadSnmprecFile(fake, agent, "public", AgentFixturesDir() + "/" + file, &error))
      return ::testing::AssertionFailure() << error;
    return Open(agent, "public", osType);
  }

 private:
  ::testing::AssertionResult Open(const std::string& agent, const std::string& community, int osType) {
    session.SetAgent(agent);
    session.SetCommunity(community);
    info.SetOsType(osType);
    if (!session.OpenSession()) return ::testing::AssertionFailure() << "no session to " << agent;
    return ::testing::AssertionSuccess();
  }
};

}  // namespace tavtest
