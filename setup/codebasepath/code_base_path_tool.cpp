/*
 * Switches one registry value between empty and a default built from two host settings. Run picks
 * the action from the first argument, and both actions ask Present first, so repeating one changes
 * nothing and still returns 0. Messages go to the stream given to the constructor, and the
 * returned number is meant as the exit status.
 */
#include "setup/codebasepath/code_base_path_tool.h"

#include <strings.h>

#include "platform/registry/registry.h"
#include "setup/provisor/registry_strings.h"

namespace {

constexpr const char* kEntryText =
    "The requested registry entry at "
    "\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\CodeBaseSearchPath is ";
constexpr const char* kRestart = "Please restart the system for the changes to take effect";
constexpr const char* kUsage = "Please refer to the TAV 3.1.2 documentation for correct syntax to run the utility";

namespace reg = platform::registry;

// Longer than one character: present. Absent, empty and one-character values are absent.
bool Present() {
  // The value that Remove writes is empty and so counts as absent here: a second "remove" reports
  // "not found", and "restore" may write again.
  std::string text = setup::RegReadString(reg::kLocalMachine, CodeBasePathTool::kKey, CodeBasePathTool::kValue);
  return text.size() > 1;
}

bool Is(const std::string& word, const char* action) { return strcasecmp(word.c_str(), action) == 0; }

}  // namespace

std::string CodeBasePathTool::DefaultValue() {
  std::string first = reg::ReadSetting(setup::kSetupSettingsKey, "ComponentDownloadHost", "");
  std::string second = reg::ReadSetting(setup::kSetupSettingsKey, "CodecDownloadHost", "");
  // One missing host is enough to give up, since half a search path would name an address without
  // a host.
  if (first.empty() || second.empty()) return "";
  return "CODEBASE;<https://" + first + "/objects/ocget.dll>;<https://" + second + "/isapi/ocget.dll>";
}

int CodeBasePathTool::Run(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    m_out << kUsage << "\n";
    return 2;
  }
  // The word matches in any case, "REMOVE" as well as "remove". Arguments after the first are
  // ignored.
  if (Is(arguments[0], "remove")) return Remove();
  if (Is(arguments[0], "restore")) return Restore();
  m_out << kUsage << "\n";
  return 2;
}

void CodeBasePathTool::Entry(const char* tail) { m_out << kEntryText << tail << "\n"; }

int CodeBasePathTool::WriteFailed() {
  m_out << kEntryText << "not changed: the registry could not be written\n";
  return 1;
}

int CodeBasePathTool::Remove() {
  if (!Present()) {
    Entry("not found");
    return 0;
  }
  // The key is opened, or made, with write access; the value stays, empty.
  if (!reg::WriteString(reg::KeyPath(reg::kLocalMachine, kKey), kValue, "")) return WriteFailed();
  Entry("successfully removed");
  m_out << kRestart << "\n";
  return 0;
}

// A present value is left alone even when it differs from the default.
int CodeBasePathTool::Restore() {
  if (Present()) {
    Entry("already present");
    return 0;
  }
  std::string value = DefaultValue();
  // Checked before the write, so missing hosts leave the registry untouched.
  if (value.empty()) {
    m_out << "The download hosts ComponentDownloadHost and CodecDownloadHost are not set under "
             "\\HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit\\Setup\n";
    return 1;
  }
  if (!setup::RegWriteString(reg::kLocalMachine, kKey, kValue, value)) return WriteFailed();
  Entry("successfully restored");
  m_out << kRestart << "\n";
  return 0;
}
