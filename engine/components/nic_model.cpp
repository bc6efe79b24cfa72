/*
 * Resolves a reported board name to one row of the reference table. Load tries the name without
 * blanks, then a key built from the NC number, and falls back to placeholder values, so the
 * getters give usable text even when nothing matched. IsFound tells the two outcomes apart.
 */
#include "engine/components/nic_model.h"

#include "foundation/ado_record_set.h"
#include "foundation/cwolk_exception.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "foundation/sql_literal.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool NICModel::Load(const std::string& boardName) {
  std::string key = boardName;
  RemoveBlanks(key);
  if (Query(key)) return true;
  int32_t number = FallbackNumber(boardName);
  if (number > 0 && Query("NC" + std::to_string(number))) return true;
  SetNotFound();
  return false;
}

// "DV NC1234" has " NC" at position 2 and 9 - 2 = 7 characters from there, so it gives 1234 and
// Load queries "NC1234". "DV NC12" has only 5 and gives 0. Leading zeros are lost: "NC0012"
// becomes the key "NC12".
int32_t NICModel::FallbackNumber(const std::string& boardName) {
  if (!StartsWith(boardName, "DV ") && !StartsWith(boardName, "Torvex ")) return 0;
  size_t at = boardName.find(" NC");
  if (at == std::string::npos || boardName.size() - at < 7) return 0;
  int64_t number = 0;
  for (size_t i = at + 3; i < boardName.size() && boardName[i] >= '0' && boardName[i] <= '9'; ++i) {
    number = number * 10 + (boardName[i] - '0');
    if (number > INT32_MAX) return 0;  // no model has such a number
  }
  return static_cast<int32_t>(number);
}

// Succeeds only on exactly one matching row; any other count leaves the record untouched. An
// exception halfway through may leave it partly filled, which is harmless because Load then
// overwrites all fields, through the fallback query or SetNotFound.
bool NICModel::Query(const std::string& key) {
  const std::string query =
      "SELECT Model_Name, Embedded, Multi_Port, Base_Card, Daughter_Card, Supported_Mbit, Supported_PCI "
      "FROM Supported_NICs WHERE Model_Id = " + SqlText(key);
  try {
    RUXDatabaseInterface db;
    AdoRecordSet rs;
    int32_t count = db.OpenAndGetRecordSet(query, rs, false);
    if (count == 1) {
      m_bFound = true;
      m_sModelId = key;
      m_sModelName = rs.GetFieldValue("Model_Name");
      m_iEmbedded = rs.GetFieldInt("Embedded");
      m_iMultiPort = rs.GetFieldInt("Multi_Port");
      m_iBaseCard = rs.GetFieldInt("Base_Card");
      m_iDaughterCard = rs.GetFieldInt("Daughter_Card");
      m_iSupportedMbit = rs.GetFieldInt("Supported_Mbit");
      m_supportedPci.SetCode(rs.GetFieldInt("Supported_PCI"));
    }
    // A count that could not be read leaves the connection open as well.
    if (count == 1 || count < 0) db.CloseConnectionAndSet(rs);
    return count == 1;
  } catch (const CWOLKException&) {
    return false;  // settings unreadable: the model counts as not found
  }
}

// Resets every field, so a record that is loaded again keeps nothing of its previous model.
void NICModel::SetNotFound() {
  m_bFound = false;
  m_sModelId = kUnknownId;
  m_sModelName = kUnknownName;
  m_iEmbedded = m_iMultiPort = m_iBaseCard = m_iDaughterCard = m_iSupportedMbit = 0;
  m_supportedPci.SetCode(PCISpeed::kUnknown);
}

void NICModel::SetForTest(const std::string& id, const std::string& name, int32_t embedded, int32_t multiPort,
                          int32_t baseCard, int32_t daughterCard, int32_t supportedMbit, int32_t pciCode) {
  m_bFound = true;
  m_sModelId = id;
  m_sModelName = name;
  m_iEmbedded = embedded;
  m_iMultiPort = multiPort;
  m_iBaseCard = baseCard;
  m_iDaughterCard = daughterCard;
  m_iSupportedMbit = supportedMbit;
  m_supportedPci.SetCode(pciCode);
}
