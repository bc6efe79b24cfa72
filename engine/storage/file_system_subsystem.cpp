/*
 * Reads a server's file systems from its agent by SNMP, keeps them in a list and writes them out
 * as text lines or SQL inserts. The reload flag steers it: Reset sets it, LoadConfig does nothing
 * but the base class's part without it, and a complete walk clears it.
 */
#include "engine/storage/file_system_subsystem.h"

#include "foundation/cwolk_exception.h"
#include "foundation/snmp_session.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

// The walked column has no trailing dot; the ones below end in a dot because the row's index is
// appended to them.
const std::string kIndex = ".1.3.6.1.4.1.32473.11.2.4.1.1.1";
const std::string kDescription = ".1.3.6.1.4.1.32473.11.2.4.1.1.2.";
const std::string kTotalMBytes = ".1.3.6.1.4.1.32473.11.2.4.1.1.3.";
const std::string kUsedMBytes = ".1.3.6.1.4.1.32473.11.2.4.1.1.4.";
const std::string kTotalAllocUnits = ".1.3.6.1.4.1.32473.11.2.4.1.1.6.";
const std::string kUsedAllocUnits = ".1.3.6.1.4.1.32473.11.2.4.1.1.7.";

}  // namespace

FileSystemSubsystem::FileSystemSubsystem() : Subsystem("File System") {}

// The qualified name makes it plain that this class's Reset runs: virtual calls in a destructor do
// not reach a derived class.
FileSystemSubsystem::~FileSystemSubsystem() { FileSystemSubsystem::Reset(); }

void FileSystemSubsystem::Reset() {
  Subsystem::Reset();
  m_fileSystems.clear();
  ClearChildren();
  SetReloadNeeded(true);
}

void FileSystemSubsystem::SetAnalysisSamples(int count) { HardwareComponent::SetAnalysisSamples(count); }

bool FileSystemSubsystem::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  if (!IsReloadNeeded()) return false;
  // Empties the list, so a reload cannot add the same file systems twice, and leaves the flag set
  // until the walk is through.
  Reset();
  try {
    SnmpTableWalk walk(session, kIndex);
    for (SnmpValue row; walk.Next(row);) {
      // The row's columns are read at the index the agent gives, whatever the reply's name.
      auto fs = std::make_unique<FileSystemInfo>();
      fs->SetIndex(row.GetInteger());
      const std::string suffix = IntToText(fs->GetIndex());
      fs->SetTotalMBytes(session.GetInteger(kTotalMBytes + suffix));
      fs->SetDescription(session.GetText(kDescription + suffix));
      fs->SetUsedMBytes(session.GetInteger(kUsedMBytes + suffix));
      fs->SetTotalAllocUnits(session.GetInteger(kTotalAllocUnits + suffix));
      fs->SetUsedAllocUnits(session.GetInteger(kUsedAllocUnits + suffix));
      // A record joins the list only once its columns are read; if a read throws, the unique_ptr
      // frees the half-filled one.
      m_fileSystems.push_back(std::move(fs));
    }
  } catch (const CWOLKException&) {
    return false;
  }
  SetReloadNeeded(false);
  return true;
}

const FileSystemInfo* FileSystemSubsystem::GetFileSystem(int index) const {
  // The index is the position in walk order, not the agent's index; the pointer is good until the
  // next Reset or reload.
  if (index < 0 || index >= GetFileSystemCount()) return nullptr;
  return m_fileSystems[index].get();
}

void FileSystemSubsystem::WriteFileSystemList(TextLines& lines) {
  const std::string header =
      IsLinux() ? "<!=FSSST_Linux_Logical_Disks=RUXMSG>*Linux Logical Disks (<!/FSSST_Linux_Logical_Disks>"
                : "<!=FSSST_Windows_Logical_Disks=RUXMSG>*Windows Logical Disks (<!/FSSST_Windows_Logical_Disks>";
  lines.push_back(header + IntToText(GetFileSystemCount()) + ")");
  for (const auto& fs : m_fileSystems) lines.push_back(fs->GetLine());
}

bool FileSystemSubsystem::WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                                      StatementList& statements) {
  if (m_fileSystems.empty()) return true;  // nothing that needs the dialect
  const std::string key = SqlText(deviceKey);
  // The prefix leaves the literal open, so the closing quote is added here, once for all rows.
  const std::string time = TimestampLiteralPrefix(cfgTime) + "'";
  for (const auto& fs : m_fileSystems) {
    statements.push_back(
        "INSERT INTO File_System_Cfg (TAV_Device_Key, Cfg_Time, File_System, Total_MBytes, "
        "Used_MBytes, Total_Alloc_Units, Used_Alloc_Units, Description) Values(" +
        key + "," + time + "," + IntToText(fs->GetIndex()) + "," + IntToText(fs->GetTotalMBytes()) +
        "," + IntToText(fs->GetUsedMBytes()) + "," + IntToText(fs->GetTotalAllocUnits()) + "," +
        IntToText(fs->GetUsedAllocUnits()) + "," + SqlText(fs->GetDescription()) + ")");
  }
  return true;
}
