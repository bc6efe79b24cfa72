#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/database/connection_string.h"
#include "platform/process/command_line.h"
#include "platform/sqltools/tool_options.h"

namespace {

namespace db = platform::database;
namespace st = platform::sqltools;

// The tools write a value into a connection text as the connection reads it back: every
// character that means something to the reader, alone and together.
TEST(ToolConnectionText, EveryValueIsReadBackAsWritten) {
  const char* values[] = {"TAV_V3_0", "DVKOR\" anything", "DVKOR'", "'DVKOR'", "\"DVKOR\"", "a;Initial Catalog=DVKOR",
                          "a=b", "\"\"", "x\"\";y", " lead", "trail ", "semi;", ";", "", "O'Brien \"x\"; y=z"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    db::ConnectionString server(st::SqlServerConnectionString("localhost", value));
    EXPECT_EQ(db::Provider::SqlServer, server.GetProvider());
    EXPECT_EQ(value, server.GetCatalog());
    db::ConnectionString catalog(st::SqlServerConnectionString(value, "TAV_V3_0"));
    EXPECT_EQ("TAV_V3_0", catalog.GetCatalog()) << "a server text never names the catalog";
  }
}

// The tools read their command line as the set-up writes it, split by the Windows rules:
// an empty value in quotes attached to its option ("-U""") arrives as a bare "-U" and is
// that option's empty value, never the option or word after it.
TEST(ToolOptions, EmptyQuotedValuesStayTheirOptions) {
  struct Case {
    const char* commandLine;
    std::string user;
    std::string hints;
    std::vector<char> flags;
  } cases[] = {
      {R"(bcp T in f -T -q -c -U"" -h"REPLACE")", "", "REPLACE", {'T', 'q', 'c'}},
      {R"(bcp T in f -U"" -T -q -c)", "", "", {'T', 'q', 'c'}},
      {R"(bcp T in f -T -U ""  -h "REPLACE")", "", "REPLACE", {'T'}},
      {R"(bcp T in f -U"x" -h"REPLACE")", "x", "REPLACE", {}},
      {R"(bcp T in f -U x -c)", "x", "", {'c'}},
      {R"(bcp T in f -h"REPLACE" -U"")", "", "REPLACE", {}},
      {R"(bcp T in f -U "-x" -c)", "-x", "", {'c'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    std::vector<std::string> words = platform::process::SplitCommandLine(c.commandLine);
    words.erase(words.begin());
    st::ParsedOptions o = st::ParseOptions(words, "SUPKdtrh", "Tqc");
    EXPECT_EQ("", o.error);
    EXPECT_TRUE(o.Has('U'));
    EXPECT_EQ(c.user, o.Value('U'));
    EXPECT_EQ(c.hints, o.Value('h'));
    EXPECT_EQ(c.flags, o.flags);
    EXPECT_EQ((std::vector<std::string>{"T", "in", "f"}), o.words);
  }
}

}  // namespace
