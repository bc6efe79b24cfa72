// A physical drive behind an array controller: the SCSI drive with its place in the
// controller's RAID configuration (member of a drive array, online spare for one or more
// arrays, or unassigned), which gives its name, its membership line and, outside an array,
// its status. Owned by its controller's drive list; the arrays only refer to it. Used under
// the server's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/hard_drive.h"

class DriveArray;

class ArrayPhysicalDrive : public HardDrive {
 public:
  static constexpr int32_t kUnassigned = 0;
  static constexpr int32_t kMember = 1;
  static constexpr int32_t kSpare = 2;
  static constexpr int kMsgSpare = 4411;
  static constexpr int kMsgUnassigned = 4412;

  ArrayPhysicalDrive();
  ~ArrayPhysicalDrive() override;

  // "Bus b, ID i: ", the short model name and the drive's part in the arrays.
  std::string GetNodeName() override;

  // Makes the drive a spare for the array as well (state 2, also over a member's state).
  virtual void AddSpareFor(DriveArray* array);
  virtual void SetArrayLetter(char letter);
  virtual bool IsInArray();
  virtual bool IsSpare();
  // In an array and not failed.
  virtual bool IsActiveMember();
  virtual bool CheckMembership(int32_t value);
  virtual std::string DescribeMembership();
  virtual char GetArrayLetter();
  virtual DriveArray* GetArray();
  // The status of a drive that is not an array member (whose array sets it instead).
  virtual bool AnalyzeMembership();

  // Set by DriveArray::AddPhysicalDrive.
  void SetArray(DriveArray* array) { m_pArray = array; }
  int32_t GetMembershipState() const { return m_iMembershipState; }
  void SetMembershipState(int32_t state) { m_iMembershipState = state; }
  int32_t GetReportedConfiguration() const { return m_iReportedConfiguration; }
  void SetReportedConfiguration(int32_t value) { m_iReportedConfiguration = value; }
  const std::vector<DriveArray*>& GetSpareForArrays() const { return m_spareFor; }

 protected:
  int32_t m_iReportedConfiguration = 0;
  int32_t m_iMembershipState = kUnassigned;
  char m_cArrayLetter = '-';  // of its array, or of the last array it became spare for
  DriveArray* m_pArray = nullptr;
  std::vector<DriveArray*> m_spareFor;  // not owned
};
