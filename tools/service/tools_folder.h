// Where the Tools service keeps its files: the Tools folder below the product's base folder
// (registry value "ExtensionBase", read at every call), its static content, its log and the
// report folder. Reentrant; any thread.
#pragma once

#include <string>

// The product folder followed by "\TAVTools", as a system path text (" \TAVTools" when the
// base folder cannot be read).
std::string GetToolsFolder();
// The Tools folder's "\htm", the content served under "/tavtools", as a system path text.
std::string GetToolsContentFolder();
// The folder the report files are written to, "htm/Reports/" of the Tools folder as a path
// on this machine with its trailing "/", so that written reports are served under
// "/tavtools/Reports/".
std::string GetReportFolder();
// Where report files are written before they take their name: "ReportWork/" of the Tools
// folder, beside the served content and never below it, so that a half-written file cannot
// be fetched. A path on this machine with its trailing "/".
std::string GetReportWorkFolder();
// Makes the report folder when the Tools folder exists and it is missing; true when it
// exists afterwards.
bool EnsureReportFolder();
