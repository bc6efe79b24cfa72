// Operating-system type and management-agent version of one monitored server: found in
// the agents' software table, turned into a number, and asked by the components whether
// the server runs Windows or Linux and whether its agents are recent enough for ATA
// storage and storage analysis. A member of its ManagedServer; used under its lock.
#pragma once

#include <cstdint>
#include <string>

class SnmpSession;

class AgentVersionInfo {
 public:
  static constexpr int kOsWindows = 3;
  static constexpr int kOsLinux = 14;

  bool IsWindowsServerType() const;
  bool IsWindows() const;
  // Reads the agents' version; false when it cannot be found or read, and once when it
  // changed since the last call (the configuration load then fails and is retried).
  bool UpdateAgentVersion(SnmpSession& session);
  static int32_t ParseVersion(const std::string& text);
  // Both store the required version text for the component's message.
  bool SupportsAtaStorage();
  bool SupportsStorageAnalysis();
  // True when a software-table name is one of the agents' own.
  static bool NamesAgent(const std::string& name);

  int GetOsType() const { return m_iOsType; }
  void SetOsType(int type) { m_iOsType = type; }
  int32_t GetAgentVersion() const { return m_iAgentVersion; }
  const std::string& GetAgentVersionText() const { return m_sAgentVersion; }
  const std::string& GetRequiredAtaVersion() const { return m_sRequiredAtaVersion; }
  const std::string& GetRequiredAnalysisVersion() const { return m_sRequiredAnalysisVersion; }
  const std::string& GetAgentEntry() const { return m_sAgentEntry; }
  const std::string& GetVersionEntry() const { return m_sVersionEntry; }
  // The server's own values, kept here for the components that read them through their
  // agent info: copies of the serial number and the name, and the sampling interval.
  void SetServerSerial(const std::string& serial) { m_sServerSerial = serial; }
  const std::string& GetServerSerial() const { return m_sServerSerial; }
  void SetServerName(const std::string& name) { m_sServerName = name; }
  const std::string& GetServerName() const { return m_sServerName; }
  void SetSampleSeconds(int seconds) { m_iSampleSeconds = seconds; }
  int GetSampleSeconds() const { return m_iSampleSeconds; }
  // Tests: as if the agents had reported this version text.
  void SetVersionForTest(const std::string& text) {
    m_sAgentVersion = text;
    m_iAgentVersion = ParseVersion(text);
  }

 private:
  int m_iOsType = 0;
  int32_t m_iAgentVersion = 0;
  std::string m_sAgentVersion;
  std::string m_sRequiredAtaVersion;
  std::string m_sRequiredAnalysisVersion;
  std::string m_sAgentEntry;
  std::string m_sVersionEntry;
  std::string m_sServerSerial;
  std::string m_sServerName;
  int m_iSampleSeconds = 0;  // Sample_Seconds
};
