/*
 * Forwards the installer's C calls to the set-up functions, turning each text into a std::string
 * and returning their results unchanged.
 */
#include "setup/quietstarter/quiet_starter_exports.h"

#include <string>

#include "setup/provisor/run_hidden.h"
#include "setup/quietstarter/quiet_starter.h"

namespace {

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

extern "C" {

int32_t RunProgram(const char* commandLine) { return setup::RunProgramLine(Text(commandLine)); }

// Only toolFolder has an effect; CreateLegacyDatabase ignores driverFolder.
int32_t CreateDatabase(const char* driverFolder, const char* toolFolder) {
  return quietstarter::CreateLegacyDatabase(Text(driverFolder), Text(toolFolder));
}

int32_t EditGlobalSettings(const char* path, const char* firstLine, const char* secondLine) {
  return quietstarter::EditLegacyGlobalSettings(Text(path), Text(firstLine), Text(secondLine));
}

int32_t LoadData(const char* dataFolder, const char* language) {
  return quietstarter::LoadLegacyData(Text(dataFolder), Text(language));
}

}
