// Text, number and registry helpers used across the engine and the Tools service: the
// product's base folder, registry texts, trimming, the adaptive number text every metric
// value goes through, integer texts, rounding, timestamps and UTF-16 to UTF-8.
// Stateless; any thread. Numbers are formatted with "." whatever the process locale.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The root key names accepted by ReadRegistryString.
inline constexpr const char* HKEY_LOCAL_MACHINE_TEXT = "HKEY_LOCAL_MACHINE";
// The product's own key under HKEY_LOCAL_MACHINE.
inline constexpr const char* kProductRegistryKey = "software\\DV\\Workload Advisor Kit";

// The product base folder (registry value ExtensionBase), without a trailing separator;
// " " when it cannot be read.
std::string GetExtensionBase();
// A registry value's text, or " " (one blank) when the key or value is missing or empty.
std::string ReadRegistryString(const std::string& rootKey, const std::string& subKey,
                               const std::string& valueName);

// Removes trailing white space in place and returns a copy of the result.
std::string TrimRight(std::string& text);
// Removes every white-space character in place.
void RemoveBlanks(std::string& text);

// "0" below 0.0001 (and for negatives and NaN); "%.4f" below 1, "%.3f" below 10, "%.2f"
// below 100, "%.1f" below 1000, whole number above.
std::string FormatNumber(double x);
std::string IntToText(int32_t i);
std::string IntToTwoDigitText(int32_t i);
std::string IntToThreeDigitText(int32_t i);
// The decimal value when every character is a digit, else 0 (also for an empty text).
int64_t ParseDigits(const std::string& text);
// Half-up rounding of the integer part (towards zero for negatives), in 64 bits: NaN gives
// 0 and values beyond the 64-bit range give its limits.
int64_t RoundHalfUp(double x);
// Rounds to 0..4 decimals; 0 for x = 0, NaN or n > 4; RoundHalfUp for n <= 0.
double RoundToDecimals(double x, int32_t n);

// Local time now: returns "MM/DD/YYYY HH:MM:SS" and sets iso to "YYYY-MM-DD HH:MM:SS".
std::string GetTimestampText(std::string& iso);
// The same two forms for a given instant.
std::string GetTimestampText(std::time_t t, std::string& iso);
// UTF-16LE units up to the first zero unit, as UTF-8 (a lone surrogate as three bytes).
std::string Utf16ToUtf8(const char16_t* source);
std::string Utf16ToUtf8(const std::u16string& source);
// Seconds since 1970, through the clock seam.
std::time_t GetTimeNow();
