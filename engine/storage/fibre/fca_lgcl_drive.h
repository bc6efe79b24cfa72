// A logical drive of an external fibre array as one server sees it: the operating-system
// disk it is mapped to, its size, its fibre array and, when the array is a shared
// network-storage enclosure, the server's share of the enclosure's drive. Each sample it
// takes its disk's I/O (zeros while unmapped) and hands it to its share; its status is the
// share's. Created by the server's fibre-channel layer; a mapped drive is owned by its fibre
// array, an unmapped one by the layer. It owns its share, which it deletes under the
// enclosure's lock (the fibre array holds that lock while it deletes its drives). Used under
// the server's lock, and under the enclosure's lock once it has a share.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/text_lines.h"
#include "engine/storage/logical_drive.h"

class FibreArray;
class NSServerShare;

class FCALgclDrive : public LogicalDrive {
 public:
  // Without a share: the array is an enclosure (or unknown) but no share was made.
  static constexpr int kMsgNoShare = 5304;
  // Without a share, on an array that is no shared enclosure.
  static constexpr int kMsgNotShared = 5306;

  FCALgclDrive();
  // Deletes its share first (the share leaves its enclosure and the enclosure's drive).
  ~FCALgclDrive() override;
  FCALgclDrive(const FCALgclDrive&) = delete;
  FCALgclDrive& operator=(const FCALgclDrive&) = delete;

  // "Disk <name>" when mapped to a disk with a disk number of 0 or more, else
  // "Logical Drive <index>".
  std::string GetNodeName() override;
  void WriteConfigText(TextLines& lines) override;
  // Always true; an unmapped drive records zeros.
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  bool UsesWriteCache() override { return true; }

  // The agent's number of the external array (first index component of its row).
  int32_t GetStorageIndex() const { return m_iStorageIndex; }
  void SetStorageIndex(int32_t index) { m_iStorageIndex = index; }
  FibreArray* GetFibreArray() const { return m_pFibreArray; }
  void SetFibreArray(FibreArray* array) { m_pFibreArray = array; }
  NSServerShare* GetServerShare() const { return m_pServerShare; }
  // The drive owns the share from now on (null when the share went from the enclosure's
  // side). The caller holds the share's enclosure lock.
  void SetServerShare(NSServerShare* share) { m_pServerShare = share; }

 private:
  int32_t m_iStorageIndex = 0;
  FibreArray* m_pFibreArray = nullptr;     // not owned
  NSServerShare* m_pServerShare = nullptr;  // owned
};
