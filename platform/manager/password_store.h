// The management server's password store as its password tool keeps it: one file, readable
// by its owner only (0600), of "ENTRY=value" lines and the store's key ("*key=..."), which
// a reader must present to get a value back. Rewritten whole by the one file writer (a
// link at the store is refused). One process at a time (the tool runs once per call); the
// tool holds the store's shared-edit lock from Load to Save, so calls at once lose nothing.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform::manager {

class PasswordStore {
 public:
  explicit PasswordStore(std::string path) : m_sPath(std::move(path)) {}

  // Reads the file; a missing file is an empty store. False, with the reason in `error`,
  // when it cannot be read (a folder at its name included).
  bool Load(std::string& error);
  // Writes the file whole (0600); false on failure, the old file then unchanged.
  bool Save() const;

  bool HasKey() const { return !m_sKey.empty(); }
  // The key; made (random) on first use, Save then keeps it.
  const std::string& Key();
  std::optional<std::string> Get(const std::string& entry) const;
  void Set(const std::string& entry, const std::string& value) { m_entries[entry] = value; }
  void Remove(const std::string& entry) { m_entries.erase(entry); }

 private:
  std::string m_sPath;
  std::string m_sKey;
  std::map<std::string, std::string> m_entries;
};

}  // namespace platform::manager
