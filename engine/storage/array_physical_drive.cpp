/*
 * Tells whether a drive is an array member, a spare or unused, and puts that into words. The role
 * is held twice: the texts, IsInArray and IsSpare read the array pointer and the spare list, while
 * AnalyzeMembership and the controller's free-drive code read m_iMembershipState. AddSpareFor
 * updates the list and the state together, and code that changes one must keep the other in step.
 */
#include "engine/storage/array_physical_drive.h"

#include "engine/storage/drive_array.h"

ArrayPhysicalDrive::ArrayPhysicalDrive() = default;

ArrayPhysicalDrive::~ArrayPhysicalDrive() = default;

std::string ArrayPhysicalDrive::GetNodeName() {
  std::string name = "<!=PAPDT_Bus=RUXMSG>Bus <!/PAPDT_Bus>" + std::to_string(m_iBusNumber) + ", ID " +
                     std::to_string(m_iScsiId) + ": " + GetShortModelName();
  // Membership is tested before spare duty. The letter is appended as one character, giving for
  // example Bus 1, ID 4: model (Array B).
  if (IsInArray())
    return name + "<!=PAPDT_Bracket_Array=RUXMSG> (Array <!/PAPDT_Bracket_Array>" + m_cArrayLetter + ")";
  if (IsSpare()) return name + "<!=PAPDT_Bracket_Spare_Drive=RUXMSG> (spare drive)<!/PAPDT_Bracket_Spare_Drive>";
  return name + "<!=PAPDT_Bracket_Unused=RUXMSG> (unused)<!/PAPDT_Bracket_Unused>";
}

// Each call adds an entry, so an array given twice is also named twice in DescribeMembership.
void ArrayPhysicalDrive::AddSpareFor(DriveArray* array) {
  if (array == nullptr) return;
  m_spareFor.push_back(array);
  m_iMembershipState = kSpare;
}

void ArrayPhysicalDrive::SetArrayLetter(char letter) { m_cArrayLetter = letter; }

bool ArrayPhysicalDrive::IsInArray() { return m_pArray != nullptr; }

bool ArrayPhysicalDrive::IsSpare() { return !m_spareFor.empty(); }

bool ArrayPhysicalDrive::IsActiveMember() { return IsInArray() && !IsFailed(); }

bool ArrayPhysicalDrive::CheckMembership(int32_t) { return false; }

std::string ArrayPhysicalDrive::DescribeMembership() {
  if (IsInArray()) return "<!=PAPDT_Part_Of_Array=RUXMSG> Part of Array <!/PAPDT_Part_Of_Array>" + std::string(1, m_cArrayLetter);
  if (m_spareFor.size() == 1)
    return "<!=PAPDT_Spare_Drive_Array=RUXMSG>Spare Drive for Array: <!/PAPDT_Spare_Drive_Array>" +
           std::string(1, m_spareFor[0]->GetArrayLetter());
  if (!m_spareFor.empty()) {
    // The letters come from the arrays: the drive's own letter is only the last one's.
    std::string text = "<!=PAPDT_Spare_Drive_Arrays=RUXMSG>Spare Drive for Arrays: <!/PAPDT_Spare_Drive_Arrays>";
    for (size_t i = 0; i < m_spareFor.size(); ++i) {
      // No separator before the first letter: a spare for arrays A and C reads A, C.
      if (i > 0) text += ", ";
      text += m_spareFor[i]->GetArrayLetter();
    }
    return text;
  }
  return "<!=PAPDT_Not_Assigned_Array=RUXMSG>This drive is not assigned to any array, either as a Primary "
         "drive or Online Spare.<!/PAPDT_Not_Assigned_Array>";
}

char ArrayPhysicalDrive::GetArrayLetter() { return m_cArrayLetter; }

DriveArray* ArrayPhysicalDrive::GetArray() { return m_pArray; }

// A member matches neither branch and keeps the status it has. For the others the sample count
// changes only the status, 1 or 0, not the message.
bool ArrayPhysicalDrive::AnalyzeMembership() {
  if (m_iMembershipState == kUnassigned)
    SetStatus(HasEnoughSamples() ? 1 : 0, kMsgUnassigned);
  else if (m_iMembershipState == kSpare)
    SetStatus(HasEnoughSamples() ? 1 : 0, kMsgSpare);
  return true;
}
