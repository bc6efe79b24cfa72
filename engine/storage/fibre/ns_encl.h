// A shared network-storage enclosure: the root of its own configuration tree, seen by the
// monitored servers whose fibre arrays lead to it. Owned by the enclosure registry; read
// and changed only under its own lock (GetLock), by the fibre-channel layer and by the
// request tags. For now it holds what the request tags read; the fibre-channel storage
// model fills it in.
#pragma once

#include <string>
#include <vector>

#include "engine/core/hardware_component.h"
#include "engine/core/text_lines.h"
#include "engine/storage/read_write_sample.h"
#include "foundation/gate_lock.h"

class NSEncl : public HardwareComponent {
 public:
  explicit NSEncl(const std::string& serial);
  NSEncl(const NSEncl&) = delete;
  NSEncl& operator=(const NSEncl&) = delete;

  GateLock& GetLock() { return m_lock; }

  const std::string& GetSerial() const { return m_sSerial; }
  const std::string& GetName() const { return m_sName; }
  void SetName(const std::string& name) { m_sName = name; }
  // Cfg_Time of the loaded configuration; "" before the first load.
  const std::string& GetConfigTime() const { return m_sConfigTime; }
  void SetConfigTime(const std::string& time) { m_sConfigTime = time; }
  // The last sample's local time, MM/DD/YYYY HH:MM:SS.
  const std::string& GetDisplaySampleTime() const { return m_sDisplaySampleTime; }
  void SetDisplaySampleTime(const std::string& time) { m_sDisplaySampleTime = time; }
  int GetSampleSeconds() const { return m_iSampleSeconds; }
  void SetSampleSeconds(int seconds) { m_iSampleSeconds = seconds; }
  // Log_Statistics of the storage-list row: whether the enclosure's rows are written.
  bool IsLogStatistics() const { return m_bLogStatistics; }
  void SetLogStatistics(bool log) { m_bLogStatistics = log; }

  void SetInitialized(bool initialized) { m_bInitialized = initialized; }
  // Records a server that sees the enclosure (once per serial).
  void AddSeeingServer(const std::string& serverSerial);
  // Initialised, and seen by at least one server.
  bool IsActive() const { return m_bInitialized && !m_seeingServers.empty(); }

  std::string GetNodeName() override { return m_sName; }

  // The I/O of all the enclosure's logical drives in the current sampling; each controller
  // carries all of it.
  ReadWriteSample& GetTotalSample() { return m_TotalSample; }

  // One "TreeArray[i] = new TreeStatus('key',status);" line per descendant of the node, in
  // pre-order, i counting on from the lines already in the list.
  static void WriteTreeStatusScript(GenericObject* node, TextLines& lines);
  // The enclosure's configuration-tree file: <base>/htm/<sanitised name_serial>.txt, for its
  // writer and for the tree page alike.
  static std::string ConfigTreeFilePath(const std::string& name, const std::string& serial);

 private:
  std::string m_sSerial;
  std::string m_sName;
  std::string m_sConfigTime;
  std::string m_sDisplaySampleTime;
  int m_iSampleSeconds = 0;
  bool m_bLogStatistics = false;
  bool m_bInitialized = false;
  std::vector<std::string> m_seeingServers;
  ReadWriteSample m_TotalSample;
  GateLock m_lock;
};
