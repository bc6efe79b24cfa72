// The console tool that removes or restores the browser's code-base search path, the value
// CodeBaseSearchPath under HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings".
// "remove" empties it; "restore" writes the default (two download addresses whose hosts are
// the settings ComponentDownloadHost and CodecDownloadHost of the set-up key) when it is absent.
// One run per object; the main thread only.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class CodeBasePathTool {
 public:
  static constexpr const char* kKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  static constexpr const char* kValue = "CodeBaseSearchPath";

  explicit CodeBasePathTool(std::ostream& out) : m_out(out) {}

  // Runs with the program's arguments (without its name); the exit status: 0 done or nothing
  // to do, 1 the registry could not be written (or the download hosts are not set), 2 usage.
  int Run(const std::vector<std::string>& arguments);

  // "CODEBASE;<https://HOST1/objects/ocget.dll>;<https://HOST2/isapi/ocget.dll>", or empty
  // when a host setting is missing.
  static std::string DefaultValue();

 private:
  int Remove();
  int Restore();
  void Entry(const char* tail);
  int WriteFailed();

  std::ostream& m_out;
};
