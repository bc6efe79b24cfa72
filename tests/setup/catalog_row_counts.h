// The row count of every table of a catalog file, read past the handle pool (cleared first,
// so that rows a tool wrote in another process are seen). Shared by the set-up libraries'
// tests; the test's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/database/catalog_handle.h"
#include "platform/database/handle_pool.h"
#include "platform/database/recordset.h"

namespace tavtest {

// Empty when the catalog cannot be opened or listed.
inline std::map<std::string, int64_t> CatalogRowCounts(const std::string& catalog) {
  namespace db = platform::database;
  db::HandlePool::Clear();
  std::map<std::string, int64_t> counts;
  db::Error error;
  std::unique_ptr<db::CatalogHandle> h = db::CatalogHandle::Open(catalog, false, &error);
  if (!h) return counts;
  std::shared_ptr<db::Recordset> tables;
  db::TranslatedSql list;
  list.text = "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name";
  if (!h->Execute(list, {}, &tables, nullptr, &error) || !tables) return counts;
  bool eof = true;
  for (tables->IsEOF(&eof); !eof; tables->MoveNext(), tables->IsEOF(&eof)) {
    db::Value v;
    std::string name;
    tables->GetValue(0, &v);
    v.ToText(&name);
    std::shared_ptr<db::Recordset> rs;
    db::TranslatedSql count;
    count.text = "SELECT count(*) FROM \"" + name + "\"";
    db::Value n;
    if (h->Execute(count, {}, &rs, nullptr, &error) && rs && rs->GetValue(0, &n)) counts[name] = n.GetInteger();
  }
  return counts;
}

}  // namespace tavtest
