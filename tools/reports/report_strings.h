// The report texts of the Tools service by id: an English table and a Japanese one, the
// Japanese chosen when the product's Language setting is exactly "ja"; an id the Japanese
// table lacks is answered in English. Constant tables; any thread.
#pragma once

#include <string>

// Key of the product's older settings, which hold its Language value.
inline constexpr const char* kLanguageRegistryKey = "Software\\DV\\Kelvador Capacity Analyzer";

// True when the registry value Language is exactly "ja" (read at every call).
bool IsJapaneseReportLanguage();
// The text of the id in the running language; empty for an id without a text. At most
// 1023 bytes.
std::string LoadResourceText(int id);
std::string LoadResourceText(int id, bool japanese);
// For tests: the English table is kept in id order for its lookup.
bool IsEnglishTableSorted();
