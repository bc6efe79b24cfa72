/*
 * Pins down what the Tools service hands to the web library and how its command line behaves. The
 * first tests compare content headers, filled records and the request tag table with fixed values,
 * without starting a process. The last one calls ToolsMain in this process while a service manager
 * on a temporary folder starts the real program. Both sides write to one Tools log, whose lines
 * then show what happened.
 */
#include "tools/service/tools_service_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "foundation/log.h"
#include "platform/services/service_manager.h"
#include "tests/fakes/test_installation.h"
#include "tests/tools/service/tools_process_support.h"
#include "tools/service/tools_folder.h"
#include "tools/service/tools_request_table.h"

namespace {

namespace svc = platform::services;

// The text after the last dot decides, in any letter case: logo.gif.htm is a page, not an image.
// Images may be cached for 7200 seconds, other types expire at once. A path without a dot gets no
// headers, but in v1.2/readme the folder's dot counts, so it is sent as an unknown type.
TEST(ToolsServiceEntry, ContentHeadersByExtension) {
  const std::string kCached = "Cache-Control: max-age=7200, must-revalidate";
  struct Case { const char* path; std::vector<std::string> want; };
  const Case cases[] = {
      {"/tavtools/images/logo.gif", {"Content-type: image/gif", kCached}},
      {"/tavtools/IMAGES/LOGO.GIF", {"Content-type: image/gif", kCached}},
      {"/tavtools/LogPurge.htm", {"Content-type: text/html", "Expires: 0"}},
      {"/tavtools/tools.css", {"Content-type: text/css", "Expires: 0"}},
      {"/tavtools/answers.js", {"Content-type: application/javascript", "Expires: 0"}},
      {"/tavtools/Reports/r1.csv", {"Content-type: text/csv", "Expires: 0"}},
      {"/tavtools/Reports/StaticAnalysisReport.frm", {"Content-type: text/html", "Expires: 0"}},
      {"/tavtools/chart.png", {"Content-type: image/png", kCached}},
      {"/tavtools/readme", {}},
      {"/tavtools/v1.2/readme", {"Content-type: application/octet-stream", "Expires: 0"}},
      {"/tavtools/notes.xyz", {"Content-type: application/octet-stream", "Expires: 0"}},
      {"/tavtools/favicon.svg", {"Content-type: image/svg+xml", kCached}},
      {"/tavtools/logo.gif.htm", {"Content-type: text/html", "Expires: 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.want, ToolsContentHeaders(c.path));
  }
}

TEST(ToolsServiceEntry, RecordsForTheWebLibrary) {
  tavtest::TempRegistry reg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nExtensionBase=/opt/dv\n");
  KLUVStartupRecord parameters;
  // Starting from zero bytes, a size or version that the fill function leaves unset reads as 0 and
  // fails the checks below.
  std::memset(&parameters, 0, sizeof parameters);
  FillToolsServerParameters(&parameters);
  EXPECT_EQ(1579u, parameters.dwSize);
  EXPECT_EQ(8u, parameters.dwVersion);
  EXPECT_STREQ("MarketingName: DV TAV Tools", parameters.szMarketingName);
  EXPECT_STREQ("/opt/dv\\TAVTools", parameters.szBaseFolder);
  EXPECT_STREQ("<table><tr><td><a href=tavtools/LogPurge.htm></a></td></tr></table>", GetToolsHomeMenuText());

  KLUVIsapiExtension extension;
  std::memset(&extension, 0, sizeof extension);
  FillToolsExtensionRecord(&extension);
  EXPECT_EQ(1084u, extension.dwSize);
  EXPECT_STREQ("/tavtools", extension.szVirtualRoot);
  EXPECT_STREQ("/opt/dv\\TAVTools\\htm", extension.szFolder);
  EXPECT_EQ(2u, extension.dwFlags);
  ASSERT_NE(nullptr, extension.pHomeMenu);
  EXPECT_EQ(12u, extension.pHomeMenu->dwSize);
  EXPECT_STREQ("ENG", extension.pHomeMenu->pszLanguage);
  // Two char pointers are compared by address here, so the menu record must point at the very text
  // the function returns, not at an equal copy.
  EXPECT_EQ(GetToolsHomeMenuText(), extension.pHomeMenu->pszMenuHtml);
  EXPECT_EQ(&GetToolsExtensionVersion, extension.pfnGetExtensionVersion);
  EXPECT_EQ(&WriteToolsContentHeaders, extension.pfnHttpExtensionProc);
  EXPECT_EQ(&TerminateToolsExtension, extension.pfnTerminateExtension);

  KLUVExtensionVersion version{};
  EXPECT_EQ(1, GetToolsExtensionVersion(&version));
  EXPECT_EQ(4u, version.dwExtensionVersion);
  EXPECT_STREQ("RUX", version.lpszExtensionDesc);
  // The report folder is built with forward slashes and a closing one, unlike the record folders
  // above, which join their parts to the base with backslashes.
  EXPECT_EQ("/opt/dv/TAVTools/htm/Reports/", GetReportFolder());
}

TEST(ToolsServiceEntry, RequestTableInOrder) {
  const std::vector<std::string> want = {
      "GetLoggedServerList",   "GetCSVReportList",     "GetHTMReportList", "GetSAReportList",
      "GetCSVQueryReportList", "GetHTMQueryReportList", "GetSAQueryReportList", "StatusDetails",
      "GraphDetails",          "InventoryDetails",      "TreePageFile",     "StaticAnalysisPageDetails",
      "MenuDetails",           "PlaybackSessionDetails", "LaunchSessionDetails", "RedirectSessionDetails"};
  std::vector<std::string> names;
  // The table carries no length: a null tag name ends it, and that last entry must have a null
  // handler too. The comparison with the list includes order, so a new tag has to be added at the
  // same place in both.
  const KLUVHtmlTag* tag = ToolsRequestTable;
  for (; tag->pszTagName != nullptr; ++tag) {
    EXPECT_NE(nullptr, tag->pfnHandler) << tag->pszTagName;
    names.push_back(tag->pszTagName);
  }
  EXPECT_EQ(nullptr, tag->pfnHandler);
  EXPECT_EQ(want, names);
}

// The command line in this process; "uninstall" of a running service stops the TAVTools
// process the service manager started, then deletes the service.
TEST(ToolsServiceEntry, CommandLine) {
  tavtest::TempDir services;
  const int port = toolstest::FreeTcpPort();
  // The registry's Folder value names the same directory the manager below is given, so ToolsMain
  // and this test work on the same service records.
  tavtest::TestInstallation install("MSSQL", false,
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Services]\nFolder=" + services.path() +
                                        "\n" + toolstest::ToolsWebSection(port));
  const std::string log = install.WriteBaseFile("TAVTools/TAVToolsLog.txt", "");
  install.WriteBaseFile("TAVTools/htm/LogPurge.htm", "purge");
  svc::ServiceManager manager(services.path());
  // A service that no longer exists counts as stopped, so the wait also ends at once when
  // uninstall finds nothing.
  auto stopped = [&] {
    svc::ServiceRecord r;
    return !manager.Query(kToolsServiceName, &r) || r.state == svc::kStateStopped;
  };
  int waits = 0;
  // Takes the place of the wait inside uninstall: it counts the calls and returns as soon as the
  // service has stopped, or fails after the ceiling.
  SetUninstallWaitForTest([&] {
    ++waits;
    EXPECT_TRUE(toolstest::WaitFor(stopped));
  });
  auto stoppedLines = [&] {
    std::string text = tavtest::ReadFile(log);
    size_t n = 0;
    for (size_t at = text.find("Service Stopped"); at != std::string::npos; at = text.find("Service Stopped", at + 1))
      ++n;
    return n;
  };

  svc::ServiceRecord record;
  record.name = record.displayName = kToolsServiceName;
  // The quotes keep a program path with spaces in one piece.
  record.command = std::string("\"") + TAVTOOLS_PROGRAM + "\"";
  ASSERT_TRUE(manager.Create(record, ""));

  // The service already exists, so install must return 0 and leave it there; the word is matched
  // in any case and a second argument changes nothing.
  for (const char* arg : {"install", "INSTALL", "InStAlL"}) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(0, ToolsMain({arg, "second"}));
    EXPECT_TRUE(manager.Query(kToolsServiceName, &record));
  }
  EXPECT_EQ(0u, stoppedLines());

  // Running: stopped through the manager, then deleted.
  ASSERT_TRUE(manager.Start(kToolsServiceName));
  ASSERT_TRUE(toolstest::WaitFor([&] {
    return manager.Query(kToolsServiceName, &record) && record.state == svc::kStateRunning;
  }));
  // The record says running once the process is spawned; the program has started once it logs.
  ASSERT_TRUE(toolstest::WaitFor([&] { return tavtest::ReadFile(log).find("Service Started") != std::string::npos; }));
  EXPECT_EQ(0, ToolsMain({"UnInstall", "ignored"}));
  EXPECT_EQ(1, waits);
  EXPECT_FALSE(manager.Query(kToolsServiceName, &record));
  // Two processes share this log, yet stopping and deleting adds a single line: the count goes
  // from 0 to 1 here, and to 2 after the run that finds no service.
  EXPECT_EQ(1u, stoppedLines());

  // Missing: nothing to stop or delete, logged all the same.
  EXPECT_EQ(0, ToolsMain({"uninstall"}));
  EXPECT_EQ(2, waits);
  EXPECT_EQ(2u, stoppedLines());

  const std::string text = tavtest::ReadFile(log);
  EXPECT_NE(std::string::npos, text.find("Service Started")) << "the started service logs into the same file";
  // The hook refers to local variables of this test, so it is cleared before they go out of scope.
  SetUninstallWaitForTest(nullptr);
  SetLogRelativePath("\\TAVLog.txt");
}

}  // namespace
