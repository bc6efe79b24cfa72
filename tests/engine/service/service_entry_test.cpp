/*
 * Runs the program's entry point through an install and then an uninstall, with the service
 * records and the log directed to temporary folders, and checks that the quoted program path and
 * the account are recorded but the password is not.
 */
#include "engine/service/service_entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "foundation/log.h"
#include "platform/services/service_manager.h"
#include "tests/fakes/temp_dir.h"

namespace {

// Joins the contents of the regular files at any depth below the folder, so one search finds a
// value whichever file holds it.
std::string AllFilesText(const std::string& folder) {
  std::string text;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) text += tavtest::ReadFile(entry.path().string());
  return text;
}

TEST(ServiceEntry, InstallRecordsTheQuotedProgramAndNoPasswordThenUninstallDeletes) {
  tavtest::TempDir services;
  tavtest::TempRegistry reg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Services]\nFolder=" +
                            services.path() + "\n");
  tavtest::TempDir logDir;
  SetLogPathForTest(logDir.Write("TAVLog.txt", ""));

  EXPECT_EQ(0, TavMain({"INSTALL", "svc-account", "s3cret-Pw"}));
  platform::services::ServiceManager manager(services.path());
  platform::services::ServiceRecord record;
  ASSERT_TRUE(manager.Query("DV Workload Advisor Kit", &record));
  // readlink adds no terminator: the array is zeroed and one byte longer than the most it may
  // write, so the path still ends in a null.
  char self[PATH_MAX + 1] = {};
  ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string("\"") + self + "\"", record.command);
  EXPECT_EQ("svc-account", record.account);
  EXPECT_EQ("DV Workload Advisor Kit", record.displayName);
  EXPECT_EQ(platform::services::kStartAuto, record.startType);
  EXPECT_EQ(std::string::npos, AllFilesText(services.path()).find("s3cret-Pw"));

  SetUninstallWaitSecondsForTest(0);
  EXPECT_EQ(0, TavMain({"unInstall"}));
  EXPECT_FALSE(manager.Query("DV Workload Advisor Kit", &record));

  // Read after both commands, so the password check below covers the lines of the uninstall too.
  const std::string log = tavtest::ReadFile(logDir.File("TAVLog.txt"));
  for (const char* line : {"entered main", "Install Service Called", "svc-account", "Service Stopped"})
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  EXPECT_EQ(std::string::npos, log.find("s3cret-Pw"));
  SetLogPathForTest("");
}

}  // namespace
