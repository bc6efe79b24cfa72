// One logical drive of a network-storage enclosure as the enclosure's agent reports it. It
// has no disk of its own: each server that uses it holds one share, and the drive's load is
// the sum of its shares'. It keeps the share list, samples and analyses itself from the
// shares, lends their figures to the enclosure's load attribution and writes its texts, tree
// lines and NS_Lgcl_Drive_* rows (followed by its shares'). Owned by its enclosure; its drive
// array and shares only refer to it. Used only under the enclosure's lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/framework/text_lines.h"
#include "engine/storage/logical_drive.h"

class NSArray;
class NSEncl;
class NSServerShare;

class NSLgclDrive : public LogicalDrive {
 public:
  static constexpr int kReasonNone = 0;
  static constexpr int kReasonStatus = 1;
  static constexpr int kReasonArray = 2;
  static constexpr int kMsgNotEnoughSamples = 8300;
  static constexpr int kMsgStatusNotOk = 8301;
  static constexpr int kMsgArrayInvalid = 8302;
  static constexpr int kMsgNormal = 8310;
  static constexpr int kMsgNoShares = 8311;
  static constexpr int kMsgHigh = 8320;
  static constexpr int kMsgVeryHigh = 8330;
  static constexpr int kActVeryHigh = 8330;

  NSLgclDrive();
  // Unlinks its shares, which live on and link themselves to the next drive of the index.
  ~NSLgclDrive() override;

  // The shares' keys ("-SS-" and their position) and their six-field lines. False, and no
  // key assigned, without a file.
  bool WriteConfigTree(FILE* file) override;
  // The flag is the array's soundness; a status that is not OK makes the drive invalid
  // whatever the array says.
  void SetValid(bool arraySound) override;
  void WriteConfigText(TextLines& lines) override;
  void SetAnalysisSamples(int count) override;
  // The sum of its shares' samples; a drive without shares records zeros.
  bool SampleMetrics() override;
  // Analyses its shares first; only shares at status 2 or 3 raise the drive.
  bool AnalyzePerformance() override;
  bool UsesWriteCache() override { return true; }

  virtual bool IsStatusOk() { return !IsStatusNotOk(); }
  // The sum of the shares' parts of a component's load (each share keeps its own).
  virtual double AttributeArrayLoad(double arrayQueue);
  virtual double AttributeControllerLoad(double controllerMBytes);
  virtual double AttributeBusLoad(NSArray* array, int32_t busNumber, double busMBytes);
  // Inserts each share into the ranking chain; answers the chain's new head.
  virtual NSServerShare* ChainLoadOrder(NSServerShare* first);
  virtual void BuildTree();

  NSServerShare* FindShare(const std::string& serverSerial) const;
  // The server's share, made (named "temp " and registered with the enclosure) when absent.
  NSServerShare* FindOrCreateShare(const std::string& serverSerial);
  // Takes an unlinked share back, its series started afresh, and links it to this drive;
  // false when it is listed. RemoveShare unlinks it again.
  bool AddShare(NSServerShare* share);
  bool RemoveShare(NSServerShare* share);
  const std::vector<NSServerShare*>& GetShares() const { return m_vShares; }

  NSEncl* GetEnclosure() const { return m_pEnclosure; }
  void SetEnclosure(NSEncl* enclosure) { m_pEnclosure = enclosure; }
  int GetInvalidReason() const { return m_iInvalidReason; }

  // The drive's row, then each share's in list order.
  bool AppendConfigRows(int32_t deviceKey, const std::string& cfgTime, StatementList& statements);
  bool AppendMetricsRows(int32_t deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                         StatementList& statements);

 private:
  void MarkRefreshPending();

  NSEncl* m_pEnclosure = nullptr;
  std::vector<NSServerShare*> m_vShares;  // owned by the servers' fibre-channel drives
  int m_iInvalidReason = kReasonNone;
};
