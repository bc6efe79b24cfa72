#include <sys/stat.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "setup/codebasepath/code_base_path_tool.h"
#include "tests/fakes/temp_dir.h"

namespace {

using tavtest::TempRegistry;

const std::string kEntry =
    "The requested registry entry at "
    "\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\CodeBaseSearchPath is ";
const std::string kRestart = "Please restart the system for the changes to take effect\n";
const std::string kUsage = "Please refer to the TAV 3.1.2 documentation for correct syntax to run the utility\n";
const std::string kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const std::string kHosts =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit\\Setup]\n"
    "ComponentDownloadHost=components.example.test\n"
    "CodecDownloadHost=codecs.example.test\n";
const std::string kDefault =
    "CODEBASE;<https://components.example.test/objects/ocget.dll>;<https://codecs.example.test/isapi/ocget.dll>";

struct Outcome {
  int status;
  std::string output;
};

Outcome RunTool(std::vector<std::string> arguments) {
  std::ostringstream out;
  CodeBasePathTool tool(out);
  int status = tool.Run(arguments);
  return {status, out.str()};
}

std::optional<std::string> Value() { return platform::registry::ReadString(kKey, "CodeBaseSearchPath"); }

TEST(CodeBasePathTool, RemoveAndRestoreCases) {
  struct Case {
    const char* name;
    const char* before;  // the key's value; nullptr: the key has none
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::optional<std::string> after;
  } cases[] = {
      {"remove a present value", "CODEBASE;<x>", {"remove"}, 0, kEntry + "successfully removed\n" + kRestart, ""},
      {"remove in capitals", "CODEBASE;<x>", {"REMOVE"}, 0, kEntry + "successfully removed\n" + kRestart, ""},
      {"remove what is absent", nullptr, {"remove"}, 0, kEntry + "not found\n", std::nullopt},
      {"remove an empty value", "", {"Remove"}, 0, kEntry + "not found\n", ""},
      {"remove one character", "x", {"remove"}, 0, kEntry + "not found\n", "x"},
      {"restore what is absent", nullptr, {"restore"}, 0, kEntry + "successfully restored\n" + kRestart, kDefault},
      {"restore after remove", "", {"Restore"}, 0, kEntry + "successfully restored\n" + kRestart, kDefault},
      {"restore over one character", "x", {"restore"}, 0, kEntry + "successfully restored\n" + kRestart, kDefault},
      {"restore a present value", "CODEBASE;<mine>", {"restore"}, 0, kEntry + "already present\n",
       "CODEBASE;<mine>"},
      {"only the first word counts", "CODEBASE;<x>", {"remove", "restore"}, 0,
       kEntry + "successfully removed\n" + kRestart, ""},
      {"no word", "CODEBASE;<x>", {}, 2, kUsage, "CODEBASE;<x>"},
      {"another word", "CODEBASE;<x>", {"delete"}, 2, kUsage, "CODEBASE;<x>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = kHosts + "[" + kKey + "]\n";
    if (c.before != nullptr) text += std::string("CodeBaseSearchPath=") + c.before + "\n";
    TempRegistry registry(text);
    Outcome got = RunTool(c.arguments);
    EXPECT_EQ(c.status, got.status);
    EXPECT_EQ(c.output, got.output);
    EXPECT_EQ(c.after, Value());
  }
}

TEST(CodeBasePathTool, RemoveTwiceThenRestore) {
  TempRegistry registry(kHosts + "[" + kKey + "]\nCodeBaseSearchPath=CODEBASE;<x>\n");
  EXPECT_EQ(kEntry + "successfully removed\n" + kRestart, RunTool({"remove"}).output);
  EXPECT_EQ(kEntry + "not found\n", RunTool({"remove"}).output);
  EXPECT_EQ(kEntry + "successfully restored\n" + kRestart, RunTool({"restore"}).output);
  EXPECT_EQ(kDefault, Value());
}

TEST(CodeBasePathTool, FailuresToWriteExitWithOne) {
  // restore opens the existing key only: a machine without it cannot be restored.
  {
    TempRegistry registry(kHosts);
    Outcome got = RunTool({"restore"});
    EXPECT_EQ(1, got.status);
    EXPECT_EQ(kEntry + "not changed: the registry could not be written\n", got.output);
    EXPECT_FALSE(platform::registry::KeyExists(kKey));
  }
  // Without the download hosts nothing is written.
  {
    TempRegistry registry("[" + kKey + "]\n");
    Outcome got = RunTool({"restore"});
    EXPECT_EQ(1, got.status);
    EXPECT_NE(std::string::npos, got.output.find("CodecDownloadHost")) << got.output;
    EXPECT_EQ(std::nullopt, Value());
  }
  // A registry file that cannot be replaced.
  {
    TempRegistry registry(kHosts + "[" + kKey + "]\nCodeBaseSearchPath=CODEBASE;<x>\n");
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    chmod(registry.dir().path().c_str(), 0500);
    Outcome got = RunTool({"remove"});
    chmod(registry.dir().path().c_str(), 0700);
    EXPECT_EQ(1, got.status);
    EXPECT_EQ(kEntry + "not changed: the registry could not be written\n", got.output);
  }
}

TEST(CodeBasePathTool, TheProgramPrintsAndExits) {
  TempRegistry registry(kHosts + "[" + kKey + "]\n");
  auto restored = platform::process::Run(TAV_CODE_BASE_PATH_TOOL, {"restore"}, std::chrono::milliseconds(10000));
  EXPECT_EQ(0, restored.exitCode);
  EXPECT_EQ(kEntry + "successfully restored\n" + kRestart, restored.output);
  auto usage = platform::process::Run(TAV_CODE_BASE_PATH_TOOL, {}, std::chrono::milliseconds(10000));
  EXPECT_EQ(2, usage.exitCode);
  EXPECT_EQ(kUsage, usage.output);
}

}  // namespace
