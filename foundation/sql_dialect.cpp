#include "foundation/sql_dialect.h"

#include "foundation/cwolk_exception.h"
#include "foundation/management_settings.h"
#include "foundation/text_helpers.h"

namespace {

bool IsOracle() { return ReadDatabaseType() == "Oracle"; }

}  // namespace

std::string ReadDatabaseType() {
  SettingsFile file;
  if (!file.Open(ManagementSettingsPath("globalsettings.props"))) throw CWOLKException(FileOpenFailed, file.GetOsError());
  std::string key, value;
  bool hasKey = false;
  while (file.ReadLine(&key, &value, &hasKey))
    if (hasKey && key == "dbType") return value;
  return "";
}

std::string TimestampLiteralPrefix(const std::string& timestamp) {
  return (IsOracle() ? "TIMESTAMP'" : "'") + timestamp;
}

std::string IsoTimestampLiteralPrefix(const std::string& timestamp) {
  bool isoForm = timestamp.size() >= 8 && timestamp[7] == '-';
  return (IsOracle() && isoForm ? "TIMESTAMP'" : "'") + timestamp;
}

std::string GetIsNullFunction() { return IsOracle() ? "NVL" : "ISNULL"; }

std::string SqlDateToChar(const std::string& targetType, const std::string& column, const std::string& style) {
  // Without a format Oracle drops the time of day; the format keeps style 120's form.
  if (IsOracle()) return "to_char ( " + column + " ,'YYYY-MM-DD HH24:MI:SS' )";
  return "convert (" + targetType + " , " + column + " , " + style + ")";
}

std::string NormalizeModelName(const std::string& productName) {
  std::string copy;
  for (char c : productName) {
    if (c == ' ') continue;
    copy += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  auto startsWith = [&](const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; };
  if (startsWith(copy, "KELVADOR")) {
    std::string model = copy.substr(8);
    // A model named without its generation counts as the first generation.
    if ((startsWith(model, "XW") || startsWith(model, "XK") || startsWith(model, "XN")) && model.size() >= 2 &&
        model[model.size() - 2] != 'V')
      model += "V7";
    return model;
  }
  if (startsWith(copy, "SERVER")) return copy.substr(6);
  if (startsWith(copy, "FARROWIND")) return copy.substr(9);
  return productName;
}

void FormatMegabytes(int32_t megabytes1000000, int32_t megabytes1048576, std::string& text) {
  if (megabytes1000000 < 1 || megabytes1048576 < 1) {
    text += "<!=DVUT_Unknown=RUXMSG>Unknown<!/DVUT_Unknown>";
    return;
  }
  text += IntToText(megabytes1000000);
  text += "<!=DVUT_MB_1000000=RUXMSG> MBytes @ 1000000 Bytes/MByte, <!/DVUT_MB_1000000>";
  text += IntToText(megabytes1048576);
  text += "<!=DVUT_MB_1048576=RUXMSG> MBytes @ 1048576 Bytes/MByte<!/DVUT_MB_1048576>";
}
