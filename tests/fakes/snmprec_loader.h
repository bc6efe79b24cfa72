// Puts agent data in the simulator's file form ("oid|tag|value" lines, as in
// tests/fixtures/agents/*.snmprec) into a FakeSnmpManager, so that a test can play a fixture
// agent's data and then script failures into it. Tags: 2 INTEGER, 4 OCTET STRING (4x: hex
// bytes), 64 IpAddress, 65 Counter32, 66 Gauge32, 67 TimeTicks. Test thread only.
#pragma once

#include <string>

#include "tests/fakes/fake_snmp_manager.h"

namespace tavtest {

// False with the line and reason in *pError for a line it cannot take; lines before it stay.
bool LoadSnmprec(FakeSnmpManager& fake, const std::string& agent, const std::string& community,
                 const std::string& text, std::string* pError);
bool LoadSnmprecFile(FakeSnmpManager& fake, const std::string& agent, const std::string& community,
                     const std::string& path, std::string* pError);

}  // namespace tavtest
