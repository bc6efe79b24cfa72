// The file systems (logical disks) of one server: configuration only, with no counters,
// status or tree node of their own; they appear in the storage node's configuration text
// and as File_System_Cfg rows. A member of the server's storage node; used under the
// server's lock (also by page requests that hold it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/framework/subsystem.h"
#include "engine/storage/file_system_info.h"

class FileSystemSubsystem : public Subsystem {
 public:
  FileSystemSubsystem();
  ~FileSystemSubsystem() override;

  void Reset() override;
  void SetAnalysisSamples(int count) override;
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                   StatementList& statements) override;
  // Replaces the list from the agent's table; false when a read of the walk failed (the
  // records read before stay, the reload flag stays set) or when nothing needs loading.
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  // The header with the count, then one line per file system.
  virtual void WriteFileSystemList(TextLines& lines);

  int GetFileSystemCount() const { return static_cast<int>(m_fileSystems.size()); }
  const FileSystemInfo* GetFileSystem(int index) const;

 private:
  std::vector<std::unique_ptr<FileSystemInfo>> m_fileSystems;  // in walk order
};
