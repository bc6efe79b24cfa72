#include "tools/service/tools_folder.h"

#include <filesystem>
#include <system_error>

#include "foundation/text_helpers.h"
#include "platform/paths/paths.h"

std::string GetToolsFolder() { return GetExtensionBase() + "\\TAVTools"; }

std::string GetToolsContentFolder() { return GetToolsFolder() + "\\htm"; }

std::string GetReportFolder() { return platform::paths::Join(GetExtensionBase(), "\\TAVTools\\htm\\Reports\\"); }

std::string GetReportWorkFolder() {
  return platform::paths::Join(GetExtensionBase(), "\\TAVTools\\ReportWork\\");
}

bool EnsureReportFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path reports = GetReportFolder();
  if (fs::is_directory(reports, ec)) return true;
  // Without an installed Tools folder nothing is made (a missing base folder would
  // otherwise put the folders below the working directory).
  if (!fs::is_directory(platform::paths::Native(GetToolsFolder()), ec)) return false;
  fs::create_directories(reports, ec);
  return fs::is_directory(reports, ec);
}
