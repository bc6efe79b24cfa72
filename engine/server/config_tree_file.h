// A server's configuration-tree file, <base>/htm/<sanitised server name>.txt: one escaped line
// per tree node, written at each configuration load, read by the pages and by the
// configuration row (whose Cfg_Tree it becomes), moved when the server is renamed and removed
// when its tree is dropped. A value naming the file; used by the thread holding the server's lock.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

class ConfigTreeFile {
 public:
  explicit ConfigTreeFile(const std::string& serverName);

  // The file of a server name (the same sanitiser for writer and reader).
  static std::string PathFor(const std::string& serverName);
  const std::string& GetPath() const { return m_sPath; }

  // Writes the file anew: false when it cannot be opened or the writer fails.
  bool Write(const std::function<bool(FILE*)>& writeLines) const;
  // False when there is no file to read.
  bool Read(std::string& text) const;
  void Remove() const;
  // Follows a renamed server: the file moves to the new name, or is dropped when it cannot.
  void MoveTo(const std::string& serverName) const;

 private:
  std::string m_sPath;
};
