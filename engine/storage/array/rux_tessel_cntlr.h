// One array controller of the server's own array-controller family: the model looked up in
// SupportedTesselArrayControllers, its role in a redundant pair with its partner, the
// adoption of the buses, drives and logical drives that carry its controller index, its
// configuration page, issues and static analysis, its tree keys, and the identifiers it
// reads again each sampling step to notice a changed configuration. Owned by its storage
// subsystem; used under the server's lock. SetModelId opens its own database connection on
// the calling thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/framework/shared_text.h"
#include "engine/storage/array_controller.h"

class RUXTesselLgclDrive;
class SnmpSession;
class TesselPhysicalDrive;
class TesselScsiBus;

class RUXTesselCntlr : public ArrayController {
 public:
  static constexpr uint32_t kIssueNoDrives = 1;
  static constexpr uint32_t kIssueArray = 2;
  static constexpr uint32_t kIssueBus = 4;
  static constexpr uint32_t kIssueUnmappedLogicalDrive = 8;
  static constexpr uint32_t kIssueUnassignedDrive = 16;
  static constexpr int32_t kRoleActive = 3;
  static constexpr int32_t kRoleStandby = 4;
  // The model linked as the second controller of a PCI device: its page has no PCI line.
  static constexpr int32_t kSecondControllerModel = 25;

  RUXTesselCntlr();
  ~RUXTesselCntlr() override;

  // The short model name, with " in Slot n" unless the slot is 0.
  std::string GetNodeName() override;
  // Arrays ("-AR-" keys, each with its logical drives), then buses ("-SB-" keys, each with
  // its drives). False without a file.
  bool WriteConfigTree(FILE* file) override;
  // Every array and then every bus is asked; valid only when all are.
  bool CheckValid() override;
  // Worked out once until the issue flags are cleared.
  uint32_t GetConfigIssueFlags() override;
  void WriteConfigText(TextLines& lines) override;
  // A standby controller always reports no issues.
  bool WriteStaticAnalysis(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  // Stores the id and takes names, PCI and SCSI codes, cache throughput and the
  // optimized-read-cache flag from the model table; without exactly one row the names are
  // the unidentified ones and both codes undetermined.
  void SetModelId(int32_t modelId) override;

  // Adoption of the subsystem's elements. An element already adopted (by a controller of
  // the same index met earlier) is left alone: every element has one owner. Adopting takes
  // ownership; what no controller adopts stays the caller's.
  void AttachBuses(const std::vector<TesselScsiBus*>& buses);
  // A non-pluggable bus for every bus number of this controller's drives that no bus of
  // the list has; each new bus is owned here and appended to `buses` too. Answers false.
  bool CreateMissingBuses(std::vector<TesselScsiBus*>& buses, const std::vector<TesselPhysicalDrive*>& drives);
  void AttachDrives(const std::vector<TesselPhysicalDrive*>& drives);
  void AttachLogicalDrives(const std::vector<RUXTesselLgclDrive*>& logicalDrives);
  // The first controller of the list in the slot; null when none is.
  static RUXTesselCntlr* FindBySlot(const std::vector<RUXTesselCntlr*>& controllers, int32_t slot);
  bool AreAllLogicalDrivesMapped();
  // True when the role, status or cache changed since discovery, when a logical drive of
  // an array changed, or when a value cannot be read.
  bool InValidateConfig(SnmpSession& session);

  int32_t GetRole() const { return m_iRole; }
  void SetRole(int32_t role) { m_iRole = role; }
  int32_t GetPartnerSlot() const { return m_iPartnerSlot; }
  void SetPartnerSlot(int32_t slot) { m_iPartnerSlot = slot; }
  RUXTesselCntlr* GetPartner() const { return m_pPartner; }
  void SetPartner(RUXTesselCntlr* partner) { m_pPartner = partner; }
  const std::string& GetRoleOid() const { return m_sRoleOid; }
  void SetRoleOid(const std::string& oid) { m_sRoleOid = oid; }
  const std::string& GetCacheStatusOid() const { return m_sCacheStatusOid; }
  void SetCacheStatusOid(const std::string& oid) { m_sCacheStatusOid = oid; }
  const std::string& GetWriteCacheSizeOid() const { return m_sWriteCacheSizeOid; }
  void SetWriteCacheSizeOid(const std::string& oid) { m_sWriteCacheSizeOid = oid; }
  const std::string& GetReadCachePercentOid() const { return m_sReadCachePercentOid; }
  void SetReadCachePercentOid(const std::string& oid) { m_sReadCachePercentOid = oid; }
  bool AreCachePercentsReported() const { return m_bCachePercentsReported; }
  void SetCachePercentsReported(bool reported) { m_bCachePercentsReported = reported; }

 private:
  int32_t m_iRole = -1;
  int32_t m_iPartnerSlot = -1;
  RUXTesselCntlr* m_pPartner = nullptr;  // another controller of the subsystem; not owned
  SharedText m_sRoleOid;
  SharedText m_sCacheStatusOid;
  SharedText m_sWriteCacheSizeOid;  // KBytes
  SharedText m_sReadCachePercentOid;
  bool m_bCachePercentsReported = false;
};
