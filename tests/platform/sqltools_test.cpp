#include <string>

#include <gtest/gtest.h>

#include "platform/database/connection_string.h"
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

}  // namespace
