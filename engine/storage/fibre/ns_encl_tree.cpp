// The enclosure's configuration tree: its children in tree order, the tree file and the
// tree-status script of its pages, and the texts of its node (configuration, static
// analysis, configuration issues).
#include <cstdio>

#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_cntlr.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_encl_key.h"
#include "engine/storage/fibre/ns_scsi_bus.h"
#include "foundation/device_file_name.h"
#include "foundation/js_escape.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/tree_file_text.h"
#include "platform/file/whole_file_writer.h"
#include "platform/paths/paths.h"

using ns_encl::kKeyPrefix;

// ---------------------------------------------------------------------------------- tree

void NSEncl::BuildChildList() {
  // Clearing first lets the list be rebuilt without doubling the children. They are borrowed
  // pointers into the enclosure's vectors, so the list has to be rebuilt when those change.
  // Controllers, arrays and buses stand in the same order in the tree file.
  ClearChildren();
  for (auto& c : m_vControllers) {
    c->SetDepth(GetDepth() + 1);
    AddChild(c.get());
  }
  for (auto& a : m_vDriveArrays) {
    a->SetDepth(GetDepth() + 1);
    AddChild(a.get());
    a->BuildTree();
  }
  for (auto& b : m_vScsiBuses) {
    b->SetDepth(GetDepth() + 1);
    AddChild(b.get());
    b->BuildTree();
  }
  // Numbering comes last, once the levels below the arrays and buses are in place. The numbers
  // become Node_Seq in the configuration and metrics rows, so the tree has to be built before
  // those are written.
  AssignNodeSeq(0);
}

bool NSEncl::WriteConfigTree(FILE*) {
  // Written whole through the one file writer: the pages read the old tree or the new one.
  std::string error;
  const bool written = platform::file::WriteWholeFileThrough(
      ConfigTreeFilePath(m_sName, m_sSerialNumber), 0644, [this](FILE* file) { return WriteTreeLines(file); }, error);
  if (!error.empty()) Log("The enclosure's configuration tree file was not written: " + error);
  return written;
}

bool NSEncl::WriteTreeLines(FILE* file) {
  // The root's key and depth are set first, because place derives the children's from them.
  SetNodeKey(kKeyPrefix);
  SetParentKey("");
  SetDepth(0);
  // The header line has blanks of its own: two after the first, third and fourth commas.
  const std::string header = "\"\",  0, \"" + JsArgumentEscape(GetNodeKey()) + "\",  \"" +
                             JsArgumentEscape(m_sShortModelName) + "\",  " + GetTreeLineTail() + " \n";
  std::fwrite(header.data(), 1, header.size(), file);
  // A child's key is the root's key, a mark for its kind and its position counted from zero: the
  // third array becomes NSEncl-AR-2. These keys also go into the Node_Cfg rows and the status
  // script, so the tree has to be written before either.
  auto place = [this, file](GenericObject* node, const char* kind, size_t i) {
    node->SetParentKey(GetNodeKey());
    node->SetNodeKey(GetNodeKey() + kind + std::to_string(i));
    node->SetDepth(GetDepth() + 1);
    node->WriteConfigTreeLine(file);
  };
  for (size_t i = 0; i < m_vControllers.size(); ++i) place(m_vControllers[i].get(), "-AC-", i);
  for (size_t i = 0; i < m_vDriveArrays.size(); ++i) {
    place(m_vDriveArrays[i].get(), "-AR-", i);
    m_vDriveArrays[i]->WriteConfigTree(file);
  }
  for (size_t i = 0; i < m_vScsiBuses.size(); ++i) {
    place(m_vScsiBuses[i].get(), "-SB-", i);
    m_vScsiBuses[i]->WriteConfigTree(file);
  }
  return true;
}

bool NSEncl::CheckValid() {
  bool valid = true;
  // The component's check stands left of the &&, so it still runs after an earlier one has failed.
  for (auto& a : m_vDriveArrays) valid = a->CheckValid() && valid;
  for (auto& b : m_vScsiBuses) valid = b->CheckValid() && valid;
  SetValid(valid);
  return valid;
}

// ---------------------------------------------------------------------------------- texts

namespace {

std::string Marked(const char* key, const char* text) {
  // The key stands in both the opening and the closing marker, with the English text between them.
  // Values such as the name are joined on outside, so the marked text is the same for different
  // enclosures.
  return std::string("<!=") + key + "=RUXMSG>" + text + "<!/" + key + ">";
}

}  // namespace

void NSEncl::WriteConfigText(TextLines& lines) {
  lines.push_back(Marked("NSEN_Encl_Cfg_Hdr", "*Enclosure Configuration"));
  lines.push_back(m_sModelName);
  lines.push_back(Marked("STO_Name_Colon", "Name: ") + m_sName);
  lines.push_back(Marked("STO_Serial_Number_Colon", "Serial Number: ") + m_sSerialNumber);
  // LinkComponents took the mode from the controllers. A value other than 2, 3 or 4 adds no line.
  switch (m_iRedundancyMode) {
    case 2:
      lines.push_back(Marked("NSEN_Non_Redundant_Controllers", "Operating with non-redundant controllers."));
      break;
    case 3:
      lines.push_back(
          Marked("NSEN_Active_Standby_controllers", "Operating with redundant Active/Standby controllers."));
      break;
    case 4:
      lines.push_back(
          Marked("NSEN_Primary_Secondary_Controllers", "Operating with redundant Primary/Secondary controllers."));
      break;
    default:
      break;
  }
  lines.push_back("<br>");
  lines.push_back(Marked("NSEN_Controllers", "*Controllers"));
  for (auto& c : m_vControllers) c->DescribeRole(lines);
  lines.push_back("<br>");
  lines.push_back(Marked("NSEN_Servers", "*Detected Servers"));
  for (const std::string& name : m_vServerNames) lines.push_back(name);
}

bool NSEncl::WriteStaticAnalysis(TextLines& lines) {
  lines.push_back(Marked("STO_Name_Colon", "Name: ") + "<b>" + m_sName + "</b>");
  lines.push_back(Marked("STO_Model_Colon", "Model: ") + "<b>" + m_sModelName + "</b>");
  lines.push_back(Marked("STO_Serial_Number_Colon", "Serial Number: ") + "<b>" + m_sSerialNumber + "</b>");
  lines.push_back("<br>");
  if (!HasConfigIssues()) {
    lines.push_back(Marked("STO_No_Cfg_Issues", "No configuration issues identified"));
    return true;
  }
  // The mask keeps only the enclosure's own two issues. Arrays and buses report theirs in the
  // sections below, and with their flags left in they would be listed here as well.
  WriteConfigIssues(lines, GetConfigIssueFlags() & (kIssueNoDrives | kIssueUnassignedDrives));
  lines.push_back("<br>");
  lines.push_back("Drive Arrays");
  for (auto& a : m_vDriveArrays) a->WriteStaticAnalysis(lines);
  lines.push_back("<br>");
  lines.push_back("SCSI Buses");
  for (auto& b : m_vScsiBuses) b->WriteStaticAnalysis(lines);
  return true;
}

uint32_t NSEncl::GetConfigIssueFlags() {
  // Worked out once and then answered from the stored flags, so the first call has to come after
  // LinkComponents; before it there are no arrays, and their issues would stay missing.
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  if (m_vPhysicalDrives.empty()) flags |= kIssueNoDrives;
  if (CountUnassignedDrives() > 0) flags |= kIssueUnassignedDrives;
  // The issues of the arrays are folded into one flag, and WriteConfigIssues asks the arrays again
  // for the details. The buses are treated alike.
  for (auto& a : m_vDriveArrays)
    if (static_cast<int32_t>(a->GetConfigIssueFlags()) > 0) flags |= kIssueArrays;
  for (auto& b : m_vScsiBuses)
    if (static_cast<int32_t>(b->GetConfigIssueFlags()) > 0) flags |= kIssueBuses;
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

bool NSEncl::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  if (flags & kIssueNoDrives) lines.push_back(Marked("STO_No_Drives", "No drives detected"));
  if (flags & kIssueUnassignedDrives)
    lines.push_back(Marked("STO_Drives_Not_Assigned", "One or more physical disks are not assigned to an array."));
  if (flags & kIssueArrays)
    for (auto& a : m_vDriveArrays) a->ListConfigIssues(lines);
  if (flags & kIssueBuses)
    for (auto& b : m_vScsiBuses) b->ListConfigIssues(lines);
  return true;
}

// ---------------------------------------------------------------------------------- page helpers

void NSEncl::WriteTreeStatusScript(GenericObject* node, TextLines& lines) {
  for (int i = 0; i < node->GetChildCount(); ++i) {
    GenericObject* child = node->GetChild(i);
    // The index is the number of lines so far, so it runs on through the recursion: from an empty
    // list the first child gets 0 and that child's own first child 1. Other lines already in the
    // list would shift the numbering.
    lines.push_back("TreeArray[" + std::to_string(lines.size()) + "] = new TreeStatus('" +
                    JsEscape(child->GetNodeKey()) + "'," + std::to_string(child->GetSubtreeStatus()) + ");\n");
    WriteTreeStatusScript(child, lines);
  }
}

std::string NSEncl::ConfigTreeFilePath(const std::string& name, const std::string& serial) {
  // The serial number is part of the file name, so two enclosures with the same name do not share
  // a file. WriteConfigTree and ReadTreeFile both take the path from here and so meet at the same
  // one.
  return platform::paths::Join(GetExtensionBase(), "\\htm\\" + DeviceFileName(name + "_" + serial) + ".txt");
}

bool NSEncl::ReadTreeFile(std::string& text) {
  return ReadTreeFileText(ConfigTreeFilePath(m_sName, m_sSerialNumber), text);
}
