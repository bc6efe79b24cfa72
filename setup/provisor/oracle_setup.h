// The product's Oracle schema as the installer sets it up: net service entries in the
// Oracle client's name file, log-on tests and scripts through sqlplus, the product's
// settings file tavdatabase.props and its password-store entry, the database link TAV_DVKOR
// to the management server's database, and reference data through sqlldr. Passwords reach
// the tools only through 0600 files that are deleted after the run; outside values that would
// change a statement or a file's lines are refused with -1. Results as the installer expects
// them (see provisor_exports.h). The installer's thread, one call at a time; the local host
// name is process-wide.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// `call` names the export in the debug line of a refused value.
int32_t AddTnsEntry(const std::string& user, const std::string& password, const std::string& name,
                    const std::string& port, const std::string& host, const char* call = "AddTnsEntry");
int32_t ValidateManagementDetails();
int32_t ValidateProductDetails(const std::string& user, const std::string& password, const std::string& name,
                               const std::string& port, const std::string& host, const std::string& spool);
int32_t WriteProductDatabaseProps(const std::string& folder, const std::string& user, const std::string& password,
                                  const std::string& host, const std::string& name, const std::string& port);
int32_t CreateManagementLink(const std::string& user, const std::string& password, const std::string& name,
                             const std::string& spool);

enum class OracleScript { Schema, GeneralData, JapaneseData, EnglishData };
int32_t RunOracleScript(const std::string& folder, const std::string& user, const std::string& password,
                        const std::string& name, OracleScript script);
int32_t LoadOracleLists(const std::string& name, const std::string& folder, const std::string& language,
                        const std::string& user, const std::string& password, const std::string& logPath,
                        const std::string& summaryPath);

// The loader's summary entry of one load from its log (see LoadOracleLists).
std::string LoaderSummary(const std::string& log, bool succeeded);
// A language list's field list: trimmed, and from its last ")" on " CHAR(2500) )".
std::string WidenLastField(std::string fields);

}  // namespace setup
