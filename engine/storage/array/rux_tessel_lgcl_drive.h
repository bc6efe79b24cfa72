// A logical drive of one of the server's own array controllers: the family's status codes,
// its configuration issues and page, its analysis, and the identifiers of the values it
// reads again each sampling step to notice a changed configuration. Owned by the controller
// that adopts it; used under the server's lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/shared_text.h"
#include "engine/storage/logical_drive.h"

class RUXTesselCntlr;

class RUXTesselLgclDrive : public LogicalDrive {
 public:
  static constexpr uint32_t kIssueNotMapped = 1;
  static constexpr uint32_t kIssueRaid4 = 2;
  static constexpr uint32_t kIssueStatusNotUsable = 4;
  static constexpr int kMsgAnalyzed = 4600;
  static constexpr int kMsgNotMapped = 4601;
  static constexpr int kMsgRaid4 = 4602;
  static constexpr int kMsgStatusNotUsable = 4603;

  RUXTesselLgclDrive();
  ~RUXTesselLgclDrive() override;

  // Valid exactly when there are no issue bits.
  bool CheckValid() override;
  // Worked out afresh on every call.
  uint32_t GetConfigIssueFlags() override;
  void WriteConfigText(TextLines& lines) override;
  // True when at least one line was added.
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  // Valid: 4600, with status 1 once the window is full. Otherwise by the issue bits of
  // the last validity check; with none of them the status stays.
  bool AnalyzePerformance() override;
  // Reads status, fault tolerance, stripe factor, size and cache status again; true on any
  // difference or failed read (the reload rebuilds the drive, so nothing is updated here).
  bool InValidateConfig(SnmpSession& session) override;

  // Statuses 2, 4, 10, 13 and 14.
  virtual bool IsStatusUsable();
  // The RAID geometry from the disk count, level, stripe factor and write cache.
  virtual bool SetGeometry();
  virtual std::string GetControllerName();

  RUXTesselCntlr* GetTesselController() const { return m_pTesselController; }
  void SetTesselController(RUXTesselCntlr* controller) { m_pTesselController = controller; }
  bool IsWithoutArray() const { return m_bWithoutArray; }
  void SetWithoutArray(bool without) { m_bWithoutArray = without; }
  const std::string& GetStatusOid() const { return m_sStatusOid; }
  void SetStatusOid(const std::string& oid) { m_sStatusOid = oid; }
  const std::string& GetFaultToleranceOid() const { return m_sFaultToleranceOid; }
  void SetFaultToleranceOid(const std::string& oid) { m_sFaultToleranceOid = oid; }
  const std::string& GetStripeOid() const { return m_sStripeOid; }
  void SetStripeOid(const std::string& oid) { m_sStripeOid = oid; }
  const std::string& GetSizeOid() const { return m_sSizeOid; }
  void SetSizeOid(const std::string& oid) { m_sSizeOid = oid; }
  const std::string& GetCacheStatusOid() const { return m_sCacheStatusOid; }
  void SetCacheStatusOid(const std::string& oid) { m_sCacheStatusOid = oid; }

 private:
  RUXTesselCntlr* m_pTesselController = nullptr;  // the adopting controller; not owned
  bool m_bWithoutArray = false;
  SharedText m_sStatusOid;
  SharedText m_sFaultToleranceOid;
  SharedText m_sStripeOid;
  SharedText m_sSizeOid;
  SharedText m_sCacheStatusOid;
};
