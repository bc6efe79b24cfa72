// The translation of a statement, stage by stage: takes SQL Server or Oracle text, gives
// SQLite text with its binds (sql_stages.h lists the stages), and splits scripts.
#include "platform/database/sql_translator.h"

#include <mutex>
#include <unordered_map>

#include "platform/database/sql_stages.h"
#include "platform/database/sql_tokens.h"

namespace platform::database {

namespace translation {

TranslatedSql TranslateStatement(std::string_view sql, const std::string& ownCatalog) {
  TokenizedStatement s(sql, ownCatalog);
  TranslatedSql r;
  if (s.tokens.empty()) return r;
  std::string first = Upper(s.tokens[0].raw);
  r.isDdl = first == "CREATE" || first == "ALTER" || first == "DROP";
  if (first == "SET" && s.tokens[0].kind == Kind::Word) return r;  // session options of a script: nothing to do
  NormaliseTypedDates(s);
  RewriteFunctions(s);
  FindRowLimits(s);
  RewriteTableNames(s, r);
  if (r.isDdl) RewriteDdl(s);
  else HintValueColumns(s);
  RewriteDateArithmetic(s);
  EmitRowLimits(s);
  if (first == "SELECT") KeepColumnNames(s);
  if (first == "INSERT") TakeOutValues(s, r);
  Emit(s, r);
  r.tables = s.tables;
  return r;
}

}  // namespace translation

using translation::IEquals;

SqlTranslator::SqlTranslator(std::string ownCatalog) : m_sOwnCatalog(std::move(ownCatalog)) {}

TranslatedSql SqlTranslator::Translate(std::string_view sql) const {
  TranslatedSql r;
  Translate(sql, &r);
  return r;
}

namespace {

// Statements other than literal inserts, translated before: pages and reports ask the same
// queries again and again, and a translation costs more than the query on a small catalog.
// The translation depends on nothing but the text and the connection's own catalog.
class TranslationCache {
 public:
  bool Find(const std::string& key, TranslatedSql* pOut) {
    std::lock_guard lock(m_lock);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return false;
    *pOut = it->second;
    return true;
  }
  void Keep(std::string key, const TranslatedSql& translated) {
    std::lock_guard lock(m_lock);
    // Texts holding changing literals would fill it: when full, it starts again.
    if (m_entries.size() >= kEntries) m_entries.clear();
    m_entries.emplace(std::move(key), translated);
  }

 private:
  static constexpr size_t kEntries = 512;
  std::mutex m_lock;
  std::unordered_map<std::string, TranslatedSql> m_entries;
};

constexpr size_t kLongestCachedText = 4096;

}  // namespace

void SqlTranslator::Translate(std::string_view sql, TranslatedSql* pOut) const {
  if (translation::TranslateLiteralInsert(sql, m_sOwnCatalog, pOut)) return;
  if (sql.size() > kLongestCachedText) {
    *pOut = translation::TranslateStatement(sql, m_sOwnCatalog);
    return;
  }
  // Never destroyed: a thread may still translate while the process ends.
  static auto* cache = new TranslationCache;
  std::string key;
  key.reserve(m_sOwnCatalog.size() + 1 + sql.size());
  key.append(m_sOwnCatalog).push_back('\0');
  key.append(sql);
  if (cache->Find(key, pOut)) return;
  *pOut = translation::TranslateStatement(sql, m_sOwnCatalog);
  cache->Keep(std::move(key), *pOut);
}

std::vector<std::string> SqlTranslator::SplitScript(std::string_view script) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    size_t a = current.find_first_not_of(" \t\r\n");
    if (a != std::string::npos) {
      size_t b = current.find_last_not_of(" \t\r\n");
      out.push_back(current.substr(a, b - a + 1));
    }
    current.clear();
  };
  size_t i = 0, n = script.size();
  bool lineStart = true;
  while (i < n) {
    char c = script[i];
    if (lineStart) {
      // A line holding only GO ends the batch.
      size_t e = script.find('\n', i);
      std::string_view line = script.substr(i, (e == std::string_view::npos ? n : e) - i);
      size_t a = line.find_first_not_of(" \t\r");
      size_t b = line.find_last_not_of(" \t\r");
      if (a != std::string_view::npos && b - a + 1 == 2 && IEquals(line.substr(a, 2), "GO")) {
        flush();
        i = e == std::string_view::npos ? n : e + 1;
        continue;
      }
      lineStart = false;
    }
    if (c == '\'' || c == '"' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t e = script.find(close, i + 1);
      e = e == std::string_view::npos ? n : e + 1;
      current.append(script.substr(i, e - i));
      i = e;
      continue;
    }
    if (c == '-' && i + 1 < n && script[i + 1] == '-') {
      size_t e = script.find('\n', i);
      e = e == std::string_view::npos ? n : e;
      i = e;
      continue;
    }
    if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      size_t e = script.find("*/", i + 2);
      i = e == std::string_view::npos ? n : e + 2;
      continue;
    }
    if (c == ';') {
      flush();
      ++i;
      continue;
    }
    current += c;
    if (c == '\n') lineStart = true;
    ++i;
  }
  flush();
  return out;
}

}  // namespace platform::database
