/*
 * Forms the C boundary between the installer and the C++ set-up functions. Most exports turn their
 * C texts into strings with Text, call one function of the setup namespace and hand its result
 * back unchanged. The account and service exports pass their pointers on as they came. A few do
 * more here: EditGlobalSettings checks its lines first, KORDSNName copies a setting into the
 * registry, and LoadOracleDatabase chains two scripts. No state is kept between calls in this
 * layer.
 */
#include "setup/provisor/provisor_exports.h"

#include <string>

#include "platform/registry/registry.h"
#include "platform/web/wib_setup.h"
#include "setup/provisor/command_values.h"
#include "setup/provisor/data_source.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/oracle_setup.h"
#include "setup/provisor/registry_strings.h"
#include "setup/provisor/run_hidden.h"
#include "setup/provisor/service_setup.h"
#include "setup/provisor/settings_lines.h"
#include "setup/provisor/sql_server_setup.h"
#include "setup/provisor/system_checks.h"
#include "setup/provisor/trim.h"

extern "C" {

int32_t RunProgram(const char* commandLine) {
  // A null command line is run as an empty one.
  return setup::RunProgramLine(commandLine == nullptr ? "" : commandLine);
}

int32_t IsValidOS(void) { return setup::IsValidOperatingSystem(); }

int32_t ValidAccount(const char* domain, const char* user, const char* password) {
  // The pointers go through without Text, so the callee can still tell a null domain or user from
  // an empty one.
  return setup::ValidAccountOnThisHost(domain, user, password);
}

}

namespace {

// Building a std::string from a null pointer is undefined, so null becomes an empty string here.
// After this step the callee cannot tell a missing argument from an empty one.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

extern "C" {

int32_t ExecSQL(const char* connectionString, const char* statement) {
  return setup::ExecSql(Text(connectionString), Text(statement));
}

int32_t CreateDatabase(const char* server, const char* name, const char* folder, const char* logPath,
                       int32_t skipCreation) {
  return setup::CreateProductDatabase(Text(server), Text(name), Text(folder), Text(logPath), skipCreation);
}

int32_t EditGlobalSettings(const char* path, const char* firstLine, const char* secondLine) {
  setup::OutputDebugText("Editing Global Settings");
  // Both lines are checked before the file is touched, so a refused second line cannot leave the
  // first one appended alone.
  if (!setup::CommandValueCheck("EditGlobalSettings")
           .Line("the first line", Text(firstLine))
           .Line("the second line", Text(secondLine))
           .Ok())
    return -1;
  return setup::AppendMissingLines(Text(path), Text(firstLine), Text(secondLine));
}

int32_t LoadData(const char* server, const char* folder, const char* language) {
  return setup::LoadReferenceData(Text(server), Text(folder), Text(language));
}

int32_t CreateDSN(const char* name, const char* server, const char* database) {
  return setup::CreateProductDataSource(Text(name), Text(server), Text(database));
}

int32_t DeleteDSN(const char* name) { return setup::RemoveProductDataSource(Text(name)); }

int32_t ServiceInstall(const char* name, const char* displayName, const char* domain, const char* user,
                       const char* password, const char* programPath, int32_t serviceType, int32_t startType,
                       const char* description, const char* dependencies) {
  // The C interface carries both types as signed numbers. The casts keep the bit pattern, so -1
  // would arrive as 4294967295.
  return setup::InstallService(name, displayName, domain, user, password, programPath,
                               static_cast<uint32_t>(serviceType), static_cast<uint32_t>(startType), description,
                               dependencies);
}

int32_t ServiceStart(const char* name) { return setup::StartNamedService(name); }
int32_t ServiceStop(const char* name) { return setup::StopNamedService(name); }
int32_t ServiceStatus(const char* name) { return setup::NamedServiceStatus(name); }

int32_t KORDSNName(void) {
  std::string value;
  // A setting that cannot be read counts as success: the function returns 0 and leaves the
  // registry value as it was.
  if (!setup::ReadSettingValue(setup::ManagementDatabaseProps(), "dv.Database.dsn", &value)) return 0;
  // Trailing characters are trimmed before the write, so they don't become part of the stored
  // name.
  setup::TrimRight(value);
  // The write reports success as true, while the installer expects 0 for success, hence the
  // reversed mapping.
  return setup::RegWriteString(platform::registry::kLocalMachine, "SOFTWARE\\DV\\Workload Advisor Kit", "InstallValue",
                               value)
             ? 0
             : 1;
}

int32_t WIBCONFIG(void) {
  WIBSETUP_RECORD record{20, 0, 0, 0, 0};
  // The record lives on this stack frame, so its address is good only during the call.
  return WibSetupSetupFromWizard(&record);
}

int32_t isLocalDatabase(void) { return setup::CheckLocalDatabase(); }

int32_t usedatabase(const char* server, const char* name, const char* folder, const char* logPath,
                    int32_t localFlag) {
  return setup::UseExistingDatabase(Text(server), Text(name), Text(folder), Text(logPath), localFlag);
}

// The third argument is ignored but remains part of the signature the installer calls.
int32_t deletedatabase(const char* server, const char* folder, const char* /*unused*/) {
  return setup::DropProductDatabase(Text(server), Text(folder));
}

int32_t DoTransaction(const char* server, const char* logPath) {
  return setup::CheckProductDatabase(Text(server), Text(logPath));
}

int32_t CreateOracleDatabase(const char* folder, const char* user, const char* password, const char* name) {
  return setup::RunOracleScript(Text(folder), Text(user), Text(password), Text(name), setup::OracleScript::Schema);
}

int32_t LoadOracleData(const char* name, const char* folder, const char* language, const char* user,
                       const char* password, const char* logPath, const char* summaryPath) {
  return setup::LoadOracleLists(Text(name), Text(folder), Text(language), Text(user), Text(password), Text(logPath),
                                Text(summaryPath));
}

int32_t ValidateTAVDetails(const char* user, const char* password, const char* name, const char* port,
                           const char* host, const char* spool) {
  return setup::ValidateProductDetails(Text(user), Text(password), Text(name), Text(port), Text(host), Text(spool));
}

int32_t CreateTAVDBProps(const char* folder, const char* user, const char* password, const char* host,
                         const char* name, const char* port) {
  // The order here is host, name, port, whereas ValidateTAVDetails takes name, port, host. All are
  // plain texts, so the compiler would not notice a swap.
  return setup::WriteProductDatabaseProps(Text(folder), Text(user), Text(password), Text(host), Text(name),
                                          Text(port));
}

int32_t ValidateDVKORDetails(void) { return setup::ValidateManagementDetails(); }

int32_t CreateDVKORLink(const char* user, const char* password, const char* name, const char* spool) {
  return setup::CreateManagementLink(Text(user), Text(password), Text(name), Text(spool));
}

// Runs the same script that LoadOracleDatabase runs second for "ja", so calling both would run it
// twice.
int32_t LoadJpnOracleDatabase(const char* folder, const char* user, const char* password, const char* name) {
  return setup::RunOracleScript(Text(folder), Text(user), Text(password), Text(name),
                                setup::OracleScript::JapaneseData);
}

int32_t LoadOracleDatabase(const char* folder, const char* user, const char* password, const char* name,
                           const char* language) {
  int32_t result = setup::RunOracleScript(Text(folder), Text(user), Text(password), Text(name),
                                          setup::OracleScript::GeneralData);
  // The language script runs only after the general data succeeded. If the first run gives 3, for
  // example, 3 is returned and the second never starts.
  if (result != 0) return result;
  // The comparison is exact: "ja" picks the Japanese script, while "JA", an empty text or null
  // picks the English one.
  return setup::RunOracleScript(Text(folder), Text(user), Text(password), Text(name),
                                Text(language) == "ja" ? setup::OracleScript::JapaneseData
                                                       : setup::OracleScript::EnglishData);
}

}
